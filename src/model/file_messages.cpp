#include "model/file_messages.h"

#include "text/format.h"

namespace kv {

namespace {

// "Error = 0." would tell the operator nothing: every caller that can meet
// a failure without an error number has its own message in words.
std::u16string FileMessage(std::u16string_view what, std::u16string_view path, int error) {
  if (error == 0) return Format(u"%s '%s'\r\nThe system gave no reason.", {what, path});
  return Format(u"%s '%s'\r\nError = %d.", {what, path, error});
}

}  // namespace

std::u16string CantOpenMessage(std::u16string_view path, int error) {
  return FileMessage(u"Can't open file", path, error);
}

std::u16string CantReadMessage(std::u16string_view path, int error) {
  return FileMessage(u"Can't read file", path, error);
}

std::u16string CantCreateMessage(std::u16string_view path, int error) {
  return FileMessage(u"Can't create file", path, error);
}

std::u16string CantWriteMessage(std::u16string_view path, int error) {
  return FileMessage(u"Can't write file", path, error);
}

std::u16string EmptyFileMessage(std::u16string_view path) {
  return Format(u"Can't read file '%s'\r\nThe file is empty.", {path});
}

std::u16string EmptyListQuestionText(std::u16string_view path) {
  return Format(u"'%s' holds no competitors. Empty the competitor list?", {path});
}

std::u16string NoCompetitorsMessage(std::u16string_view path) {
  return Format(u"No competitors found in '%s'.", {path});
}

}  // namespace kv
