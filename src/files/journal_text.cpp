#include "files/journal_text.h"

#include <cerrno>

#include "text/format.h"

namespace kv {

std::u16string ErrorWords(int error) {
  switch (error) {
    case ENOSPC:
      return u"no space left on the disk";
#ifdef EDQUOT
    case EDQUOT:
      return u"the disk quota is used up";
#endif
    case EFBIG:
      return u"the file may grow no larger";
    case EACCES:
    case EPERM:
      return u"access denied";
    case EROFS:
      return u"the disk is read-only";
    case ENOENT:
      return u"the folder is gone";
    case ENOTDIR:
      return u"a file is in the way";
    case EEXIST:
      return u"the name is taken";
    case EIO:
      return u"the disk reports an error";
    case ENAMETOOLONG:
      return u"the path is too long";
    default:
      return Format(u"error %d", {error});
  }
}

std::u16string ShortenInMiddle(std::u16string_view text, size_t maxChars) {
  if (text.size() <= maxChars) return std::u16string(text);
  if (maxChars == 0) return {};
  const auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  size_t head = (maxChars - 1) / 2;
  size_t tail = maxChars - 1 - head;
  // Neither half may end or start inside a surrogate pair.
  if (head > 0 && isLow(text[head])) --head;
  if (tail > 0 && isLow(text[text.size() - tail])) --tail;
  std::u16string out(text.substr(0, head));
  out.push_back(u'\u2026');
  out.append(text.substr(text.size() - tail));
  return out;
}

}  // namespace kv
