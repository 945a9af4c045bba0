#include "platform/x11_titler_cue.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
// Batches of questions one search may ask: the root, the top-level windows,
// one per frame level, and a few more for windows that change meanwhile.
constexpr int kMaxRounds = kMaxFrameDepth + 4;
// Sends of one cue: the first, and again when the display turns out to
// have changed just before the key arrived.
constexpr int kMaxSends = 3;

// What is selected on every window the cue keeps track of: its title and
// state, its own fate, and its children's.
constexpr uint32_t kTrackedEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr uint32_t kRootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

// The key of a WM_HOTKEY lParam (virtual key in the high word) as a keysym.
std::optional<xcb_keysym_t> KeysymOfHotKey(uint32_t hotKeyLParam) {
  const uint32_t virtualKey = hotKeyLParam >> 16;
  if (virtualKey < kVkF1 || virtualKey > kVkF24) return std::nullopt;
  return kXkF1 + (virtualKey - kVkF1);
}

// Sequence numbers wrap; the server is never 2^31 requests ahead of us.
bool SequenceBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// How much the picture knows of a window: nothing, its title (enough for a
// window of a stacking list), or also its state and children.
enum class Known { Nothing, Title, Everything };

struct Node {
  xcb_window_t parent = XCB_NONE;  // as far as the picture knows
  Known known = Known::Nothing;
  // The replies that made this knowledge answered requests first..last: an
  // event from before first is in them, one from after last is not.
  uint32_t first = 0;
  uint32_t last = 0;
  bool mapped = false;
  bool inputOutput = false;
  bool overrideRedirect = false;
  bool hasWmState = false;
  std::optional<std::u16string> title;
  std::vector<xcb_window_t> children;  // bottom first; with Known::Everything
};

// Where an event stands against what a node's replies already say.
enum class Against { Reflected, Straddles, Newer };

struct Need {
  bool stacking = false;
  bool rootTree = false;
  std::vector<std::pair<xcb_window_t, Known>> windows;
  bool Empty() const { return !stacking && !rootTree && windows.empty(); }
};

class X11TitlerCue final : public TitlerCue {
 public:
  X11TitlerCue(std::string displayName, std::function<void()> beforeKey)
      : displayName_(std::move(displayName)), beforeKey_(std::move(beforeKey)) {}
  ~X11TitlerCue() override { Disconnect(); }
  X11TitlerCue(const X11TitlerCue&) = delete;
  X11TitlerCue& operator=(const X11TitlerCue&) = delete;

  // The picture of the display is kept up to date from events, so in the
  // steady state the search asks the server nothing and the cue costs the
  // one round trip of the checked key. Every event the server sent before
  // it processed the key is queued once that check returns: if one of them
  // changed the answer (or the window was gone), the search runs again and
  // the key is sent again.
  void Post(uint32_t hotKeyLParam) override {
    const std::optional<xcb_keysym_t> keysym = KeysymOfHotKey(hotKeyLParam);
    if (!keysym || !EnsureConnected()) return;
    TakeEvents(xcb_poll_for_event);
    std::optional<std::pair<xcb_window_t, xcb_keycode_t>> sent;
    for (int send = 0; send < kMaxSends && connection_ != nullptr; ++send) {
      const std::optional<xcb_window_t> target = FindTarget();
      if (!target || *target == XCB_NONE) break;
      const std::optional<xcb_keycode_t> keycode = KeycodeOf(*keysym);
      if (!keycode) break;
      if (sent && sent->first == *target && sent->second == *keycode) break;
      if (beforeKey_) beforeKey_();
      const uint64_t version = version_;
      const std::optional<uint32_t> press = SendKey(*target, *keycode);
      if (!press) break;
      sent = {*target, *keycode};
      TakeEvents(xcb_poll_for_queued_event, *press);
      if (errorOnKey_) {
        // The window went away before the key reached it: start over from
        // what the server says now.
        Forget();
      } else if (version_ == version) {
        break;
      }
    }
    if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) Disconnect();
    Prune();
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
    Known known;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_query_tree_cookie_t tree;
    uint32_t first;
    uint32_t last;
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
    // Selected before anything is asked about the root, so that no change
    // falls between the answer and the first event.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &kRootEvents);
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
    keysymsPerKeycode_ = 0;
    keymapStale_ = true;
    for (xcb_generic_event_t* event : held_) std::free(event);
    held_.clear();
    Forget();
  }

  // Drops the whole picture; the next search asks the server again.
  void Forget() {
    nodes_.clear();
    stackingKnown_ = false;
    stacking_.reset();
    ++version_;
  }

  // ---- The search over the picture ----

  Node& NodeOf(xcb_window_t window) { return nodes_[window]; }

  const Node* Lookup(xcb_window_t window) const {
    const auto it = nodes_.find(window);
    return it == nodes_.end() ? nullptr : &it->second;
  }

  bool IsTitler(const Node& node) const { return node.title && IsTitlerWindowTitle(*node.title); }

  // The first matching window, top of the stacking order first, from the
  // picture alone; nullopt when the picture lacks something the answer
  // depends on, which need then lists.
  std::optional<xcb_window_t> Search(Need& need) {
    const Node& root = NodeOf(root_);
    if (!stackingKnown_) need.stacking = true;
    if (root.known != Known::Everything && (!stackingKnown_ || !stacking_)) need.rootTree = true;
    if (need.stacking || need.rootTree) return std::nullopt;

    if (stacking_) {
      // The window manager lists its clients bottom to top.
      for (auto it = stacking_->rbegin(); it != stacking_->rend(); ++it) {
        const Node& node = NodeOf(*it);
        if (node.known == Known::Nothing) {
          need.windows.emplace_back(*it, Known::Title);
        } else if (IsTitler(node)) {
          return need.Empty() ? std::optional<xcb_window_t>(*it) : std::nullopt;
        }
      }
      return need.Empty() ? std::optional<xcb_window_t>(XCB_NONE) : std::nullopt;
    }

    // Without such a window manager: the root's children, top first.
    const std::vector<xcb_window_t> topLevel = root.children;
    for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it) {
      const Node& node = NodeOf(*it);
      if (node.known != Known::Everything) {
        need.windows.emplace_back(*it, Known::Everything);
        continue;
      }
      if (!node.mapped || !node.inputOutput || node.overrideRedirect) continue;
      const std::optional<xcb_window_t> client = ClientOf(*it, need);
      if (client && IsTitler(NodeOf(*client))) {
        return need.Empty() ? client : std::nullopt;
      }
    }
    return need.Empty() ? std::optional<xcb_window_t>(XCB_NONE) : std::nullopt;
  }

  // The client window of a shown top-level window. A frame of a reparenting
  // window manager holds its client below it: the first window, level by
  // level, that carries WM_STATE. Without one the frame stands for itself.
  std::optional<xcb_window_t> ClientOf(xcb_window_t topLevel, Need& need) {
    const Node& top = NodeOf(topLevel);
    if (top.hasWmState || top.children.empty()) return topLevel;
    std::vector<xcb_window_t> level = top.children;
    for (int depth = 0; depth < kMaxFrameDepth && !level.empty(); ++depth) {
      bool complete = true;
      for (xcb_window_t window : level) {
        if (NodeOf(window).known != Known::Everything) {
          need.windows.emplace_back(window, Known::Everything);
          complete = false;
        }
      }
      if (!complete) return std::nullopt;
      for (xcb_window_t window : level) {
        if (NodeOf(window).hasWmState) return window;
      }
      std::vector<xcb_window_t> next;
      for (xcb_window_t window : level) {
        const std::vector<xcb_window_t>& children = NodeOf(window).children;
        next.insert(next.end(), children.begin(), children.end());
      }
      level = std::move(next);
    }
    return topLevel;
  }

  // Searches the picture, asking the server in one batch for whatever the
  // answer still depends on, as often as that takes. XCB_NONE: no window
  // matches; nullopt: the display kept changing or went away.
  std::optional<xcb_window_t> FindTarget() {
    for (int round = 0; round < kMaxRounds && connection_ != nullptr; ++round) {
      Need need;
      const std::optional<xcb_window_t> target = Search(need);
      if (target && !keymapStale_) return target;
      Ask(need);
      if (xcb_connection_has_error(connection_) != 0) {
        Disconnect();
        return std::nullopt;
      }
      // Events the server sent before its answers are queued by now.
      TakeEvents(xcb_poll_for_queued_event);
    }
    return std::nullopt;
  }

  void Ask(const Need& need) {
    std::optional<xcb_get_keyboard_mapping_cookie_t> keymap;
    if (keymapStale_) {
      const xcb_setup_t* setup = xcb_get_setup(connection_);
      keymap = xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                                        static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1));
    }
    std::optional<xcb_get_property_cookie_t> stacking;
    if (need.stacking) {
      stacking = xcb_get_property(connection_, 0, root_, atoms_.clientListStacking, XCB_ATOM_WINDOW, 0,
                                  kMaxStackingLongs);
    }
    std::optional<xcb_query_tree_cookie_t> rootTree;
    if (need.rootTree) rootTree = xcb_query_tree(connection_, root_);
    std::vector<PendingProbe> pending;
    pending.reserve(need.windows.size());
    for (const auto& [window, known] : need.windows) pending.push_back(SendProbe(window, known));

    if (keymap) ReadKeymap(*keymap);
    if (stacking) {
      Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, *stacking, nullptr));
      stackingKnown_ = true;
      stackingSequence_ = stacking->sequence;
      stacking_.reset();
      if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
        const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        const auto count = static_cast<size_t>(xcb_get_property_value_length(reply.get())) / sizeof(xcb_window_t);
        stacking_.emplace(first, first + count);
      }
    }
    if (rootTree) {
      Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection_, *rootTree, nullptr));
      Node& root = NodeOf(root_);
      root.known = Known::Everything;
      root.mapped = true;
      root.first = root.last = rootTree->sequence;
      SetChildren(root_, reply.get());
    }
    for (const PendingProbe& p : pending) CollectProbe(p);
    ++version_;
  }

  // Events are selected before the questions, so that every change after
  // the answers is reported.
  PendingProbe SendProbe(xcb_window_t window, Known known) {
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &kTrackedEvents);
    PendingProbe p{window, known, {}, {}, {}, {}, {}, 0, 0};
    if (known == Known::Everything) {
      p.attributes = xcb_get_window_attributes(connection_, window);
      p.wmState = xcb_get_property(connection_, 0, window, atoms_.wmState, XCB_ATOM_ANY, 0, 0);
    }
    p.netWmName = xcb_get_property(connection_, 0, window, atoms_.netWmName, XCB_ATOM_ANY, 0, kTitleLongs);
    p.wmName = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kTitleLongs);
    if (known == Known::Everything) p.tree = xcb_query_tree(connection_, window);
    p.first = known == Known::Everything ? p.attributes.sequence : p.netWmName.sequence;
    p.last = known == Known::Everything ? p.tree.sequence : p.wmName.sequence;
    return p;
  }

  // A window that vanished meanwhile has no answers: it is known as not
  // shown, untitled and childless until its DestroyNotify removes it.
  void CollectProbe(const PendingProbe& p) {
    Node& node = NodeOf(p.window);
    node.known = p.known;
    node.first = p.first;
    node.last = p.last;
    if (p.known == Known::Everything) {
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(connection_, p.attributes, nullptr));
      node.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
      node.inputOutput = attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
      node.overrideRedirect = attributes && attributes->override_redirect != 0;
      Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection_, p.wmState, nullptr));
      node.hasWmState = state && state->type != XCB_NONE;
    }
    Reply<xcb_get_property_reply_t> netWmName(xcb_get_property_reply(connection_, p.netWmName, nullptr));
    Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(connection_, p.wmName, nullptr));
    const bool hasNetWmName = netWmName && netWmName->type != XCB_NONE;
    std::u16string title;
    if (ReadTitle(hasNetWmName ? netWmName.get() : wmName.get(), title)) {
      node.title = std::move(title);
    } else {
      node.title.reset();
    }
    if (p.known == Known::Everything) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, p.tree, nullptr));
      SetChildren(p.window, tree.get());
    }
  }

  void SetChildren(xcb_window_t parent, const xcb_query_tree_reply_t* tree) {
    std::vector<xcb_window_t> children;
    if (tree != nullptr) {
      const xcb_window_t* first = xcb_query_tree_children(tree);
      children.assign(first, first + xcb_query_tree_children_length(tree));
    }
    for (xcb_window_t old : NodeOf(parent).children) {
      Node& node = NodeOf(old);
      if (node.parent == parent) node.parent = XCB_NONE;
    }
    for (xcb_window_t child : children) {
      Node& node = NodeOf(child);
      // A list that still holds the child is older than this answer.
      if (node.parent != XCB_NONE && node.parent != parent) Erase(NodeOf(node.parent).children, child);
      node.parent = parent;
    }
    NodeOf(parent).children = std::move(children);
  }

  // ---- Keeping the picture up to date ----

  // Applies every queued event (with next = xcb_poll_for_event, also what
  // has arrived since). With before, stops at the first event the server
  // sent after processing that request and keeps the rest for later.
  void TakeEvents(xcb_generic_event_t* (*next)(xcb_connection_t*), std::optional<uint32_t> before = {}) {
    for (;;) {
      xcb_generic_event_t* event = nullptr;
      if (!held_.empty()) {
        event = held_.front();
        held_.pop_front();
      } else {
        event = next(connection_);
      }
      if (event == nullptr) return;
      if (before && !SequenceBefore(event->full_sequence, *before)) {
        held_.push_front(event);
        return;
      }
      Apply(event);
      std::free(event);
    }
  }

  Against Compare(const Node& node, uint32_t sequence) const {
    if (!SequenceBefore(sequence, node.last)) return Against::Newer;
    if (SequenceBefore(sequence, node.first)) return Against::Reflected;
    return Against::Straddles;
  }

  // The node of a window as far as an event may still change it: nullptr
  // when the picture knows too little of it or its answers already show
  // the event; an event that fell among its questions makes it unknown.
  Node* Editable(xcb_window_t window, uint32_t sequence, Known atLeast) {
    const auto it = nodes_.find(window);
    if (it == nodes_.end() || it->second.known < atLeast) return nullptr;
    switch (Compare(it->second, sequence)) {
      case Against::Reflected:
        return nullptr;
      case Against::Straddles:
        Invalidate(it->second);
        return nullptr;
      case Against::Newer:
        return &it->second;
    }
    return nullptr;
  }
  // A node whose list of children an event changes.
  Node* ListToEdit(xcb_window_t parent, uint32_t sequence) { return Editable(parent, sequence, Known::Everything); }
  // A node whose own state an event changes.
  Node* NodeToEdit(xcb_window_t window, uint32_t sequence) { return Editable(window, sequence, Known::Title); }

  void Invalidate(Node& node) {
    node.known = Known::Nothing;
    ++version_;
  }

  static bool Erase(std::vector<xcb_window_t>& list, xcb_window_t window) {
    const auto it = std::find(list.begin(), list.end(), window);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  }

  void Apply(const xcb_generic_event_t* event) {
    const uint32_t sequence = event->full_sequence;
    switch (event->response_type & 0x7F) {
      case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        // A new window goes on top of its siblings.
        if (Node* parent = ListToEdit(e->parent, sequence)) {
          Erase(parent->children, e->window);
          parent->children.push_back(e->window);
          nodes_[e->window] = Node{};
          nodes_[e->window].parent = e->parent;
          ++version_;
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        const auto it = nodes_.find(e->window);
        if (it == nodes_.end()) break;
        if (Node* parent = ListToEdit(it->second.parent, sequence)) {
          if (Erase(parent->children, e->window)) ++version_;
        }
        if (Node* node = NodeToEdit(e->window, sequence)) {
          // Kept as a window that matches nothing: a stacking list may name
          // it until the window manager has caught up.
          node->mapped = false;
          node->hasWmState = false;
          node->title.reset();
          node->children.clear();
          ++version_;
        }
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        const auto it = nodes_.find(e->window);
        if (it != nodes_.end() && it->second.parent != e->parent) {
          if (Node* old = ListToEdit(it->second.parent, sequence)) {
            if (Erase(old->children, e->window)) ++version_;
          }
        }
        // Reparented windows go on top of their new siblings.
        if (Node* parent = ListToEdit(e->parent, sequence)) {
          if (parent->children.empty() || parent->children.back() != e->window) {
            Erase(parent->children, e->window);
            parent->children.push_back(e->window);
            ++version_;
          }
          NodeOf(e->window).parent = e->parent;
        } else if (it != nodes_.end()) {
          it->second.parent = e->parent;
        }
        if (Node* own = NodeToEdit(e->window, sequence)) own->overrideRedirect = e->override_redirect != 0;
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        const Node* node = Lookup(e->window);
        if (node == nullptr) break;
        if (Node* parent = ListToEdit(node->parent, sequence)) Restack(*parent, e->window, e->above_sibling);
        break;
      }
      case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        const Node* node = Lookup(e->window);
        if (node == nullptr) break;
        if (Node* parent = ListToEdit(node->parent, sequence)) {
          if (!Erase(parent->children, e->window)) {
            Invalidate(*parent);
          } else if (e->place == XCB_PLACE_ON_TOP) {
            parent->children.push_back(e->window);
          } else {
            parent->children.insert(parent->children.begin(), e->window);
          }
          ++version_;
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (Node* node = NodeToEdit(e->window, sequence)) {
          node->mapped = true;
          node->overrideRedirect = e->override_redirect != 0;
          ++version_;
        }
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (Node* node = NodeToEdit(e->window, sequence)) {
          node->mapped = false;
          ++version_;
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == root_ && e->atom == atoms_.clientListStacking) {
          if (stackingKnown_ && !SequenceBefore(sequence, stackingSequence_)) {
            stackingKnown_ = false;
            ++version_;
          }
        } else if (e->atom == XCB_ATOM_WM_NAME || e->atom == atoms_.netWmName || e->atom == atoms_.wmState) {
          // The event does not carry the new value: ask again.
          if (Node* node = NodeToEdit(e->window, sequence)) Invalidate(*node);
        }
        break;
      }
      case XCB_MAPPING_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (e->request == XCB_MAPPING_KEYBOARD && !keymapStale_ && !SequenceBefore(sequence, keymapSequence_)) {
          keymapStale_ = true;
          ++version_;
        }
        break;
      }
      default:
        // Errors of the unchecked requests (a window that vanished before
        // its events were selected) and moves that keep the order.
        break;
    }
  }

  // ConfigureNotify: the window now lies directly above the sibling, or at
  // the bottom. A sibling the list does not hold means the list is wrong.
  void Restack(Node& parent, xcb_window_t window, xcb_window_t above) {
    std::vector<xcb_window_t>& list = parent.children;
    const auto it = std::find(list.begin(), list.end(), window);
    if (it == list.end()) {
      Invalidate(parent);
      return;
    }
    const size_t from = static_cast<size_t>(it - list.begin());
    size_t to = 0;
    if (above != XCB_NONE) {
      const auto sibling = std::find(list.begin(), list.end(), above);
      if (sibling == list.end()) {
        Invalidate(parent);
        return;
      }
      to = static_cast<size_t>(sibling - list.begin()) + 1;
    }
    if (to == from) return;  // already there: a move or a resize
    list.erase(it);
    if (to > from) --to;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), window);
    ++version_;
  }

  // Windows that left the picture (destroyed, or moved where the search
  // never looks) are dropped once they outnumber the rest.
  void Prune() {
    if (nodes_.size() < 256) return;
    std::unordered_set<xcb_window_t> keep;
    std::vector<xcb_window_t> todo{root_};
    while (!todo.empty()) {
      const xcb_window_t window = todo.back();
      todo.pop_back();
      if (!keep.insert(window).second) continue;
      if (const Node* node = Lookup(window)) todo.insert(todo.end(), node->children.begin(), node->children.end());
    }
    if (stacking_) keep.insert(stacking_->begin(), stacking_->end());
    if (nodes_.size() < 2 * keep.size() + 256) return;
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      it = keep.count(it->first) != 0 ? std::next(it) : nodes_.erase(it);
    }
  }

  // ---- The key ----

  void ReadKeymap(xcb_get_keyboard_mapping_cookie_t cookie) {
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection_, cookie, nullptr));
    keysyms_.clear();
    keysymsPerKeycode_ = 0;
    keymapSequence_ = cookie.sequence;
    keymapStale_ = !mapping || mapping->keysyms_per_keycode == 0;
    if (keymapStale_) return;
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

  // Sends press and release and waits for both to be processed: the one
  // round trip of a cue. Returns the press's sequence number; errorOnKey_
  // tells whether the server refused either.
  std::optional<uint32_t> SendKey(xcb_window_t window, xcb_keycode_t keycode) {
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
    Reply<xcb_generic_error_t> pressError(xcb_request_check(connection_, press));
    Reply<xcb_generic_error_t> releaseError(xcb_request_check(connection_, release));
    if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
    errorOnKey_ = pressError != nullptr || releaseError != nullptr;
    return press.sequence;
  }

  std::string displayName_;
  std::function<void()> beforeKey_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  Atoms atoms_;
  // The keyboard map, kept until a MappingNotify says it changed.
  std::vector<xcb_keysym_t> keysyms_;
  size_t keysymsPerKeycode_ = 0;
  bool keymapStale_ = true;
  uint32_t keymapSequence_ = 0;
  // The picture: every window the search looks at, the root's included.
  std::unordered_map<xcb_window_t, Node> nodes_;
  bool stackingKnown_ = false;
  uint32_t stackingSequence_ = 0;
  std::optional<std::vector<xcb_window_t>> stacking_;  // bottom first; none without a window manager's list
  // Events that came after a key, applied at the next look at the queue.
  std::deque<xcb_generic_event_t*> held_;
  // Counts changes to the picture: a key sent on an outdated one is sent again.
  uint64_t version_ = 0;
  bool errorOnKey_ = false;
};

}  // namespace

std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName) {
  return std::make_unique<X11TitlerCue>(std::move(displayName), nullptr);
}

std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName, std::function<void()> beforeKey) {
  return std::make_unique<X11TitlerCue>(std::move(displayName), std::move(beforeKey));
}

}  // namespace kv
