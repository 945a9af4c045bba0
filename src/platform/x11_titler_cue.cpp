#include "platform/x11_titler_cue.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf.h"

namespace kv {
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Windows' virtual keys F1..F24 and their X keysyms.
constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF24 = 0x87;
constexpr xcb_keysym_t kXkF1 = 0xFFBE;

// 259 characters of up to four UTF-8 bytes each, in 32-bit units.
constexpr uint32_t kTitleLongs = 260;
constexpr uint32_t kMaxStackingLongs = 1u << 16;
// Reparenting window managers nest a client one or two levels below its frame.
constexpr int kMaxFrameDepth = 4;

// The key of a WM_HOTKEY lParam (virtual key in the high word) as a keysym.
std::optional<xcb_keysym_t> KeysymOfHotKey(uint32_t hotKeyLParam) {
  const uint32_t virtualKey = hotKeyLParam >> 16;
  if (virtualKey < kVkF1 || virtualKey > kVkF24) return std::nullopt;
  return kXkF1 + (virtualKey - kVkF1);
}

class X11TitlerCue final : public TitlerCue {
 public:
  explicit X11TitlerCue(std::string displayName) : displayName_(std::move(displayName)) {}
  ~X11TitlerCue() override { Disconnect(); }
  X11TitlerCue(const X11TitlerCue&) = delete;
  X11TitlerCue& operator=(const X11TitlerCue&) = delete;

  void Post(uint32_t hotKeyLParam) override {
    const std::optional<xcb_keysym_t> keysym = KeysymOfHotKey(hotKeyLParam);
    if (!keysym || !EnsureConnected()) return;
    DiscardEvents();
    const xcb_window_t target = FirstTitlerWindow(TopLevelWindows());
    if (target != XCB_NONE) {
      if (const std::optional<xcb_keycode_t> keycode = KeycodeOf(*keysym)) SendKey(target, *keycode);
    }
    if (xcb_connection_has_error(connection_) != 0) Disconnect();
  }

 private:
  struct Atoms {
    xcb_atom_t clientListStacking = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
  };

  bool EnsureConnected() {
    if (connection_ != nullptr) return true;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
      xcb_disconnect(connection);
      return false;
    }
    connection_ = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0 || !InternAtoms()) {
      Disconnect();
      return false;
    }
    root_ = screens.data->root;
    return true;
  }

  bool InternAtoms() {
    const std::string_view names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "UTF8_STRING", "WM_STATE"};
    xcb_atom_t* targets[] = {&atoms_.clientListStacking, &atoms_.netWmName, &atoms_.utf8String, &atoms_.wmState};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
      cookies[i] = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(names[i].size()), names[i].data());
    }
    bool ok = true;
    for (size_t i = 0; i < std::size(names); ++i) {
      Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      if (reply) {
        *targets[i] = reply->atom;
      } else {
        ok = false;
      }
    }
    return ok;
  }

  void Disconnect() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
    root_ = XCB_NONE;
    atoms_ = {};
  }

  // Nothing is selected, but every client gets MappingNotify; such events
  // must not pile up on a connection that stays open.
  void DiscardEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

  // The top-level client windows, top of the stacking order first.
  std::vector<xcb_window_t> TopLevelWindows() {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 0, root_, atoms_.clientListStacking, XCB_ATOM_WINDOW, 0, kMaxStackingLongs);
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(connection_, cookie, nullptr));
    if (stacking && stacking->type == XCB_ATOM_WINDOW && stacking->format == 32) {
      // The window manager lists its clients bottom to top.
      const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
      const size_t count = static_cast<size_t>(xcb_get_property_value_length(stacking.get())) / sizeof(xcb_window_t);
      return std::vector<xcb_window_t>(std::make_reverse_iterator(first + count), std::make_reverse_iterator(first));
    }
    return TopLevelWindowsFromTree();
  }

  // Without such a window manager: the root's children, bottom to top.
  std::vector<xcb_window_t> TopLevelWindowsFromTree() {
    std::vector<xcb_window_t> children = Children(root_);
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_property_cookie_t> stateCookies;
    attributeCookies.reserve(children.size());
    stateCookies.reserve(children.size());
    for (xcb_window_t child : children) {
      attributeCookies.push_back(xcb_get_window_attributes(connection_, child));
      stateCookies.push_back(WmStateRequest(child));
    }
    std::vector<xcb_window_t> clients;
    for (size_t i = children.size(); i-- > 0;) {
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(connection_, attributeCookies[i], nullptr));
      const bool hasState = HasWmState(stateCookies[i]);
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
          attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || attributes->override_redirect != 0) {
        continue;
      }
      // A frame of a reparenting window manager holds the client below it.
      const xcb_window_t client = hasState ? children[i] : ClientBelow(children[i]);
      clients.push_back(client != XCB_NONE ? client : children[i]);
    }
    return clients;
  }

  std::vector<xcb_window_t> Children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
  }

  xcb_get_property_cookie_t WmStateRequest(xcb_window_t window) {
    return xcb_get_property(connection_, 0, window, atoms_.wmState, XCB_ATOM_ANY, 0, 0);
  }

  bool HasWmState(xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection_, cookie, nullptr));
    return state && state->type != XCB_NONE;
  }

  // The first window below frame, level by level, that carries WM_STATE.
  xcb_window_t ClientBelow(xcb_window_t frame) {
    std::vector<xcb_window_t> level{frame};
    for (int depth = 0; depth < kMaxFrameDepth && !level.empty(); ++depth) {
      std::vector<xcb_window_t> next;
      for (xcb_window_t window : level) {
        const std::vector<xcb_window_t> children = Children(window);
        next.insert(next.end(), children.begin(), children.end());
      }
      std::vector<xcb_get_property_cookie_t> cookies;
      cookies.reserve(next.size());
      for (xcb_window_t window : next) cookies.push_back(WmStateRequest(window));
      xcb_window_t found = XCB_NONE;
      for (size_t i = 0; i < next.size(); ++i) {
        if (found != XCB_NONE) {
          xcb_discard_reply(connection_, cookies[i].sequence);
        } else if (HasWmState(cookies[i])) {
          found = next[i];
        }
      }
      if (found != XCB_NONE) return found;
      level = std::move(next);
    }
    return XCB_NONE;
  }

  xcb_window_t FirstTitlerWindow(const std::vector<xcb_window_t>& windows) {
    struct TitleCookies {
      xcb_get_property_cookie_t netWmName;
      xcb_get_property_cookie_t wmName;
    };
    std::vector<TitleCookies> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) {
      cookies.push_back({xcb_get_property(connection_, 0, window, atoms_.netWmName, XCB_ATOM_ANY, 0, kTitleLongs),
                         xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kTitleLongs)});
    }
    xcb_window_t target = XCB_NONE;
    std::u16string title;
    for (size_t i = 0; i < windows.size(); ++i) {
      if (target != XCB_NONE) {
        xcb_discard_reply(connection_, cookies[i].netWmName.sequence);
        xcb_discard_reply(connection_, cookies[i].wmName.sequence);
        continue;
      }
      Reply<xcb_get_property_reply_t> netWmName(xcb_get_property_reply(connection_, cookies[i].netWmName, nullptr));
      Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(connection_, cookies[i].wmName, nullptr));
      const bool hasNetWmName = netWmName && netWmName->type != XCB_NONE;
      if (ReadTitle(hasNetWmName ? netWmName.get() : wmName.get(), title) && IsTitlerWindowTitle(title)) {
        target = windows[i];
      }
    }
    return target;
  }

  // UTF8_STRING as UTF-8; STRING is Latin-1, and COMPOUND_TEXT reads the
  // same for the ASCII name the titling program is recognised by.
  bool ReadTitle(const xcb_get_property_reply_t* property, std::u16string& title) const {
    title.clear();
    if (property == nullptr || property->type == XCB_NONE || property->format != 8) return false;
    const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(property)),
                                 static_cast<size_t>(xcb_get_property_value_length(property)));
    if (property->type == atoms_.utf8String) {
      AppendUtf8AsUtf16(bytes, title);
    } else {
      for (char c : bytes) title.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return true;
  }

  std::optional<xcb_keycode_t> KeycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_keycode_t firstKeycode = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, firstKeycode, count), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) return std::nullopt;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    // The key that gives the keysym unshifted, else any key that gives it.
    for (int i = 0; i < length; i += perKeycode) {
      if (keysyms[i] == keysym) return static_cast<xcb_keycode_t>(firstKeycode + i / perKeycode);
    }
    for (int i = 0; i < length; ++i) {
      if (keysyms[i] == keysym) return static_cast<xcb_keycode_t>(firstKeycode + i / perKeycode);
    }
    return std::nullopt;
  }

  void SendKey(xcb_window_t window, xcb_keycode_t keycode) {
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = root_;
    event.event = window;
    event.child = XCB_NONE;
    event.same_screen = 1;
    const xcb_void_cookie_t press = xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_KEY_PRESS,
                                                           reinterpret_cast<const char*>(&event));
    event.response_type = XCB_KEY_RELEASE;
    const xcb_void_cookie_t release = xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_KEY_RELEASE,
                                                             reinterpret_cast<const char*>(&event));
    // Waiting for both also means the server has queued the events when
    // Post returns; a window that vanished meanwhile only gives an error.
    std::free(xcb_request_check(connection_, press));
    std::free(xcb_request_check(connection_, release));
  }

  std::string displayName_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  Atoms atoms_;
};

}  // namespace

std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName) {
  return std::make_unique<X11TitlerCue>(std::move(displayName));
}

}  // namespace kv
