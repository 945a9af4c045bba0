#include <windows.h>

#include <string>

#include "platform/trace.h"

namespace kv {
namespace {

class DebuggerTraceSink final : public TraceSink {
 public:
  // Asked per record: a debugger attached during the show starts seeing
  // the feed at once.
  bool Enabled() const override { return ::IsDebuggerPresent() != FALSE; }

  void Write(std::u16string_view text) override {
    line_.assign(text.begin(), text.end());
    ::OutputDebugStringW(line_.c_str());
  }

 private:
  std::wstring line_;  // kept, so that a steady trace does not allocate
};

}  // namespace

std::unique_ptr<TraceSink> MakeDebuggerTraceSink() { return std::make_unique<DebuggerTraceSink>(); }

}  // namespace kv
