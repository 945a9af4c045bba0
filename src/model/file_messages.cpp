#include "model/file_messages.h"

#include "text/format.h"

namespace kv {

std::u16string CantOpenMessage(std::u16string_view path, int error) {
  return Format(u"Can't open file '%s'\r\nError = %d.", {path, error});
}

std::u16string CantReadMessage(std::u16string_view path, int error) {
  return Format(u"Can't read file '%s'\r\nError = %d.", {path, error});
}

std::u16string CantCreateMessage(std::u16string_view path, int error) {
  return Format(u"Can't create file '%s'\r\nError = %d.", {path, error});
}

std::u16string CantWriteMessage(std::u16string_view path, int error) {
  return Format(u"Can't write file '%s'\r\nError = %d.", {path, error});
}

std::u16string NoCompetitorsMessage(std::u16string_view path) {
  return Format(u"No competitors found in '%s'.", {path});
}

}  // namespace kv
