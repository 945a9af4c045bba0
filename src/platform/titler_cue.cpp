#include "platform/titler_cue.h"

namespace kv {
namespace {

constexpr std::u16string_view kTitlerName = u"Lumacaptioner";
// The title buffer of the Windows form holds 260 characters with its zero.
constexpr size_t kMaxTitleLength = 259;

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

bool IsTitlerWindowTitle(std::u16string_view title) {
  title = title.substr(0, kMaxTitleLength);
  if (title.size() < kTitlerName.size()) return false;
  for (size_t i = 0; i < kTitlerName.size(); ++i) {
    if (AsciiLower(title[i]) != AsciiLower(kTitlerName[i])) return false;
  }
  return true;
}

}  // namespace kv
