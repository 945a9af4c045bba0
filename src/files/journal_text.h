#pragma once
// Words for the journal's status line: what a system error means to the
// operator, and a long path cut to fit.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// "no space left on the disk" for 28, "error 1234" for what has no words.
std::u16string ErrorWords(int error);

// text itself when it has at most maxChars characters; else its start and
// its end with "…" between, maxChars in all (a surrogate pair is never
// split, so it may come out one shorter).
std::u16string ShortenInMiddle(std::u16string_view text, size_t maxChars);

}  // namespace kv
