// The window's timers on real window timers: each runs its action once, and
// a stopped one runs nothing.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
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

// A titling program reading Current.csv holds it without delete sharing, so
// the new file cannot replace it: the window never sleeps on it, the cue
// waits (it would show the jumper before), the status line says why, and
// the cue goes out once the reader lets go. The old pauses gave up after a
// second and the distance was never cued.
TEST_F(MainWindow, HeldCurrentFileDelaysTheCueUntilTheReaderLetsGo) {
  Add(Player().Bib(17).Race(1).Pos(1).Name(u"Doe John"));
  const auto feed = [&](std::string_view bytes) {
    window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  feed("$BibCurrent:17;$R1SpeedCurrent:92.5;");
  ASSERT_EQ(cue.Joined(), "F10");
  const std::wstring current = (dir.path() / L"Current.csv").wstring();
  HANDLE reader = CreateFileW(current.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  feed("$R1DistanceCurrent:131.5;");
  EXPECT_EQ(cue.Joined(), "F10");
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"Current.csv held by another program"; }));
  PumpFor(1500);
  EXPECT_EQ(cue.Joined(), "F10") << "no cue while the file shows the jumper before";
  EXPECT_TRUE(messages.History().empty()) << "no box before 3 s";

  CloseHandle(reader);
  EXPECT_TRUE(PumpUntil([&] { return cue.Joined() == "F10 F11"; }));
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP not connected"; }));
  EXPECT_TRUE(messages.History().empty());
}

}  // namespace
}  // namespace kv::test
