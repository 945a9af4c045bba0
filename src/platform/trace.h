#pragma once
// Diagnostic trace of the scoring feed (the debugger output of the Windows
// build). Off unless a sink is installed.
#include <memory>
#include <string_view>

namespace kv {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual bool Enabled() const = 0;
  virtual void Write(std::u16string_view text) = 0;
};

class NullTraceSink final : public TraceSink {
 public:
  bool Enabled() const override { return false; }
  void Write(std::u16string_view) override {}
};

// The system's debugger output: OutputDebugStringW on Windows, enabled only
// while a debugger is attached so that a live show pays nothing for it.
// Elsewhere a NullTraceSink (the Qt front end has its logging category).
std::unique_ptr<TraceSink> MakeDebuggerTraceSink();

}  // namespace kv
