#include "platform/x11_titler_cue.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Only the first 13 characters of a title decide, each at most four UTF-8
// bytes: 52 bytes, in 32-bit units. Long titles stay off the wire.
constexpr uint32_t kTitleLongs = 13;
constexpr uint32_t kMaxStackingLongs = 1u << 16;
// Reparenting window managers nest a client one or two levels below its frame.
constexpr int kMaxFrameDepth = 4;

// The key of a WM_HOTKEY lParam (virtual key in the high word) as a keysym.
std::optional<xcb_keysym_t> KeysymOfHotKey(uint32_t hotKeyLParam) {
  const uint32_t virtualKey = hotKeyLParam >> 16;
  if (virtualKey < kVkF1 || virtualKey > kVkF24) return std::nullopt;
  return kXkF1 + (virtualKey - kVkF1);
}

// What the search asks of a window. A window of a stacking list only needs
// its title; a child of the root of a bare server also whether it is a
// shown application window and, when it has no WM_STATE, what lies below it.
enum class Probe { Title, BelowFrame, TopLevel };

// The answers of one window, all requested in one batch.
struct WindowFacts {
  Probe probe = Probe::Title;
  bool shownApplicationWindow = false;
  bool hasWmState = false;
  std::optional<std::u16string> title;
  std::vector<xcb_window_t> children;
};
using FactsMap = std::unordered_map<xcb_window_t, WindowFacts>;

class X11TitlerCue final : public TitlerCue {
 public:
  explicit X11TitlerCue(std::string displayName) : displayName_(std::move(displayName)) {}
  ~X11TitlerCue() override { Disconnect(); }
  X11TitlerCue(const X11TitlerCue&) = delete;
  X11TitlerCue& operator=(const X11TitlerCue&) = delete;

  // Each step sends all of its requests before it waits for a reply: one
  // round trip for the stacking list or the root's children together with
  // what the previous search learned of the windows (usually all that is
  // needed), one for windows that are new since, and one for the key.
  void Post(uint32_t hotKeyLParam) override {
    const std::optional<xcb_keysym_t> keysym = KeysymOfHotKey(hotKeyLParam);
    if (!keysym || !EnsureConnected()) return;
    TakeEvents(xcb_poll_for_event);
    std::optional<xcb_get_keyboard_mapping_cookie_t> keymap = RequestKeymapIfStale();

    const xcb_get_property_cookie_t stackingCookie =
        xcb_get_property(connection_, 0, root_, atoms_.clientListStacking, XCB_ATOM_WINDOW, 0, kMaxStackingLongs);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection_, root_);
    std::vector<PendingProbe> pending = SendProbes(lastWindows_, lastProbe_);
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(connection_, stackingCookie, nullptr));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, treeCookie, nullptr));
    FactsMap facts;
    CollectProbes(pending, facts);

    // A remap that the server made before this step is queued by now.
    TakeEvents(xcb_poll_for_queued_event);
    if (keymapStale_) {
      if (keymap) xcb_discard_reply(connection_, keymap->sequence);
      keymap = RequestKeymapIfStale();
    }

    xcb_window_t target = XCB_NONE;
    if (stacking && stacking->type == XCB_ATOM_WINDOW && stacking->format == 32) {
      // The window manager lists its clients bottom to top.
      const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
      const size_t count = static_cast<size_t>(xcb_get_property_value_length(stacking.get())) / sizeof(xcb_window_t);
      lastWindows_.assign(std::make_reverse_iterator(first + count), std::make_reverse_iterator(first));
      lastProbe_ = Probe::Title;
      ProbeMissing(lastWindows_, Probe::Title, facts);
      target = FirstTitlerWindow(lastWindows_, facts);
    } else if (tree) {
      // Without such a window manager: the root's children, top first.
      const xcb_window_t* first = xcb_query_tree_children(tree.get());
      const auto count = static_cast<size_t>(xcb_query_tree_children_length(tree.get()));
      lastWindows_.assign(std::make_reverse_iterator(first + count), std::make_reverse_iterator(first));
      lastProbe_ = Probe::TopLevel;
      ProbeMissing(lastWindows_, Probe::TopLevel, facts);
      target = FirstTitlerWindow(ClientsOfTopLevel(lastWindows_, facts), facts);
    } else {
      lastWindows_.clear();
    }

    if (keymap) ReadKeymap(*keymap);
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

  struct PendingProbe {
    xcb_window_t window;
    Probe probe;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_query_tree_cookie_t tree;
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
    keysyms_.clear();
    keymapStale_ = true;
    lastWindows_.clear();
  }

  // Nothing is selected, but every client gets MappingNotify: it tells that
  // the kept keyboard map is out of date. Everything else is dropped so
  // that nothing piles up on a connection that stays open. Never blocks.
  void TakeEvents(xcb_generic_event_t* (*next)(xcb_connection_t*)) {
    while (xcb_generic_event_t* event = next(connection_)) {
      if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY &&
          reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD) {
        keymapStale_ = true;
      }
      std::free(event);
    }
  }

  std::optional<xcb_get_keyboard_mapping_cookie_t> RequestKeymapIfStale() {
    if (!keymapStale_) return std::nullopt;
    keymapStale_ = false;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    return xcb_get_keyboard_mapping(connection_, setup->min_keycode, count);
  }

  void ReadKeymap(xcb_get_keyboard_mapping_cookie_t cookie) {
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection_, cookie, nullptr));
    keysyms_.clear();
    keysymsPerKeycode_ = 0;
    if (!mapping || mapping->keysyms_per_keycode == 0) {
      keymapStale_ = true;
      return;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    keysymsPerKeycode_ = mapping->keysyms_per_keycode;
  }

  std::optional<xcb_keycode_t> KeycodeOf(xcb_keysym_t keysym) const {
    if (keysymsPerKeycode_ == 0) return std::nullopt;
    const xcb_keycode_t firstKeycode = xcb_get_setup(connection_)->min_keycode;
    const size_t perKeycode = keysymsPerKeycode_;
    // The key that gives the keysym unshifted, else any key that gives it.
    for (size_t i = 0; i < keysyms_.size(); i += perKeycode) {
      if (keysyms_[i] == keysym) return static_cast<xcb_keycode_t>(firstKeycode + i / perKeycode);
    }
    for (size_t i = 0; i < keysyms_.size(); ++i) {
      if (keysyms_[i] == keysym) return static_cast<xcb_keycode_t>(firstKeycode + i / perKeycode);
    }
    return std::nullopt;
  }

  std::vector<PendingProbe> SendProbes(const std::vector<xcb_window_t>& windows, Probe probe) {
    std::vector<PendingProbe> pending;
    pending.reserve(windows.size());
    for (xcb_window_t window : windows) {
      PendingProbe p{window, probe, {}, {}, {}, {}, {}};
      if (probe == Probe::TopLevel) p.attributes = xcb_get_window_attributes(connection_, window);
      if (probe != Probe::Title) {
        p.wmState = xcb_get_property(connection_, 0, window, atoms_.wmState, XCB_ATOM_ANY, 0, 0);
        p.tree = xcb_query_tree(connection_, window);
      }
      p.netWmName = xcb_get_property(connection_, 0, window, atoms_.netWmName, XCB_ATOM_ANY, 0, kTitleLongs);
      p.wmName = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kTitleLongs);
      pending.push_back(p);
    }
    return pending;
  }

  // Waits for every reply of the batch; a window that vanished meanwhile
  // only has no answers.
  void CollectProbes(const std::vector<PendingProbe>& pending, FactsMap& facts) {
    for (const PendingProbe& p : pending) {
      WindowFacts f;
      f.probe = p.probe;
      if (p.probe == Probe::TopLevel) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, p.attributes, nullptr));
        f.shownApplicationWindow = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                   attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                                   attributes->override_redirect == 0;
      }
      if (p.probe != Probe::Title) {
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection_, p.wmState, nullptr));
        f.hasWmState = state && state->type != XCB_NONE;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, p.tree, nullptr));
        if (tree) {
          const xcb_window_t* first = xcb_query_tree_children(tree.get());
          f.children.assign(first, first + xcb_query_tree_children_length(tree.get()));
        }
      }
      Reply<xcb_get_property_reply_t> netWmName(xcb_get_property_reply(connection_, p.netWmName, nullptr));
      Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(connection_, p.wmName, nullptr));
      const bool hasNetWmName = netWmName && netWmName->type != XCB_NONE;
      std::u16string title;
      if (ReadTitle(hasNetWmName ? netWmName.get() : wmName.get(), title)) f.title = std::move(title);
      facts[p.window] = std::move(f);
    }
  }

  // Asks, in one batch, about the windows that facts knows too little of.
  void ProbeMissing(const std::vector<xcb_window_t>& windows, Probe probe, FactsMap& facts) {
    std::vector<xcb_window_t> missing;
    for (xcb_window_t window : windows) {
      const auto it = facts.find(window);
      if (it == facts.end() || it->second.probe < probe) missing.push_back(window);
    }
    if (!missing.empty()) CollectProbes(SendProbes(missing, probe), facts);
  }

  // The client window of each shown top-level window, top first. A frame of
  // a reparenting window manager holds its client below it: the first
  // window, level by level, that carries WM_STATE. All frames descend
  // together, one round trip per level.
  std::vector<xcb_window_t> ClientsOfTopLevel(const std::vector<xcb_window_t>& topLevel, FactsMap& facts) {
    std::vector<xcb_window_t> clients;
    std::vector<size_t> framed;  // indexes into clients of frames still searched
    std::vector<std::vector<xcb_window_t>> levels;
    for (xcb_window_t window : topLevel) {
      const WindowFacts& f = facts[window];
      if (!f.shownApplicationWindow) continue;
      clients.push_back(window);
      if (!f.hasWmState && !f.children.empty()) {
        framed.push_back(clients.size() - 1);
        levels.push_back(f.children);
      }
    }
    for (int depth = 0; depth < kMaxFrameDepth && !framed.empty(); ++depth) {
      std::vector<xcb_window_t> all;
      for (const std::vector<xcb_window_t>& level : levels) all.insert(all.end(), level.begin(), level.end());
      ProbeMissing(all, Probe::BelowFrame, facts);
      std::vector<size_t> stillFramed;
      std::vector<std::vector<xcb_window_t>> nextLevels;
      for (size_t i = 0; i < framed.size(); ++i) {
        const auto found = std::find_if(levels[i].begin(), levels[i].end(),
                                        [&](xcb_window_t window) { return facts[window].hasWmState; });
        if (found != levels[i].end()) {
          clients[framed[i]] = *found;
          continue;
        }
        std::vector<xcb_window_t> next;
        for (xcb_window_t window : levels[i]) {
          const std::vector<xcb_window_t>& children = facts[window].children;
          next.insert(next.end(), children.begin(), children.end());
        }
        if (!next.empty()) {
          stillFramed.push_back(framed[i]);
          nextLevels.push_back(std::move(next));
        }
      }
      framed = std::move(stillFramed);
      levels = std::move(nextLevels);
    }
    return clients;
  }

  static xcb_window_t FirstTitlerWindow(const std::vector<xcb_window_t>& windows, const FactsMap& facts) {
    for (xcb_window_t window : windows) {
      const auto it = facts.find(window);
      if (it != facts.end() && it->second.title && IsTitlerWindowTitle(*it->second.title)) return window;
    }
    return XCB_NONE;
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
  // The keyboard map, kept until a MappingNotify says it changed.
  std::vector<xcb_keysym_t> keysyms_;
  size_t keysymsPerKeycode_ = 0;
  bool keymapStale_ = true;
  // The windows the last search went through, asked about again at once
  // in the next one: usually nothing has changed in between.
  std::vector<xcb_window_t> lastWindows_;
  Probe lastProbe_ = Probe::Title;
};

}  // namespace

std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName) {
  return std::make_unique<X11TitlerCue>(std::move(displayName));
}

}  // namespace kv
