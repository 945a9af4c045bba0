#include "text/shorten.h"

namespace kv {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A cut at "at" that would leave half a pair on either side moves one unit
// towards the ellipsis' other side: back for the head, on for the tail.
size_t HeadEnd(std::u16string_view text, size_t at) {
  return at > 0 && at < text.size() && IsLowSurrogate(text[at]) ? at - 1 : at;
}
size_t TailStart(std::u16string_view text, size_t at) {
  return at < text.size() && IsLowSurrogate(text[at]) ? at + 1 : at;
}

std::u16string Join(std::u16string_view head, std::u16string_view tail) {
  std::u16string out;
  out.reserve(head.size() + 1 + tail.size());
  out.append(head);
  out.push_back(kEllipsis);
  out.append(tail);
  return out;
}

}  // namespace

std::u16string ShortenMiddle(std::u16string_view path, size_t maxChars) {
  if (path.size() <= maxChars) return std::u16string(path);
  if (maxChars == 0) return {};
  const size_t room = maxChars - 1;  // beside the ellipsis

  // The file name with its separator; a trailing separator belongs to it.
  size_t last = path.size() > 1 ? path.find_last_of(u"/\\", path.size() - 2) : std::u16string_view::npos;
  if (last != std::u16string_view::npos && last > 0 && path.size() - last <= room) {
    const std::u16string_view tail = path.substr(last);
    const size_t headRoom = room - tail.size();
    // The longest run of whole leading folders, ending with its separator.
    size_t headEnd = 0;
    for (size_t i = 0; i < last && i < headRoom; ++i) {
      if (IsSeparator(path[i])) headEnd = i + 1;
    }
    // Else the start of the first folder, or nothing but the name.
    if (headEnd == 0) headEnd = HeadEnd(path, headRoom);
    return Join(path.substr(0, headEnd), tail);
  }

  // No separator to keep: as much of each end as fits, the start first.
  const size_t headEnd = HeadEnd(path, room - room / 2);
  const size_t tailStart = TailStart(path, path.size() - (room - headEnd));
  return Join(path.substr(0, headEnd), path.substr(tailStart));
}

}  // namespace kv
