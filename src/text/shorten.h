#pragma once
// Long paths made to fit a line: the start and the file name stay, the
// folders between them give way to "…".
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

inline constexpr char16_t kEllipsis = u'\u2026';

// path itself when it has at most maxChars UTF-16 units; otherwise at most
// maxChars units: the leading folders that fit, "…", and the last part from
// its separator on ("/media/usb/…/competition.log"). A last part too long
// for that is cut in its own middle. A surrogate pair is never split.
std::u16string ShortenMiddle(std::u16string_view path, size_t maxChars);

}  // namespace kv
