#pragma once
// The About box (dialog 100), opened from the main window's system menu.
#include <windows.h>

namespace kv::win32 {

void ShowAboutBox(HWND parent);

}  // namespace kv::win32
