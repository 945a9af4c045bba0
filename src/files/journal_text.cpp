/*
 * Turns an errno value into a short phrase for the operator; a value without a phrase comes back
 * as its number, so the result is never empty.
 */
#include "files/journal_text.h"

#include <cerrno>

#include "text/format.h"

namespace kv {

std::u16string ErrorWords(int error) {
  switch (error) {
    case ENOSPC:
      return u"no space left on the disk";
#ifdef EDQUOT
    // Not every platform defines EDQUOT, so its case is compiled only where it exists.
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

}  // namespace kv
