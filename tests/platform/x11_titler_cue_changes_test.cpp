// What changes on the display between two cues, and right before a cue's
// key, against a real X server: the cue keeps a picture of the display
// between cues and must still key the right window.
#include <gtest/gtest.h>

#if KV_HAVE_XCB
#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <string>

#include "platform/titler_cue.h"
#include "platform/x11_titler_cue.h"
#include "x11_test_display.h"

namespace kv::test {
namespace {

// The cue keeps what it learned of the display between cues; whatever
// changed in between must still count.
TEST_F(X11TitlerCue, ChangesBetweenTwoCuesAreSeen) {
  const xcb_window_t lower = display_->Create(Window("lower", "Lumacaptioner"));
  // This cue runs while "lower" is alone, so the cue already holds a picture that each later step
  // makes out of date.
  EXPECT_EQ(Cue(kHotKeyF10), "lower+F10 lower-F10");
  // A new X window goes on top of its siblings, so "upper" has to win although "lower" still
  // matches.
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  // The window stays on top under its new title, so the search has to pass over it and go down to
  // "lower".
  display_->Rename(upper, "Other program");
  EXPECT_EQ(Cue(kHotKeyF11), "lower+F11 lower-F11");
  // Text after the program's name still matches. The rename has to be noticed, because once
  // "lower" is gone a picture holding the old title would find no window at all.
  display_->Rename(upper, "Lumacaptioner 2");
  display_->Destroy(lower);
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  display_->Destroy(upper);
  // With no matching window left, no key is sent, not even to the window that was cued last.
  EXPECT_EQ(Cue(kHotKeyF10), "");
  // Having found nothing once must not stick: a window that appears later is cued like any other.
  display_->Create(Window("again", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF11), "again+F11 again-F11");
}

TEST_F(X11TitlerCue, KeyboardRemapBetweenTwoCuesStillSendsTheRightKey) {
  display_->Create(Window("titler", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "titler+F10 titler-F10");
  // The keycode that gave F10 now gives F11, so a keycode remembered from the first cue would
  // arrive as the wrong key.
  ASSERT_TRUE(display_->SwapF10AndF11());
  const std::string afterRemap = Cue(kHotKeyF10) + " / " + Cue(kHotKeyF11);
  // Swapping twice restores the original map. It is done before the comparison, and the last cue
  // then checks that the way back is noticed too.
  ASSERT_TRUE(display_->SwapF10AndF11());
  EXPECT_EQ(afterRemap, "titler+F10 titler-F10 / titler+F11 titler-F11");
  EXPECT_EQ(Cue(kHotKeyF11), "titler+F11 titler-F11");
}

TEST_F(X11TitlerCue, FirstMatchInAChangedStackingListWins) {
  const xcb_window_t first = display_->Create(Window("first", "Lumacaptioner").WmState());
  const xcb_window_t second = display_->Create(Window("second", "Lumacaptioner").WmState());
  const xcb_window_t other = display_->Create(Window("other", "Kestrelview").WmState());
  // The list runs bottom to top, so it is searched from its end: "other" does not match, "second"
  // does and wins over "first".
  display_->SetWindows(display_->Root(), "_NET_CLIENT_LIST_STACKING", {first, second, other});
  const std::string before = Cue(kHotKeyF10);
  // Only the property changes here, not the order on the server. "first" is now the last entry, so
  // it wins although the server still has it at the bottom.
  display_->SetWindows(display_->Root(), "_NET_CLIENT_LIST_STACKING", {second, other, first});
  const std::string after = Cue(kHotKeyF10);
  // The property belongs to the root window and does not go away with the test's windows, so it is
  // deleted before the results are checked.
  display_->DeleteRootProperty("_NET_CLIENT_LIST_STACKING");
  EXPECT_EQ(before, "second+F10 second-F10");
  EXPECT_EQ(after, "first+F10 first-F10");
}

// The cue keeps a picture of the display between cues and learns of
// changes from events alone; each row changes the display in one way
// between a first cue, which builds the picture, and a second one.
struct ChangeCase {
  const char* name;
  const char* expected;  // keys of the second cue
  // Runs ahead of the first cue and stores under a label each window that the change needs. A
  // label left out would not fail in the change: operator[] would quietly give window 0.
  std::function<void(TestDisplay&, std::map<std::string, xcb_window_t>&)> before;
  std::function<void(TestDisplay&, std::map<std::string, xcb_window_t>&)> change;
};

// Most rows are built so that the first cue's window is not the expected one, which means a change
// that goes unnoticed shows up as keys at the wrong window.
TEST_F(X11TitlerCue, ChangesMadeAfterTheFirstCueAreTracked) {
  using Windows = std::map<std::string, xcb_window_t>;
  const ChangeCase cases[] = {
      {"raise of a lower matching window", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         w["lower"] = d.Create(Window("lower", "Lumacaptioner"));
         w["upper"] = d.Create(Window("upper", "Lumacaptioner"));
       },
       [](TestDisplay& d, Windows& w) { d.Raise(w["lower"]); }},
      {"lowering of the upper matching window", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         // Gives the lowered window something else to sink beneath: from the bottom up, the order
         // goes from bottom, lower, upper to upper, bottom, lower.
         d.Create(Window("bottom", "Kestrelview"));
         w["lower"] = d.Create(Window("lower", "Lumacaptioner"));
         w["upper"] = d.Create(Window("upper", "Lumacaptioner"));
       },
       [](TestDisplay& d, Windows& w) { d.Lower(w["upper"]); }},
      {"rename on a bare server", "renamed+F10 renamed-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("titler", "Lumacaptioner"));
         w["renamed"] = d.Create(Window("renamed", "Other program"));
       },
       [](TestDisplay& d, Windows& w) { d.Rename(w["renamed"], "Lumacaptioner 2"); }},
      {"rename of a client inside a frame", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner").WmState());
         const xcb_window_t frame = d.Create(Window("frame"));
         // The server reports a property change on the window that has the property, not on its
         // parent, so the cue has to watch the client and not just the frame around it.
         w["client"] = d.Create(Window("client", "Lumacaptioner").WmState().Inside(frame));
       },
       [](TestDisplay& d, Windows& w) { d.Rename(w["client"], "Other program"); }},
      {"upper window unmapped", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner"));
         w["upper"] = d.Create(Window("upper", "Lumacaptioner"));
       },
       [](TestDisplay& d, Windows& w) { d.Unmap(w["upper"]); }},
      {"hidden window mapped", "hidden+F10 hidden-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner"));
         // Created last, the hidden window is already on top. Mapping does not restack it, so its
         // mapped state alone decides between it and "lower".
         w["hidden"] = d.Create(Window("hidden", "Lumacaptioner").Unmapped());
       },
       [](TestDisplay& d, Windows& w) { d.Map(w["hidden"]); }},
      {"titler moved into a new frame", "titler+F10 titler-F10",
       [](TestDisplay& d, Windows& w) {
         w["titler"] = d.Create(Window("titler", "Lumacaptioner").WmState());
         w["upper"] = d.Create(Window("upper", "Lumacaptioner").WmState());
       },
       [](TestDisplay& d, Windows& w) {
         // The frame is new to the cue and, being the newest window, lies above "upper". The
         // titler shows only once the frame is mapped, and missing any of the three steps would
         // leave "upper" as the target.
         const xcb_window_t frame = d.Create(Window("frame").Unmapped());
         d.Reparent(w["titler"], frame);
         d.Map(frame);
       }},
      {"client moved out of its frame onto the root", "client+F10 client-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner").WmState());
         const xcb_window_t frame = d.Create(Window("frame"));
         w["client"] = d.Create(Window("client", "Lumacaptioner").WmState().Inside(frame));
         // Covers the frame without matching. The client is the target before and after the move,
         // but afterwards it has to be found directly under the root instead of inside the frame.
         d.Create(Window("upper", "Kestrelview").WmState());
       },
       [](TestDisplay& d, Windows& w) { d.Reparent(w["client"], d.Root()); }},
      {"client moved out of its frame to the bottom", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner").WmState());
         const xcb_window_t frame = d.Create(Window("frame"));
         w["client"] = d.Create(Window("client", "Lumacaptioner").WmState().Inside(frame));
       },
       [](TestDisplay& d, Windows& w) {
         // Reparenting puts the client on top of the root's children, and only the lowering after
         // it sends it below "lower". Both have to be followed, in this order.
         d.Reparent(w["client"], d.Root());
         d.Lower(w["client"]);
       }},
      {"frame destroyed with its client", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner").WmState());
         // Only the frame is stored, because destroying a window makes the server destroy the
         // windows inside it as well.
         w["frame"] = d.Create(Window("frame"));
         d.Create(Window("client", "Lumacaptioner").WmState().Inside(w["frame"]));
       },
       [](TestDisplay& d, Windows& w) { d.Destroy(w["frame"]); }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    display_ = std::make_unique<TestDisplay>();
    // A new cue for each row, so that no row starts from a picture learned in an earlier one.
    cue_ = MakeX11TitlerCue();
    std::map<std::string, xcb_window_t> windows;
    c.before(*display_, windows);
    cue_->Post(kHotKeyF11);
    // Drops the first cue's keys, so that the comparison sees the second cue's alone. The first
    // cue sends F11 and the second F10, which tells the two apart.
    display_->TakeKeys();
    c.change(*display_, windows);
    EXPECT_EQ(Cue(kHotKeyF10), c.expected);
  }
}

TEST_F(X11TitlerCue, StackingListChangesAreTracked) {
  const xcb_window_t first = display_->Create(Window("first", "Lumacaptioner").WmState());
  const xcb_window_t second = display_->Create(Window("second", "Kestrelview").WmState());
  const std::string stacking = "_NET_CLIENT_LIST_STACKING";
  display_->SetWindows(display_->Root(), stacking, {second, first});
  std::string keys = Cue(kHotKeyF10);
  // The server stacks second higher; the list decides.
  display_->Rename(second, "Lumacaptioner 2");
  // Both windows match now, and "first" is still the last entry of the list, so the rename must
  // not move the target.
  keys += " / " + Cue(kHotKeyF10);
  display_->SetWindows(display_->Root(), stacking, {first, second});
  keys += " / " + Cue(kHotKeyF10);
  display_->SetWindows(display_->Root(), stacking, {second, first});
  keys += " / " + Cue(kHotKeyF10);
  // Without the list, the server's order counts again.
  display_->DeleteRootProperty(stacking);
  keys += " / " + Cue(kHotKeyF10);
  // A window manager that has not yet dropped a destroyed client.
  display_->SetWindows(display_->Root(), stacking, {second, first});
  // The destroyed window is still the list's top entry, so the search has to skip it and go on to
  // "second".
  display_->Destroy(first);
  keys += " / " + Cue(kHotKeyF10);
  display_->DeleteRootProperty(stacking);
  EXPECT_EQ(keys,
            "first+F10 first-F10 / first+F10 first-F10 / second+F10 second-F10 / first+F10 first-F10"
            " / second+F10 second-F10 / second+F10 second-F10");
}

// The gap between the search and the key: what happens there is only seen
// once the key has been processed, and the key then goes where it belongs.
TEST_F(X11TitlerCue, WindowDestroyedRightBeforeTheKeyIsFoundAgain) {
  display_->Create(Window("lower", "Lumacaptioner"));
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  cue_->Post(kHotKeyF11);
  EXPECT_EQ(display_->TakeKeys(), "upper+F11 upper-F11");
  // The new cue starts without a picture, finds "upper" on top and loses it before the key, so it
  // has to search again. The callback holds locals by reference, so this cue must not be posted
  // after the test body ends.
  cue_ = CueChangingTheDisplayBeforeTheKey([&] { display_->Destroy(upper); });
  EXPECT_EQ(Cue(kHotKeyF10), "lower+F10 lower-F10");
}

TEST_F(X11TitlerCue, WindowRenamedRightBeforeTheKeyIsFollowedByTheTitler) {
  display_->Create(Window("lower", "Lumacaptioner"));
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  cue_ = CueChangingTheDisplayBeforeTheKey([&] { display_->Rename(upper, "Other program"); });
  // The renamed window has the key already; the titler still gets its own.
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10 lower+F10 lower-F10");
  // One key pair only: the correction also left the cue knowing the new title, so "upper" is not
  // tried again.
  EXPECT_EQ(Cue(kHotKeyF11), "lower+F11 lower-F11");
}

TEST_F(X11TitlerCue, WindowDestroyedRightBeforeTheCueIsSkipped) {
  display_->Create(Window("lower", "Lumacaptioner"));
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  // Unlike in the two tests above, the window goes before the search starts, so a target
  // remembered from the first cue would be a dead window.
  display_->Destroy(upper);
  EXPECT_EQ(Cue(kHotKeyF10), "lower+F10 lower-F10");
}

TEST_F(X11TitlerCue, KeyboardRemapRightBeforeTheKeyIsCorrected) {
  display_->Create(Window("titler", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "titler+F10 titler-F10");
  // Set by the callback, so the assertion after the post fails both when the swap did not work and
  // when the callback never ran.
  bool swapped = false;
  // The keycode is chosen for F10 before the swap and means F11 by the time it arrives. The cue
  // then has to look the key up again and send a second, correct pair.
  cue_ = CueChangingTheDisplayBeforeTheKey([&] { swapped = display_->SwapF10AndF11(); });
  cue_->Post(kHotKeyF10);
  ASSERT_TRUE(swapped);
  const std::string keys = display_->TakeKeys();
  ASSERT_TRUE(display_->SwapF10AndF11());
  // Under the swapped map, the first key was F11.
  EXPECT_EQ(keys, "titler+F11 titler-F11 titler+F10 titler-F10");
}

}  // namespace
}  // namespace kv::test

#endif  // KV_HAVE_XCB
