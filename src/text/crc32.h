#pragma once
// CRC-32 as zip and PNG compute it (IEEE polynomial, reflected, 0xEDB88320):
// the journal seals each record and its snapshot with it.
#include <cstdint>
#include <string_view>

namespace kv {

// The CRC of bytes. Pass the result of a previous call as crc to go on
// over a following piece: Crc32(b, Crc32(a)) == Crc32(a + b).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace kv
