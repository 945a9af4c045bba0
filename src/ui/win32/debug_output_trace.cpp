/*
 * Passes trace texts to an attached debugger as wide strings and reports whether one is present.
 */
#include "ui/win32/debug_output_trace.h"

#include <windows.h>

#include "ui/win32/win_text.h"

namespace kv::win32 {

bool DebugOutputTrace::Enabled() const { return IsDebuggerPresent() != FALSE; }

void DebugOutputTrace::Write(std::u16string_view text) { OutputDebugStringW(ToWide(text).c_str()); }

}  // namespace kv::win32
