#include <windows.h>

#include <string_view>

#include "platform/titler_cue.h"

namespace kv {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// GetWindowTextW's buffer, terminating zero included.
constexpr int kTitleBuffer = 260;

struct Search {
  HWND found = nullptr;
};

// EnumWindows visits the top-level windows top of the Z order first; the
// first title that matches ends the walk.
BOOL CALLBACK VisitWindow(HWND window, LPARAM context) {
  wchar_t title[kTitleBuffer];
  const int length = ::GetWindowTextW(window, title, kTitleBuffer);
  if (length <= 0) return TRUE;
  const std::u16string_view text(reinterpret_cast<const char16_t*>(title), static_cast<size_t>(length));
  if (!IsTitlerWindowTitle(text)) return TRUE;
  reinterpret_cast<Search*>(context)->found = window;
  return FALSE;
}

class Win32TitlerCue final : public TitlerCue {
 public:
  bool Post(uint32_t hotKeyLParam) override {
    Search search;
    ::EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return false;
    return ::PostMessageW(search.found, WM_HOTKEY, 0, static_cast<LPARAM>(hotKeyLParam)) != 0;
  }
};

}  // namespace

std::unique_ptr<TitlerCue> MakePlatformTitlerCue() { return std::make_unique<Win32TitlerCue>(); }

}  // namespace kv
