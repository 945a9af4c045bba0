#pragma once
// Diagnostic trace of the scoring feed (the debugger output of the Windows
// build). Off unless a sink is installed.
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

}  // namespace kv
