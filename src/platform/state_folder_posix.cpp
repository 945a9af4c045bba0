#include <cstdlib>
#include <string_view>

#include "platform/fs.h"
#include "platform/state_folder.h"

namespace kv {
namespace {

// A variable's value when it names an absolute path, without trailing
// slashes ("/" stays "" and gains its slash below); none otherwise.
bool AbsoluteVariable(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] != '/') return false;
  value = text;
  while (!value.empty() && value.back() == '/') value.pop_back();
  return true;
}

}  // namespace

std::u16string JournalFolder(std::u16string_view exeBaseName) {
  std::string base;
  if (!AbsoluteVariable("XDG_STATE_HOME", base)) {
    if (!AbsoluteVariable("HOME", base)) return {};
    base += "/.local/state";
  }
  return FromNativePath(base) + u"/Veltrix-Works/" + std::u16string(exeBaseName) + u"/";
}

}  // namespace kv
