// Which window a cue goes to, against a real X server (the Xvfb that
// scripts/test starts): test windows titled like the titling program record
// the keys they receive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/titler_cue.h"

#if KV_HAVE_XCB
#include "ui/core/titler_trigger.h"
#include "platform/x11_titler_cue.h"
#include "support/fake_view.h"
#include "support/temp_dir.h"
#include "x11_test_display.h"
#endif

namespace kv::test {
namespace {

TEST(X11TitlerCueWithoutDisplay, PostDoesNothing) {
  const char* display = std::getenv("DISPLAY");
  // Copied before the variable is removed, because the pointer from getenv may no longer be valid
  // afterwards. Later on the pointer only tells whether DISPLAY was set.
  const std::string saved = display != nullptr ? display : "";
  ::unsetenv("DISPLAY");
  std::unique_ptr<TitlerCue> cue = MakePlatformTitlerCue();
  // Nothing is compared here: the test passes if posting without a display simply returns.
  cue->Post(kHotKeyF10);
  cue->Post(kHotKeyF11);
  if (display != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
#if KV_HAVE_XCB
  MakeX11TitlerCue(":4095")->Post(kHotKeyF10);
#endif
}

#if KV_HAVE_XCB

TEST_F(X11TitlerCue, SpeedAndDistanceReachTheTitlerAndRepeat) {
  const xcb_window_t titler = display_->Create(Window("titler", "Lumacaptioner"));
  test::TempDir dir;
  test::FakeView window;
  CompetitionState state;
  state.Races = {{1, false, u"Men"}};
  const std::u16string resultPath = dir.prefix() + u"Result.csv";
  state.Players.emplace_back().Race = 1;
  // Points into the vector, so no player may be added after this line: growing the vector could
  // move its elements.
  state.Current = &state.Players.front();
  std::vector<bool> found;
  TitlerTrigger trigger(resultPath, state, window, *cue_, [&found](bool f) { found.push_back(f); });

  trigger.SpeedTrigger(u"92.5", 0);
  EXPECT_EQ(display_->TakeKeys(), "titler+F10 titler-F10");
  trigger.DistanceTrigger(u"131.5", 0);
  EXPECT_EQ(display_->TakeKeys(), "titler+F11 titler-F11");
  ASSERT_TRUE(window.TimerRunning(kSpeedRepeatTimer));
  // Called by hand in place of the timer firing, so the repeat is tested without waiting.
  trigger.OnTimer(kSpeedRepeatTimer);
  EXPECT_EQ(display_->TakeKeys(), "titler+F10 titler-F10");
  ASSERT_TRUE(window.TimerRunning(kDistanceRepeatTimer));
  trigger.OnTimer(kDistanceRepeatTimer);
  EXPECT_EQ(display_->TakeKeys(), "titler+F11 titler-F11");
  trigger.DistanceTrigger(u"0.5", 0);
  EXPECT_EQ(display_->TakeKeys(), "");
  // Each cue says whether it found the titler's window.
  EXPECT_EQ(found, std::vector<bool>(4, true));
  display_->Destroy(titler);
  trigger.SpeedTrigger(u"92.5", 0);
  // The last entry was true until now, so this also fails if the trigger does not report at all.
  EXPECT_EQ(found.back(), false);
}

TEST_F(X11TitlerCue, OnlyTheTopmostMatchingWindowIsCued) {
  // The two titles differ in case and in what follows the name, and both have to match.
  const xcb_window_t lower = display_->Create(Window("lower", "LUMACAPTIONER - HS140.lcp"));
  display_->Create(Window("upper", "lumacaptioner"));
  // The topmost window of all does not match, so the search has to go past it instead of looking
  // at the top window alone.
  display_->Create(Window("other", "Kestrelview"));
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  display_->Raise(lower);
  EXPECT_EQ(Cue(kHotKeyF11), "lower+F11 lower-F11");
}

TEST_F(X11TitlerCue, TwelveCharacterTitleIsNeverCued) {
  // One letter short of the 13 in "Lumacaptioner", so a comparison of fewer letters would be
  // caught here.
  display_->Create(Window("short", "Lumacaptione"));
  EXPECT_EQ(Cue(kHotKeyF10), "");
}

TEST_F(X11TitlerCue, HiddenAndOverrideRedirectWindowsAreSkipped) {
  display_->Create(Window("shown", "Lumacaptioner"));
  // This window and the popup are created after "shown" and lie above it, so either would get the
  // key if it were not skipped.
  display_->Create(Window("hidden", "Lumacaptioner").Unmapped());
  display_->Create(Window("popup", "Lumacaptioner").OverrideRedirect());
  EXPECT_EQ(Cue(kHotKeyF10), "shown+F10 shown-F10");
}

TEST_F(X11TitlerCue, ClientInsideAReparentingFrameIsCued) {
  display_->Create(Window("below", "Lumacaptioner"));
  // The frame has no title of its own and lies above "below", so a search of the root's children
  // alone would cue "below".
  const xcb_window_t frame = display_->Create(Window("frame"));
  display_->Create(Window("client", "Lumacaptioner").WmState().Inside(frame));
  EXPECT_EQ(Cue(kHotKeyF10), "client+F10 client-F10");
}

TEST_F(X11TitlerCue, NetWmNameIsPreferredOverWmName) {
  // Matches through _NET_WM_NAME alone, which also holds characters beyond ASCII.
  display_->Create(Window("unicode", "untitled").NetWmName("Lumacaptioner \xE2\x80\x93 Sk\xC3\xB8kl"));
  // Lies on top and matches by WM_NAME only. Falling back to WM_NAME whenever _NET_WM_NAME does
  // not match would wrongly cue it.
  display_->Create(Window("renamed", "Lumacaptioner").NetWmName("Other program"));
  EXPECT_EQ(Cue(kHotKeyF11), "unicode+F11 unicode-F11");
}

TEST_F(X11TitlerCue, WindowManagerStackingListDecidesTheOrder) {
  const xcb_window_t first = display_->Create(Window("first", "Lumacaptioner").WmState());
  const xcb_window_t second = display_->Create(Window("second", "Lumacaptioner").WmState());
  // A window manager lists its clients bottom to top; here it disagrees
  // with the order of the windows on the server.
  display_->SetWindows(display_->Root(), "_NET_CLIENT_LIST_STACKING", {second, first});
  const std::string keys = Cue(kHotKeyF10);
  // The property stays on the root window until it is deleted, and would go on naming this test's
  // windows.
  display_->DeleteRootProperty("_NET_CLIENT_LIST_STACKING");
  EXPECT_EQ(keys, "first+F10 first-F10");
}

TEST_F(X11TitlerCue, FramesAreSearchedDownToTheirClients) {
  // Two frames, the upper one holding another program two levels down.
  const xcb_window_t titlerFrame = display_->Create(Window("titler frame"));
  const xcb_window_t titlerInner = display_->Create(Window("titler inner").Inside(titlerFrame));
  display_->Create(Window("client", "Lumacaptioner").WmState().Inside(titlerInner));
  // The upper frame and its inner window both have the matching title, but the WM_STATE client
  // inside them is another program. The client's title counts, so the search moves on to the lower
  // frame.
  const xcb_window_t otherFrame = display_->Create(Window("other frame", "Lumacaptioner"));
  const xcb_window_t otherInner = display_->Create(Window("other inner", "Lumacaptioner").Inside(otherFrame));
  display_->Create(Window("other", "Kestrelview").WmState().Inside(otherInner));
  EXPECT_EQ(Cue(kHotKeyF10), "client+F10 client-F10");
}

#endif  // KV_HAVE_XCB

}  // namespace
}  // namespace kv::test
