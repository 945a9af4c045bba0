/*
 * Checks Crc32 against fixed pairs of input and checksum, and then that a checksum passed back as
 * the second argument carries on over the bytes that follow.
 */
#include "text/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

TEST(Crc32, MatchesTheKnownCheckValues) {
  const struct {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},  // the catalogue's check value
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string("\x00", 1), 0xD202EF8Du},
      {std::string(4, '\xFF'), 0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc32(c.bytes), c.crc) << c.bytes;
}

TEST(Crc32, GoesOnAcrossPieces) {
  const std::string whole = "123456789";
  // Cuts 0 and 9 leave one piece empty, so an empty piece must hand the running value on
  // unchanged.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    EXPECT_EQ(Crc32(whole.substr(cut), Crc32(whole.substr(0, cut))), 0xCBF43926u) << cut;
  }
}

}  // namespace
}  // namespace kv
