// The cue against a real X server (the Xvfb that scripts/test starts): test
// windows titled like the titling program record the keys they receive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/titler_cue.h"

#if KV_HAVE_XCB
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "feed/titler_trigger.h"
#include "platform/x11_titler_cue.h"
#include "support/fake_window.h"
#include "support/temp_dir.h"
#endif

namespace kv {
namespace {

TEST(X11TitlerCueWithoutDisplay, PostDoesNothing) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  ::unsetenv("DISPLAY");
  std::unique_ptr<TitlerCue> cue = MakePlatformTitlerCue();
  cue->Post(kHotKeyF10);
  cue->Post(kHotKeyF11);
  if (display != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
#if KV_HAVE_XCB
  MakeX11TitlerCue(":4095")->Post(kHotKeyF10);
#endif
}

#if KV_HAVE_XCB

constexpr xcb_keysym_t kXkF10 = 0xFFC7;
constexpr xcb_keysym_t kXkF11 = 0xFFC8;

struct WindowSpec {
  std::string label;
  std::string wmName;              // WM_NAME (STRING); empty: none
  std::string netWmName;           // _NET_WM_NAME (UTF8_STRING); empty: none
  bool mapped = true;
  bool overrideRedirect = false;
  bool wmState = false;            // marks a client window of a window manager
  xcb_window_t parent = XCB_NONE;  // none: the root

  WindowSpec& NetWmName(std::string utf8) { return netWmName = std::move(utf8), *this; }
  WindowSpec& Unmapped() { return mapped = false, *this; }
  WindowSpec& OverrideRedirect() { return overrideRedirect = true, *this; }
  WindowSpec& WmState() { return wmState = true, *this; }
  WindowSpec& Inside(xcb_window_t frame) { return parent = frame, *this; }
};

WindowSpec Window(std::string label, std::string wmName = "") {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.wmName = std::move(wmName);
  return spec;
}

// A second client on the display: creates the windows the cue looks for
// and reads the key events they receive.
class TestDisplay {
 public:
  TestDisplay() {
    int screenNumber = 0;
    // An X server without -noreset resets when its last client leaves and
    // refuses connections meanwhile: the previous test's, for instance.
    for (int attempt = 0; attempt < 100; ++attempt) {
      connection_ = xcb_connect(nullptr, &screenNumber);
      if (xcb_connection_has_error(connection_) == 0) break;
      xcb_disconnect(connection_);
      connection_ = nullptr;
      ::usleep(20000);
    }
    if (connection_ == nullptr) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
    mailbox_ = Create(Window("mailbox").Unmapped());
  }
  ~TestDisplay() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  bool Connected() const { return screen_ != nullptr; }
  xcb_window_t Root() const { return screen_->root; }

  xcb_atom_t Atom(const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
  }

  bool HasRootProperty(const std::string& name) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, Root(), Atom(name), XCB_ATOM_ANY, 0, 0),
                               nullptr),
        &std::free);
    return reply && reply->type != XCB_NONE;
  }

  xcb_window_t Create(const WindowSpec& spec) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const uint32_t values[] = {spec.overrideRedirect ? 1u : 0u,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, spec.parent != XCB_NONE ? spec.parent : Root(), 0, 0,
                      120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (!spec.wmName.empty()) SetText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, spec.wmName);
    if (!spec.netWmName.empty()) SetText(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), spec.netWmName);
    if (spec.wmState) {
      const uint32_t normalState[] = {1, XCB_NONE};
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("WM_STATE"), Atom("WM_STATE"), 32, 2,
                          normalState);
    }
    if (spec.mapped) xcb_map_window(connection_, window);
    labels_[window] = spec.label;
    Sync();
    return window;
  }

  void SetWindows(xcb_window_t window, const std::string& property, const std::vector<xcb_window_t>& windows) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom(property), XCB_ATOM_WINDOW, 32,
                        static_cast<uint32_t>(windows.size()), windows.data());
    Sync();
  }

  void DeleteRootProperty(const std::string& property) {
    xcb_delete_property(connection_, Root(), Atom(property));
    Sync();
  }

  void Raise(xcb_window_t window) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    Sync();
  }

  void Destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
  }

  void Rename(xcb_window_t window, const std::string& wmName) {
    SetText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, wmName);
    Sync();
  }

  void Reparent(xcb_window_t window, xcb_window_t parent) {
    xcb_reparent_window(connection_, window, parent, 0, 0);
    Sync();
  }

  void Map(xcb_window_t window) {
    xcb_map_window(connection_, window);
    Sync();
  }

  void Unmap(xcb_window_t window) {
    xcb_unmap_window(connection_, window);
    Sync();
  }

  void Lower(xcb_window_t window) {
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    Sync();
  }

  // Swaps the symbols of the keys that give F10 and F11, as a keyboard
  // remap by another client would; swapping again restores them.
  bool SwapF10AndF11() {
    const std::optional<xcb_keycode_t> f10 = KeycodeOf(kXkF10);
    const std::optional<xcb_keycode_t> f11 = KeycodeOf(kXkF11);
    if (!f10 || !f11) return false;
    const std::vector<xcb_keysym_t> symbols10 = KeysymsOf(*f10);
    const std::vector<xcb_keysym_t> symbols11 = KeysymsOf(*f11);
    const auto perKeycode = static_cast<uint8_t>(symbols10.size());
    xcb_change_keyboard_mapping(connection_, 1, *f10, perKeycode, symbols11.data());
    xcb_change_keyboard_mapping(connection_, 1, *f11, perKeycode, symbols10.data());
    Sync();
    return true;
  }

  // The keys every test window received, as "label+F10 label-F10" (press,
  // release). A message the test sends itself after the cue marks the end.
  std::string TakeKeys() {
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = mailbox_;
    marker.type = XCB_ATOM_NOTICE;
    xcb_send_event(connection_, 0, mailbox_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(connection_);
    std::string keys;
    for (;;) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (event == nullptr) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (::poll(&fd, 1, 5000) <= 0) {
          ADD_FAILURE() << "the end marker never arrived";
          return keys;
        }
        continue;
      }
      const uint8_t type = event->response_type & 0x7F;
      if (type == XCB_CLIENT_MESSAGE) {
        std::free(event);
        return keys;
      }
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (!keys.empty()) keys += ' ';
        keys += labels_[key->event] + (type == XCB_KEY_PRESS ? "+" : "-") + KeyName(key->detail);
      }
      std::free(event);
    }
  }

 private:
  void SetText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<uint32_t>(text.size()), text.data());
  }

  void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  // The unshifted keysym of a keycode, named for the two keys that matter.
  std::string KeyName(xcb_keycode_t keycode) {
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, keycode, 1), nullptr),
        &std::free);
    const xcb_keysym_t keysym = mapping ? xcb_get_keyboard_mapping_keysyms(mapping.get())[0] : 0;
    if (keysym == kXkF10) return "F10";
    if (keysym == kXkF11) return "F11";
    return "keysym" + std::to_string(keysym);
  }

  std::vector<xcb_keysym_t> KeysymsOf(xcb_keycode_t keycode) {
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, keycode, 1), nullptr),
        &std::free);
    if (!mapping) return {};
    const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return std::vector<xcb_keysym_t>(first, first + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
  }

  std::optional<xcb_keycode_t> KeycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    for (int keycode = setup->min_keycode; keycode <= setup->max_keycode; ++keycode) {
      const std::vector<xcb_keysym_t> symbols = KeysymsOf(static_cast<xcb_keycode_t>(keycode));
      if (!symbols.empty() && symbols[0] == keysym) return static_cast<xcb_keycode_t>(keycode);
    }
    return std::nullopt;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t mailbox_ = XCB_NONE;
  std::map<xcb_window_t, std::string> labels_;
};

class X11TitlerCue : public testing::Test {
 protected:
  void SetUp() override {
    // Every test process sees every top-level window of the display: ctest
    // runs these tests one at a time (a resource lock in tests/CMakeLists.txt).
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    display_ = std::make_unique<TestDisplay>();
    ASSERT_TRUE(display_->Connected()) << "cannot open DISPLAY " << std::getenv("DISPLAY");
    if (display_->HasRootProperty("_NET_CLIENT_LIST_STACKING")) {
      GTEST_SKIP() << "a window manager runs on this display; these tests need a bare server such as Xvfb";
    }
    cue_ = MakeX11TitlerCue();
  }
  void TearDown() override {
    cue_.reset();
    display_.reset();
  }

  // Posts the cue and returns what the test windows received.
  std::string Cue(uint32_t hotKey) {
    cue_->Post(hotKey);
    return display_->TakeKeys();
  }

  // A cue that runs change once, after its search and before its key.
  std::unique_ptr<TitlerCue> CueChangingTheDisplayBeforeTheKey(std::function<void()> change) {
    auto pending = std::make_shared<std::function<void()>>(std::move(change));
    return MakeX11TitlerCue({}, [pending] {
      if (*pending) std::exchange(*pending, nullptr)();
    });
  }

  std::unique_ptr<TestDisplay> display_;
  std::unique_ptr<TitlerCue> cue_;
};

TEST_F(X11TitlerCue, SpeedAndDistanceReachTheTitlerAndRepeat) {
  display_->Create(Window("titler", "Lumacaptioner"));
  test::TempDir dir;
  test::FakeWindow window;
  CompetitionState state;
  state.Races = {{1, false, u"Men"}};
  state.ResultPath = dir.prefix() + u"Result.csv";
  state.Players.emplace_back().Race = 1;
  state.Current = &state.Players.front();
  state.FeedSection = 1;
  TitlerTrigger trigger(state, window, *cue_);

  trigger.SpeedTrigger(u"92.5");
  EXPECT_EQ(display_->TakeKeys(), "titler+F10 titler-F10");
  trigger.DistanceTrigger(u"131.5");
  EXPECT_EQ(display_->TakeKeys(), "titler+F11 titler-F11");
  ASSERT_TRUE(window.TimerRunning(kSpeedRepeatTimer));
  trigger.OnRepeatTimer(kSpeedRepeatTimer);
  EXPECT_EQ(display_->TakeKeys(), "titler+F10 titler-F10");
  ASSERT_TRUE(window.TimerRunning(kDistanceRepeatTimer));
  trigger.OnRepeatTimer(kDistanceRepeatTimer);
  EXPECT_EQ(display_->TakeKeys(), "titler+F11 titler-F11");
  trigger.DistanceTrigger(u"0.5");
  EXPECT_EQ(display_->TakeKeys(), "");
}

TEST_F(X11TitlerCue, OnlyTheTopmostMatchingWindowIsCued) {
  const xcb_window_t lower = display_->Create(Window("lower", "LUMACAPTIONER - HS140.lcp"));
  display_->Create(Window("upper", "lumacaptioner"));
  display_->Create(Window("other", "Kestrelview"));
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  display_->Raise(lower);
  EXPECT_EQ(Cue(kHotKeyF11), "lower+F11 lower-F11");
}

TEST_F(X11TitlerCue, TwelveCharacterTitleIsNeverCued) {
  display_->Create(Window("short", "Lumacaptione"));
  EXPECT_EQ(Cue(kHotKeyF10), "");
}

TEST_F(X11TitlerCue, HiddenAndOverrideRedirectWindowsAreSkipped) {
  display_->Create(Window("shown", "Lumacaptioner"));
  display_->Create(Window("hidden", "Lumacaptioner").Unmapped());
  display_->Create(Window("popup", "Lumacaptioner").OverrideRedirect());
  EXPECT_EQ(Cue(kHotKeyF10), "shown+F10 shown-F10");
}

TEST_F(X11TitlerCue, ClientInsideAReparentingFrameIsCued) {
  display_->Create(Window("below", "Lumacaptioner"));
  const xcb_window_t frame = display_->Create(Window("frame"));
  display_->Create(Window("client", "Lumacaptioner").WmState().Inside(frame));
  EXPECT_EQ(Cue(kHotKeyF10), "client+F10 client-F10");
}

TEST_F(X11TitlerCue, NetWmNameIsPreferredOverWmName) {
  display_->Create(Window("unicode", "untitled").NetWmName("Lumacaptioner \xE2\x80\x93 Sk\xC3\xB8kl"));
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
  display_->DeleteRootProperty("_NET_CLIENT_LIST_STACKING");
  EXPECT_EQ(keys, "first+F10 first-F10");
}

// The cue keeps what it learned of the display between cues; whatever
// changed in between must still count.
TEST_F(X11TitlerCue, ChangesBetweenTwoCuesAreSeen) {
  const xcb_window_t lower = display_->Create(Window("lower", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "lower+F10 lower-F10");
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  display_->Rename(upper, "Other program");
  EXPECT_EQ(Cue(kHotKeyF11), "lower+F11 lower-F11");
  display_->Rename(upper, "Lumacaptioner 2");
  display_->Destroy(lower);
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  display_->Destroy(upper);
  EXPECT_EQ(Cue(kHotKeyF10), "");
  display_->Create(Window("again", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF11), "again+F11 again-F11");
}

TEST_F(X11TitlerCue, KeyboardRemapBetweenTwoCuesStillSendsTheRightKey) {
  display_->Create(Window("titler", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "titler+F10 titler-F10");
  ASSERT_TRUE(display_->SwapF10AndF11());
  const std::string afterRemap = Cue(kHotKeyF10) + " / " + Cue(kHotKeyF11);
  ASSERT_TRUE(display_->SwapF10AndF11());
  EXPECT_EQ(afterRemap, "titler+F10 titler-F10 / titler+F11 titler-F11");
  EXPECT_EQ(Cue(kHotKeyF11), "titler+F11 titler-F11");
}

TEST_F(X11TitlerCue, FramesAreSearchedDownToTheirClients) {
  // Two frames, the upper one holding another program two levels down.
  const xcb_window_t titlerFrame = display_->Create(Window("titler frame"));
  const xcb_window_t titlerInner = display_->Create(Window("titler inner").Inside(titlerFrame));
  display_->Create(Window("client", "Lumacaptioner").WmState().Inside(titlerInner));
  const xcb_window_t otherFrame = display_->Create(Window("other frame", "Lumacaptioner"));
  const xcb_window_t otherInner = display_->Create(Window("other inner", "Lumacaptioner").Inside(otherFrame));
  display_->Create(Window("other", "Kestrelview").WmState().Inside(otherInner));
  EXPECT_EQ(Cue(kHotKeyF10), "client+F10 client-F10");
}

TEST_F(X11TitlerCue, FirstMatchInAChangedStackingListWins) {
  const xcb_window_t first = display_->Create(Window("first", "Lumacaptioner").WmState());
  const xcb_window_t second = display_->Create(Window("second", "Lumacaptioner").WmState());
  const xcb_window_t other = display_->Create(Window("other", "Kestrelview").WmState());
  display_->SetWindows(display_->Root(), "_NET_CLIENT_LIST_STACKING", {first, second, other});
  const std::string before = Cue(kHotKeyF10);
  display_->SetWindows(display_->Root(), "_NET_CLIENT_LIST_STACKING", {second, other, first});
  const std::string after = Cue(kHotKeyF10);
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
  std::function<void(TestDisplay&, std::map<std::string, xcb_window_t>&)> before;
  std::function<void(TestDisplay&, std::map<std::string, xcb_window_t>&)> change;
};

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
         w["hidden"] = d.Create(Window("hidden", "Lumacaptioner").Unmapped());
       },
       [](TestDisplay& d, Windows& w) { d.Map(w["hidden"]); }},
      {"titler moved into a new frame", "titler+F10 titler-F10",
       [](TestDisplay& d, Windows& w) {
         w["titler"] = d.Create(Window("titler", "Lumacaptioner").WmState());
         w["upper"] = d.Create(Window("upper", "Lumacaptioner").WmState());
       },
       [](TestDisplay& d, Windows& w) {
         const xcb_window_t frame = d.Create(Window("frame").Unmapped());
         d.Reparent(w["titler"], frame);
         d.Map(frame);
       }},
      {"client moved out of its frame onto the root", "client+F10 client-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner").WmState());
         const xcb_window_t frame = d.Create(Window("frame"));
         w["client"] = d.Create(Window("client", "Lumacaptioner").WmState().Inside(frame));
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
         d.Reparent(w["client"], d.Root());
         d.Lower(w["client"]);
       }},
      {"frame destroyed with its client", "lower+F10 lower-F10",
       [](TestDisplay& d, Windows& w) {
         d.Create(Window("lower", "Lumacaptioner").WmState());
         w["frame"] = d.Create(Window("frame"));
         d.Create(Window("client", "Lumacaptioner").WmState().Inside(w["frame"]));
       },
       [](TestDisplay& d, Windows& w) { d.Destroy(w["frame"]); }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    display_ = std::make_unique<TestDisplay>();
    cue_ = MakeX11TitlerCue();
    std::map<std::string, xcb_window_t> windows;
    c.before(*display_, windows);
    cue_->Post(kHotKeyF11);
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
  cue_ = CueChangingTheDisplayBeforeTheKey([&] { display_->Destroy(upper); });
  EXPECT_EQ(Cue(kHotKeyF10), "lower+F10 lower-F10");
}

TEST_F(X11TitlerCue, WindowRenamedRightBeforeTheKeyIsFollowedByTheTitler) {
  display_->Create(Window("lower", "Lumacaptioner"));
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  cue_ = CueChangingTheDisplayBeforeTheKey([&] { display_->Rename(upper, "Other program"); });
  // The renamed window has the key already; the titler still gets its own.
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10 lower+F10 lower-F10");
  EXPECT_EQ(Cue(kHotKeyF11), "lower+F11 lower-F11");
}

TEST_F(X11TitlerCue, WindowDestroyedRightBeforeTheCueIsSkipped) {
  display_->Create(Window("lower", "Lumacaptioner"));
  const xcb_window_t upper = display_->Create(Window("upper", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "upper+F10 upper-F10");
  display_->Destroy(upper);
  EXPECT_EQ(Cue(kHotKeyF10), "lower+F10 lower-F10");
}

TEST_F(X11TitlerCue, KeyboardRemapRightBeforeTheKeyIsCorrected) {
  display_->Create(Window("titler", "Lumacaptioner"));
  EXPECT_EQ(Cue(kHotKeyF10), "titler+F10 titler-F10");
  bool swapped = false;
  cue_ = CueChangingTheDisplayBeforeTheKey([&] { swapped = display_->SwapF10AndF11(); });
  cue_->Post(kHotKeyF10);
  ASSERT_TRUE(swapped);
  const std::string keys = display_->TakeKeys();
  ASSERT_TRUE(display_->SwapF10AndF11());
  // Under the swapped map, the first key was F11.
  EXPECT_EQ(keys, "titler+F11 titler-F11 titler+F10 titler-F10");
}

#endif  // KV_HAVE_XCB

}  // namespace
}  // namespace kv
