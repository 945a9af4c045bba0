#pragma once
// The feed's diagnostic trace in the debugger output; skipped unless a
// debugger listens, so the feed pays nothing for it in a live show.
#include "platform/trace.h"

namespace kv::win32 {

class DebugOutputTrace final : public TraceSink {
 public:
  bool Enabled() const override;
  void Write(std::u16string_view text) override;
};

}  // namespace kv::win32
