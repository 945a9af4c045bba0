/*
 * Lets a test arrange windows on a real X server, post a cue and read back which window received
 * which key. A WindowSpec describes a window, TestDisplay creates it and remembers its label, and
 * the fixture holds one display and one cue per test. Public calls that change windows, properties
 * or the keyboard map end in a round trip, so the server has handled them before the cue goes
 * looking over its own connection. Reading the keys drains the event queue up to a marker, so each
 * reading starts where the last one ended.
 */
#pragma once
// A second client on the X display for the cue's tests (the Xvfb that
// scripts/test starts): test windows titled like the titling program, and
// the keys they receive.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/titler_cue.h"
#include "platform/x11_titler_cue.h"

namespace kv::test {

inline constexpr xcb_keysym_t kXkF10 = 0xFFC7;
inline constexpr xcb_keysym_t kXkF11 = 0xFFC8;

// The setters change the spec and return it, so a window can be described in one expression, such
// as Window("frame").Unmapped().WmState(). On a temporary the returned reference lasts only for
// that expression; copy the spec to keep it.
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

inline WindowSpec Window(std::string label, std::string wmName = "") {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.wmName = std::move(wmName);
  return spec;
}

// A second client on the display: creates the windows the cue looks for
// and reads the key events they receive.
class TestDisplay {
 public:
  // If no attempt succeeds, connection_ and screen_ stay null and Connected() returns false.
  TestDisplay() {
    int screenNumber = 0;
    // An X server without -noreset resets when its last client leaves and
    // refuses connections meanwhile: the previous test's, for instance.
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Up to 100 attempts 20 ms apart give the server about two seconds to come back. xcb_connect
      // returns an object even on failure, so the error has to be asked for and the object
      // released.
      connection_ = xcb_connect(nullptr, &screenNumber);
      if (xcb_connection_has_error(connection_) == 0) break;
      xcb_disconnect(connection_);
      connection_ = nullptr;
      ::usleep(20000);
    }
    if (connection_ == nullptr) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The display name chose the screen number, while the iterator starts at screen 0.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
    // Needs screen_, since Create reads the root window and its visual. It stays unmapped and
    // serves only as the address of the end marker.
    mailbox_ = Create(Window("mailbox").Unmapped());
  }
  ~TestDisplay() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  bool Connected() const { return screen_ != nullptr; }
  // Valid only once Connected() is true, as screen_ is null before that.
  xcb_window_t Root() const { return screen_->root; }

  // Creates the atom if the server does not know the name yet; XCB_NONE means the request failed.
  // xcb replies come from malloc, hence std::free as the deleter.
  xcb_atom_t Atom(const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
  }

  bool HasRootProperty(const std::string& name) {
    // Asks for zero bytes of the value, because the reply's type alone tells whether the property
    // exists.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, Root(), Atom(name), XCB_ATOM_ANY, 0, 0),
                               nullptr),
        &std::free);
    return reply && reply->type != XCB_NONE;
  }

  xcb_window_t Create(const WindowSpec& spec) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // X reads these values in the order of the mask bits, lowest first: override-redirect, then
    // the event mask. Without the key events in that mask the server would not report key presses
    // in this window to this client.
    const uint32_t values[] = {spec.overrideRedirect ? 1u : 0u,
                               XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, spec.parent != XCB_NONE ? spec.parent : Root(), 0, 0,
                      120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // The properties are set before the window is mapped, so it is never visible without its
    // title.
    if (!spec.wmName.empty()) SetText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, spec.wmName);
    if (!spec.netWmName.empty()) SetText(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), spec.netWmName);
    if (spec.wmState) {
      // The two fields of WM_STATE: 1 is NormalState, and there is no icon window.
      const uint32_t normalState[] = {1, XCB_NONE};
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("WM_STATE"), Atom("WM_STATE"), 32, 2,
                          normalState);
    }
    if (spec.mapped) xcb_map_window(connection_, window);
    labels_[window] = spec.label;
    Sync();
    return window;
  }

  // Replaces the whole list. An empty vector leaves the property in place with no entries, which
  // differs from DeleteRootProperty.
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
    // With no sibling named, the window goes above all its siblings.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    Sync();
  }

  // The label stays in labels_, so key events already queued for the window can still be named.
  void Destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    Sync();
  }

  // Changes WM_NAME only; a _NET_WM_NAME given at creation keeps its old text.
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
    // Both lists are read before either key is changed, or the second key would get its own
    // symbols back. They have equal length, as the server uses one number of symbols per keycode
    // for the whole map. The change reaches every client of the display, so it has to be swapped
    // back.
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
    // With an empty event mask the server sends the event to the client that created the window,
    // which is this one. Events reach a client in the order the server generates them, so keys it
    // has already handled come out before the marker.
    xcb_send_event(connection_, 0, mailbox_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(connection_);
    std::string keys;
    for (;;) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (event == nullptr) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // Waits up to five seconds for each new event; on a timeout the test fails but the keys
        // read so far are still returned.
        if (::poll(&fd, 1, 5000) <= 0) {
          ADD_FAILURE() << "the end marker never arrived";
          return keys;
        }
        continue;
      }
      // The top bit marks events sent with SendEvent. Dropping it makes sent and real key events
      // count alike.
      const uint8_t type = event->response_type & 0x7F;
      if (type == XCB_CLIENT_MESSAGE) {
        std::free(event);
        return keys;
      }
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // xcb gives press and release events the same layout, so one cast serves both.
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

  // The server handles one client's requests in order, so once this reply arrives all earlier
  // requests have been carried out.
  void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  // The unshifted keysym of a keycode, named for the two keys that matter.
  std::string KeyName(xcb_keycode_t keycode) {
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, keycode, 1), nullptr),
        &std::free);
    // Symbol 0 is the one without modifiers. A failed lookup gives 0 and shows up as "keysym0".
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
    // One keycode was asked for, so the length equals the number of symbols per keycode.
    return std::vector<xcb_keysym_t>(first, first + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
  }

  std::optional<xcb_keycode_t> KeycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // The counter is an int because max_keycode may be 255, where an 8-bit counter would wrap to 0
    // and never end the loop.
    for (int keycode = setup->min_keycode; keycode <= setup->max_keycode; ++keycode) {
      const std::vector<xcb_keysym_t> symbols = KeysymsOf(static_cast<xcb_keycode_t>(keycode));
      // Only the unshifted symbol counts, and the lowest matching keycode wins.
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
    // Must come before the property check, which uses the root window of a connected display.
    ASSERT_TRUE(display_->Connected()) << "cannot open DISPLAY " << std::getenv("DISPLAY");
    if (display_->HasRootProperty("_NET_CLIENT_LIST_STACKING")) {
      GTEST_SKIP() << "a window manager runs on this display; these tests need a bare server such as Xvfb";
    }
    cue_ = MakeX11TitlerCue();
  }
  void TearDown() override {
    // This also runs after a skipped SetUp, when one or both pointers are still null; reset then
    // does nothing.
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
    // Shared, so that copies of the lambda see the same pending change. It is cleared before it
    // runs, so a second call of the hook does nothing.
    auto pending = std::make_shared<std::function<void()>>(std::move(change));
    return MakeX11TitlerCue({}, [pending] {
      if (*pending) std::exchange(*pending, nullptr)();
    });
  }

  std::unique_ptr<TestDisplay> display_;
  std::unique_ptr<TitlerCue> cue_;
};

}  // namespace kv::test
