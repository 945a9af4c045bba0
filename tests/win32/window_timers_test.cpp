// The window's timers on real window timers: each runs its action once, and
// a stopped one runs nothing.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/core/window_services.h"
#include "platform/titler_cue.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

TEST_F(MainWindow, WindowTimersRunTheirActionsOnce) {
  // The status timer runs from start-up.
  window->State().CurrentChanged = true;
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_CURRENT_PLAYER) == L"No current player"; }));

  // The last-jumper timer hides the indicator and stops itself.
  window->ShowLastIndicator(true);
  window->StartWindowTimer(kLastTimer, 10);
  ASSERT_TRUE(IndicatorShown());
  EXPECT_TRUE(PumpUntil([&] { return !IndicatorShown(); }));
  EXPECT_FALSE(KillTimer(Hwnd(), kLastTimer)) << "still running";

  struct Case {
    int timer;
    uint32_t hotKey;
  };
  for (const Case c : {Case{kSpeedRepeatTimer, kHotKeyF10}, Case{kDistanceRepeatTimer, kHotKeyF11}}) {
    SCOPED_TRACE(c.timer);
    cue.posts.clear();
    window->StartWindowTimer(c.timer, 10);
    EXPECT_TRUE(PumpUntil([&] { return !cue.posts.empty(); }));
    PumpFor(100);
    EXPECT_EQ(cue.posts, std::vector<uint32_t>{c.hotKey});
  }

  cue.posts.clear();
  window->StartWindowTimer(kSpeedRepeatTimer, 30);
  window->StopWindowTimer(kSpeedRepeatTimer);
  PumpFor(150);
  EXPECT_TRUE(cue.posts.empty());
}

}  // namespace
}  // namespace kv::test
