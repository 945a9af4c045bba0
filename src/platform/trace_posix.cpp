/*
 * Supplies a sink that reports itself disabled and drops all text.
 */
#include "platform/trace.h"

namespace kv {

std::unique_ptr<TraceSink> MakeDebuggerTraceSink() { return std::make_unique<NullTraceSink>(); }

}  // namespace kv
