#pragma once
// Conversions between the encodings the tool meets: UTF-8 (scoring stream,
// Linux paths), UTF-16 (every text in memory, every file written) and
// Windows-1252 (old 8-bit start lists).
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Invalid sequences become U+FFFD (one per maximal invalid subpart); code
// points above U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view bytes);
// Appends to out; lets hot paths reuse one buffer.
void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out);

// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

bool IsValidUtf8(std::string_view bytes);

// How many bytes at the end of bytes begin a sequence that is still valid
// but not finished (0 to 3): a reader that decodes in blocks keeps them for
// the next block.
size_t IncompleteUtf8Tail(std::string_view bytes);

// The full code page; the five undefined bytes (81 8D 8F 90 9D) map to the
// C1 controls of the same value, as Windows does.
std::u16string Windows1252ToUtf16(std::string_view bytes);

// For ASCII literals in messages and tests.
std::u16string AsciiToUtf16(std::string_view ascii);

}  // namespace kv
