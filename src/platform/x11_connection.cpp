/*
 * Feeds a WindowMirror from the X server and sends the key to the window found in it. Events are
 * read, decoded to Event and applied to the mirror in the order they came; a Need goes out as a
 * batch of requests whose replies return as Answers. Open has to succeed before Ask or SendKey,
 * which use the connection, root and atoms it sets up. Both events and answers carry request
 * sequence numbers, by which the mirror can order them against each other. Events past a caller's
 * limit wait in a queue that the next TakeEvents empties first and Close frees.
 */
#include "platform/x11_connection.h"

#include <xcb/xproto.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "text/utf.h"

namespace kv::x11 {
namespace {

// xcb allocates replies, errors and events with malloc and leaves them to the caller, so free has
// to release them, not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
// Empty when the request failed, for instance because the window is gone, so a reply has to be
// tested before it is read.
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Only the first 13 characters of a title decide, each at most four UTF-8
// bytes: 52 bytes, in 32-bit units. Long titles stay off the wire.
constexpr uint32_t kTitleLongs = 13;
// Counted in 32-bit units, one window id each: up to 65536 windows of the stacking list are read.
constexpr uint32_t kMaxStackingLongs = 1u << 16;

// What is selected on every window the cue keeps track of: its title and
// state, its own fate, and its children's.
constexpr uint32_t kTrackedEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
// On the root, the property mask reports a new stacking list, and the substructure mask reports
// top-level windows that are created, destroyed, mapped, reparented or restacked.
constexpr uint32_t kRootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

}  // namespace

// One window's questions between sending and collecting. Unless known is Everything, the
// attributes, wmState and tree cookies are zero and must not be waited for.
struct Connection::PendingWindow {
  WindowId window;
  Known known;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_property_cookie_t wmState;
  xcb_get_property_cookie_t netWmName;
  xcb_get_property_cookie_t wmName;
  xcb_query_tree_cookie_t tree;
  // Sequence numbers of the first and the last question. An event that falls between them may show
  // in some of the answers and not in others.
  uint32_t first;
  uint32_t last;
};

Connection::Connection(std::string displayName) : displayName_(std::move(displayName)) {}

bool Connection::Open() {
  if (connection_ != nullptr) return true;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
  // xcb_connect returns an object even when it fails, so failure shows only in the error state,
  // and the object still has to be disconnected to free it.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  connection_ = connection;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // The screen number is an index into a list that can only be walked: screen 1 takes one step. If
  // the list is shorter than that, rem reaches 0 and opening fails.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0 || !InternAtoms()) {
    // Close also clears connection_, so IsOpen stays false and a later Open starts afresh.
    Close();
    return false;
  }
  root_ = screens.data->root;
  // Selected before anything is asked about the root, so that no change
  // falls between the answer and the first event.
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &kRootEvents);
  return true;
}

bool Connection::InternAtoms() {
  const std::string_view names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "UTF8_STRING", "WM_STATE"};
  // Runs parallel to names: entry i receives the atom of name i, so both lists have to be changed
  // together.
  xcb_atom_t* targets[] = {&atoms_.clientListStacking, &atoms_.netWmName, &atoms_.utf8String, &atoms_.wmState};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  // All requests go out before the first reply is awaited, so the names cost one round trip
  // together.
  for (size_t i = 0; i < std::size(names); ++i) {
    // The 0 is only_if_exists: a name that no client has used yet is created, and still gets an
    // atom to compare against.
    cookies[i] = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(names[i].size()), names[i].data());
  }
  bool ok = true;
  for (size_t i = 0; i < std::size(names); ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
    if (reply) {
      *targets[i] = reply->atom;
    } else {
      // The loop goes on, so that the remaining replies are collected as well.
      ok = false;
    }
  }
  return ok;
}

// Also runs from the destructor and from a failed Open, so it has to cope with a connection that
// is already closed. Held events are freed and not kept: their sequence numbers and window ids
// belong to this connection and would mislead the mirror on the next one.
void Connection::Close() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
  connection_ = nullptr;
  root_ = kNoWindow;
  atoms_ = {};
  for (xcb_generic_event_t* event : held_) std::free(event);
  held_.clear();
}

// ---- Events ----

void Connection::TakeEvents(Reading reading, WindowMirror& mirror, std::optional<uint32_t> before) {
  for (;;) {
    xcb_generic_event_t* event = nullptr;
    // Held events are older than those still in xcb's queue and go first, because the mirror
    // applies changes one by one and depends on their order.
    if (!held_.empty()) {
      event = held_.front();
      held_.pop_front();
    } else {
      event = reading == Reading::Arrived ? xcb_poll_for_event(connection_) : xcb_poll_for_queued_event(connection_);
    }
    // Null means that nothing is waiting or that the connection failed; Broken() tells the two
    // apart.
    if (event == nullptr) return;
    // An event carries the number of the last request the server had handled when sending it. With
    // before = 120, an event stamped 119 is applied; one stamped 120 goes back to the front, which
    // keeps the order, and ends the call.
    if (before && !SequenceBefore(event->full_sequence, *before)) {
      held_.push_front(event);
      return;
    }
    // Decode copies the fields it needs, so the event can be freed whether or not the mirror had a
    // use for it.
    if (const std::optional<Event> decoded = Decode(event)) mirror.Apply(*decoded);
    std::free(event);
  }
}

// Errors of the unchecked requests (a window that vanished before its
// events were selected) and events the picture has no use for decode to
// nothing.
std::optional<Event> Connection::Decode(const xcb_generic_event_t* event) const {
  Event out;
  out.sequence = event->full_sequence;
  // The top bit only marks an event that a client sent; left in, it would keep the event from
  // matching its case. Errors have type 0 and end in the default.
  switch (event->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
      out.kind = Event::Kind::Created;
      out.window = e->window;
      out.parent = e->parent;
      return out;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      out.kind = Event::Kind::Destroyed;
      out.window = e->window;
      return out;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      out.kind = Event::Kind::Reparented;
      out.window = e->window;
      out.parent = e->parent;
      out.overrideRedirect = e->override_redirect != 0;
      return out;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      out.kind = Event::Kind::Configured;
      out.window = e->window;
      // The protocol's field names the sibling directly below this window, and is none when the
      // window lies at the bottom.
      out.above = e->above_sibling;
      return out;
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
      out.kind = Event::Kind::Circulated;
      out.window = e->window;
      // The place is either top or bottom, so false means below all siblings.
      out.onTop = e->place == XCB_PLACE_ON_TOP;
      return out;
    }
    case XCB_MAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      out.kind = Event::Kind::Mapped;
      out.window = e->window;
      out.overrideRedirect = e->override_redirect != 0;
      return out;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
      out.kind = Event::Kind::Unmapped;
      out.window = e->window;
      return out;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      out.window = e->window;
      // A property event names the atom but not the value, so it can only mark something as
      // outdated. The window is not checked here: the mirror accepts a stacking change from the
      // root alone.
      if (e->atom == atoms_.clientListStacking) {
        out.kind = Event::Kind::StackingChanged;
      } else if (e->atom == XCB_ATOM_WM_NAME || e->atom == atoms_.netWmName || e->atom == atoms_.wmState) {
        out.kind = Event::Kind::TitleOrStateChanged;
      } else {
        return std::nullopt;
      }
      return out;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
      // Changes of the modifier or pointer mapping do not move a keysym to another keycode.
      if (e->request != XCB_MAPPING_KEYBOARD) return std::nullopt;
      out.kind = Event::Kind::KeyboardChanged;
      return out;
    }
    default:
      return std::nullopt;
  }
}

// ---- Questions ----

Answers Connection::Ask(const Need& need, bool keyboard) {
  // All requests are sent first and the replies collected afterwards, so the batch costs about one
  // round trip however many windows it covers. Waiting for each reply before the next request
  // would cost one per question.
  std::optional<xcb_get_keyboard_mapping_cookie_t> keymap;
  const xcb_setup_t* setup = keyboard ? xcb_get_setup(connection_) : nullptr;
  if (keyboard) {
    // Both ends of the keycode range count, hence the + 1: 8 to 255 makes 248 keycodes.
    keymap = xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                                      static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1));
  }
  std::optional<xcb_get_property_cookie_t> stacking;
  if (need.stacking) {
    stacking = xcb_get_property(connection_, 0, root_, atoms_.clientListStacking, XCB_ATOM_WINDOW, 0,
                                kMaxStackingLongs);
  }
  std::optional<xcb_query_tree_cookie_t> rootTree;
  // The root's events were selected in Open, so unlike the windows below it needs no selection
  // here.
  if (need.rootTree) rootTree = xcb_query_tree(connection_, root_);
  std::vector<PendingWindow> pending;
  pending.reserve(need.windows.size());
  for (const auto& [window, known] : need.windows) pending.push_back(SendWindowQuestions(window, known));

  Answers answers;
  if (keymap) {
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection_, *keymap, nullptr));
    KeyboardAnswer& out = answers.keyboard.emplace();
    out.sequence = keymap->sequence;
    out.firstKeycode = setup->min_keycode;
    // Without a usable reply the keysyms are not filled in. The mirror takes zero keysyms per
    // keycode to mean that the map is still stale, and has it asked for again.
    if (mapping && mapping->keysyms_per_keycode != 0) {
      const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
      out.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
      out.keysymsPerKeycode = mapping->keysyms_per_keycode;
    }
  }
  if (stacking) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, *stacking, nullptr));
    StackingAnswer& out = answers.stacking.emplace();
    out.sequence = stacking->sequence;
    // If the property is missing or has another type, windows stays unset although the answer is
    // present. That tells the mirror that there is no stacking list, and it searches the root's
    // children instead; an empty list would mean that there are no clients.
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
      const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
      // The length is in bytes: 12 bytes hold 3 window ids.
      const auto count = static_cast<size_t>(xcb_get_property_value_length(reply.get())) / sizeof(xcb_window_t);
      out.windows.emplace(first, first + count);
    }
  }
  if (rootTree) {
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection_, *rootTree, nullptr));
    TreeAnswer& out = answers.rootTree.emplace();
    out.sequence = rootTree->sequence;
    if (reply) {
      const xcb_window_t* first = xcb_query_tree_children(reply.get());
      out.children.assign(first, first + xcb_query_tree_children_length(reply.get()));
    }
  }
  answers.windows.reserve(pending.size());
  for (const PendingWindow& p : pending) answers.windows.push_back(CollectWindowAnswers(p));
  return answers;
}

// Sends without waiting; Ask passes the result to CollectWindowAnswers once the whole batch is
// out. Known::Title asks for the two name properties only, Known::Everything also for attributes,
// WM_STATE and children.
Connection::PendingWindow Connection::SendWindowQuestions(WindowId window, Known known) {
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &kTrackedEvents);
  PendingWindow p{window, known, {}, {}, {}, {}, {}, 0, 0};
  if (known == Known::Everything) {
    p.attributes = xcb_get_window_attributes(connection_, window);
    // Length 0 fetches no data: the reply's type alone tells whether the property exists.
    p.wmState = xcb_get_property(connection_, 0, window, atoms_.wmState, XCB_ATOM_ANY, 0, 0);
  }
  p.netWmName = xcb_get_property(connection_, 0, window, atoms_.netWmName, XCB_ATOM_ANY, 0, kTitleLongs);
  p.wmName = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kTitleLongs);
  if (known == Known::Everything) p.tree = xcb_query_tree(connection_, window);
  // The range covers the questions but not the event selection before them. Five questions
  // numbered 40 to 44 give first 40 and last 44; the two of Known::Title would give 40 and 41.
  p.first = known == Known::Everything ? p.attributes.sequence : p.netWmName.sequence;
  p.last = known == Known::Everything ? p.tree.sequence : p.wmName.sequence;
  return p;
}

// Waits for the replies in the order of sending. If the window has vanished they fail, and the
// answer reads as unmapped, without WM_STATE, title or children, so that it matches nothing.
WindowAnswer Connection::CollectWindowAnswers(const PendingWindow& p) {
  WindowAnswer answer;
  answer.window = p.window;
  answer.known = p.known;
  answer.first = p.first;
  answer.last = p.last;
  if (p.known == Known::Everything) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, p.attributes, nullptr));
    // A window that is mapped below an unmapped parent is "unviewable" and counts as mapped, in
    // line with the map events, which do not look at the parents either.
    answer.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    answer.inputOutput = attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    answer.overrideRedirect = attributes && attributes->override_redirect != 0;
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection_, p.wmState, nullptr));
    answer.hasWmState = state && state->type != XCB_NONE;
  }
  Reply<xcb_get_property_reply_t> netWmName(xcb_get_property_reply(connection_, p.netWmName, nullptr));
  Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(connection_, p.wmName, nullptr));
  // An existing _NET_WM_NAME wins even if ReadTitle then finds no text in it; WM_NAME counts only
  // when the other is absent.
  const bool hasNetWmName = netWmName && netWmName->type != XCB_NONE;
  answer.title = ReadTitle(hasNetWmName ? netWmName.get() : wmName.get());
  if (p.known == Known::Everything) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, p.tree, nullptr));
    if (tree) {
      const xcb_window_t* first = xcb_query_tree_children(tree.get());
      answer.children.assign(first, first + xcb_query_tree_children_length(tree.get()));
    }
  }
  return answer;
}

// UTF8_STRING as UTF-8; STRING is Latin-1, and COMPOUND_TEXT reads the same
// for the ASCII name the titling program is recognised by.
std::optional<std::u16string> Connection::ReadTitle(const xcb_get_property_reply_t* property) const {
  // No title is kept apart from an empty one: a null property, from a failed request, gives
  // nullopt, while a text of length 0 gives an empty string.
  if (property == nullptr || property->type == XCB_NONE || property->format != 8) return std::nullopt;
  const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(property)),
                               static_cast<size_t>(xcb_get_property_value_length(property)));
  std::u16string title;
  if (property->type == atoms_.utf8String) {
    AppendUtf8AsUtf16(bytes, title);
  } else {
    // Latin-1 bytes equal the first 256 code points. The step through unsigned char matters where
    // char is signed: 0xE9 would otherwise become 0xFFE9.
    for (char c : bytes) title.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return title;
}

// ---- The key ----

std::optional<Connection::KeySent> Connection::SendKey(WindowId window, Keycode keycode) {
  // Zeroed first, so that the key is sent with no modifier held and at position 0, 0.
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
  // xcb has copied the event by the time the call returns, so the same struct can serve for the
  // release.
  event.response_type = XCB_KEY_RELEASE;
  const xcb_void_cookie_t release = xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_KEY_RELEASE,
                                                           reinterpret_cast<const char*>(&event));
  // Both checks are made whatever the first one says, since xcb keeps the outcome of a checked
  // request until it is asked for. When they return, events from before the press have been read
  // into xcb's queue, and the caller takes them up to press.sequence.
  Reply<xcb_generic_error_t> pressError(xcb_request_check(connection_, press));
  Reply<xcb_generic_error_t> releaseError(xcb_request_check(connection_, release));
  // On a broken connection the checks can return null as well, which would look like a delivered
  // key.
  if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
  return KeySent{press.sequence, pressError != nullptr || releaseError != nullptr};
}

}  // namespace kv::x11
