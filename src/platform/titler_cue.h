#pragma once
// Delivery of the F10/F11 cue to the titling program's window. The
// matching rule is shared by every platform's enumeration.
#include <cstdint>
#include <memory>
#include <string_view>

namespace kv {

// lParam values of the Windows WM_HOTKEY cue: virtual key in the high word.
inline constexpr uint32_t kHotKeyF10 = 0x00790000;
inline constexpr uint32_t kHotKeyF11 = 0x007A0000;

// A title of at least 13 characters whose first 13 equal "Lumacaptioner"
// without regard to (ASCII) letter case. Titles are cut at 259 characters
// before they are tested.
bool IsTitlerWindowTitle(std::u16string_view title);

class TitlerCue {
 public:
  virtual ~TitlerCue() = default;
  // Posts the cue to the first matching top-level window, top of the
  // stacking order first. Nothing happens when none matches. True when a
  // window of the titling program was found and given the key.
  virtual bool Post(uint32_t hotKeyLParam) = 0;
};

// The platform's cue: EnumWindows and WM_HOTKEY on Windows, X11 (libxcb)
// on Linux; a no-op where neither exists.
std::unique_ptr<TitlerCue> MakePlatformTitlerCue();

}  // namespace kv
