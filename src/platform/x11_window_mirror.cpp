/*
 * Holds a picture of the display's windows, their stacking and the keyboard map, and finds in it
 * the titling program's window and the keycode for a keysym. Search lists what it still lacks in a
 * Need; the caller has that answered, applies the Answers and the events that came with them, and
 * searches again until there is a result. Nodes remember the sequence numbers of the questions
 * that filled them, so an event can be told to be newer, already shown or undecidable, and in the
 * last case the node is asked about again. A version counter lets the caller notice changes after
 * a search.
 */
#include "platform/x11_window_mirror.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "platform/titler_cue.h"

namespace kv::x11 {
namespace {

// The result tells the caller whether the list changed, and with it whether version_ has to go up.
bool Erase(std::vector<WindowId>& list, WindowId window) {
  const auto it = std::find(list.begin(), list.end(), window);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// For a new connection or none: the keyboard map goes too, because it and its sequence number
// belong to the old server connection.
void WindowMirror::Reset(WindowId root) {
  root_ = root;
  keysyms_.clear();
  keysymsPerKeycode_ = 0;
  firstKeycode_ = 0;
  keyboardStale_ = true;
  Forget();
}

// Drops the windows but keeps the root and the keyboard map, so the next Search starts with the
// stacking list again. version_ is raised and not zeroed, so that a version saved earlier does not
// match by accident.
void WindowMirror::Forget() {
  nodes_.clear();
  stackingKnown_ = false;
  stacking_.reset();
  ++version_;
}

// ---- The search ----

const WindowMirror::Node* WindowMirror::Lookup(WindowId window) const {
  const auto it = nodes_.find(window);
  return it == nodes_.end() ? nullptr : &it->second;
}

bool WindowMirror::IsTitler(const Node& node) { return node.title && IsTitlerWindowTitle(*node.title); }

// Expects an empty need. Returns the topmost titler window, kNoWindow when it is certain that none
// matches, or nullopt with need filled while the answer is still open.
std::optional<WindowId> WindowMirror::Search(Need& need) {
  const Node& root = NodeOf(root_);
  if (!stackingKnown_) need.stacking = true;
  // The tree matters only without a stacking list. While it is unknown whether there is one, both
  // are asked for together, which saves a round when there is none.
  if (root.known != Known::Everything && (!stackingKnown_ || !stacking_)) need.rootTree = true;
  if (need.stacking || need.rootTree) return std::nullopt;

  if (stacking_) {
    // The window manager lists its clients bottom to top.
    for (auto it = stacking_->rbegin(); it != stacking_->rend(); ++it) {
      const Node& node = NodeOf(*it);
      if (node.known == Known::Nothing) {
        // The walk goes on past an unknown window, so that one batch covers all those above the
        // first known match. The title is enough here, because the list names the clients
        // themselves and not their frames.
        need.windows.emplace_back(*it, Known::Title);
      } else if (IsTitler(node)) {
        // A match counts only when everything above it is known. With A unknown above a titler B,
        // the result is nullopt and A is asked about first, since A would win if it were a titler
        // too.
        return need.Empty() ? std::optional<WindowId>(*it) : std::nullopt;
      }
    }
    return need.Empty() ? std::optional<WindowId>(kNoWindow) : std::nullopt;
  }

  // Without such a window manager: the root's children, top first.
  const std::vector<WindowId> topLevel = root.children;
  for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it) {
    const Node& node = NodeOf(*it);
    if (node.known != Known::Everything) {
      need.windows.emplace_back(*it, Known::Everything);
      continue;
    }
    // Input-only windows show nothing, and override-redirect ones, such as menus, bypass the
    // window manager; neither is searched for a client.
    if (!node.mapped || !node.inputOutput || node.overrideRedirect) continue;
    // When ClientOf returns nullopt it has added its questions to need, so a match further down is
    // held back as well.
    const std::optional<WindowId> client = ClientOf(*it, need);
    if (client && IsTitler(NodeOf(*client))) {
      return need.Empty() ? client : std::nullopt;
    }
  }
  return need.Empty() ? std::optional<WindowId>(kNoWindow) : std::nullopt;
}

// The client window of a shown top-level window. A frame of a reparenting
// window manager holds its client below it: the first window, level by
// level, that carries WM_STATE. Without one the frame stands for itself.
std::optional<WindowId> WindowMirror::ClientOf(WindowId topLevel, Need& need) {
  const Node& top = NodeOf(topLevel);
  // WM_STATE on the window itself means that there is no frame around it; without children there
  // is nothing to look into.
  if (top.hasWmState || top.children.empty()) return topLevel;
  std::vector<WindowId> level = top.children;
  for (int depth = 0; depth < kMaxFrameDepth && !level.empty(); ++depth) {
    bool complete = true;
    for (WindowId window : level) {
      if (NodeOf(window).known != Known::Everything) {
        need.windows.emplace_back(window, Known::Everything);
        complete = false;
      }
    }
    // The whole level has to be known before it is searched, or a later window could be chosen
    // over an earlier one that is not known yet. Its unknown windows are asked for in one batch.
    if (!complete) return std::nullopt;
    for (WindowId window : level) {
      if (NodeOf(window).hasWmState) return window;
    }
    std::vector<WindowId> next;
    for (WindowId window : level) {
      const std::vector<WindowId>& children = NodeOf(window).children;
      next.insert(next.end(), children.begin(), children.end());
    }
    level = std::move(next);
  }
  return topLevel;
}

// Finds a keycode in two passes over the table, which holds keysymsPerKeycode_ entries for each
// keycode. The first pass looks only at the first column, the keysym without modifiers, because
// the key is sent without any; the second takes whatever column has it.
std::optional<Keycode> WindowMirror::KeycodeOf(Keysym keysym) const {
  if (keysymsPerKeycode_ == 0) return std::nullopt;
  const size_t perKeycode = keysymsPerKeycode_;
  for (size_t i = 0; i < keysyms_.size(); i += perKeycode) {
    if (keysyms_[i] == keysym) return static_cast<Keycode>(firstKeycode_ + i / perKeycode);
  }
  for (size_t i = 0; i < keysyms_.size(); ++i) {
    // With first keycode 8 and 7 keysyms per keycode, index 413 gives 8 + 413 / 7 = 67.
    if (keysyms_[i] == keysym) return static_cast<Keycode>(firstKeycode_ + i / perKeycode);
  }
  return std::nullopt;
}

// ---- The server's answers ----

void WindowMirror::Apply(const Answers& answers) {
  if (answers.keyboard) {
    const KeyboardAnswer& keyboard = *answers.keyboard;
    keysyms_.clear();
    keysymsPerKeycode_ = 0;
    keyboardSequence_ = keyboard.sequence;
    // A failed answer leaves the table empty and the map stale: KeycodeOf finds nothing, and the
    // map is asked for again.
    keyboardStale_ = keyboard.keysymsPerKeycode == 0;
    if (!keyboardStale_) {
      keysyms_ = keyboard.keysyms;
      keysymsPerKeycode_ = keyboard.keysymsPerKeycode;
      firstKeycode_ = keyboard.firstKeycode;
    }
  }
  if (answers.stacking) {
    stackingKnown_ = true;
    stackingSequence_ = answers.stacking->sequence;
    stacking_ = answers.stacking->windows;
  }
  if (answers.rootTree) {
    Node& root = NodeOf(root_);
    root.known = Known::Everything;
    root.mapped = true;
    // A single question filled the root's node, so first equals last and no event can fall in
    // between.
    root.first = root.last = answers.rootTree->sequence;
    SetChildren(root_, answers.rootTree->children);
  }
  for (const WindowAnswer& answer : answers.windows) ApplyWindow(answer);
  ++version_;
}

// An answer of Known::Title leaves the other fields as they were but sets known to Title, so a
// search through the root's children asks for everything before it uses them.
void WindowMirror::ApplyWindow(const WindowAnswer& answer) {
  Node& node = NodeOf(answer.window);
  node.known = answer.known;
  node.first = answer.first;
  node.last = answer.last;
  if (answer.known == Known::Everything) {
    node.mapped = answer.mapped;
    node.inputOutput = answer.inputOutput;
    node.overrideRedirect = answer.overrideRedirect;
    node.hasWmState = answer.hasWmState;
  }
  node.title = answer.title;
  if (answer.known == Known::Everything) SetChildren(answer.window, answer.children);
}

// Replaces the list and keeps both directions in step: children that dropped out lose their parent
// link, and new ones are taken off the list of their former parent.
void WindowMirror::SetChildren(WindowId parent, std::vector<WindowId> children) {
  for (WindowId old : NodeOf(parent).children) {
    Node& node = NodeOf(old);
    // A child that the picture has meanwhile placed under another parent keeps that link.
    if (node.parent == parent) node.parent = kNoWindow;
  }
  for (WindowId child : children) {
    Node& node = NodeOf(child);
    // A list that still holds the child is older than this answer.
    if (node.parent != kNoWindow && node.parent != parent) Erase(NodeOf(node.parent).children, child);
    node.parent = parent;
  }
  NodeOf(parent).children = std::move(children);
}

// ---- Events ----

WindowMirror::Against WindowMirror::Compare(const Node& node, uint32_t sequence) {
  // With questions 40 to 44, an event stamped 39 is already in the answers, one stamped 41 may be
  // in some of them, and one stamped 44 was sent after the last answer and is newer.
  if (!SequenceBefore(sequence, node.last)) return Against::Newer;
  if (SequenceBefore(sequence, node.first)) return Against::Reflected;
  return Against::Straddles;
}

// The node of a window as far as an event may still change it: nullptr
// when the picture knows too little of it or its answers already show the
// event; an event that fell among its questions makes it unknown.
WindowMirror::Node* WindowMirror::Editable(WindowId window, uint32_t sequence, Known atLeast) {
  const auto it = nodes_.find(window);
  // Relies on Known being ordered from Nothing up to Everything. An event for a node known too
  // little can be dropped: questions asked later will show its effect.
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

// Only known is lowered. The parent link and the child list stay, so later events still find their
// way, and the next Search that needs the node asks for it again.
void WindowMirror::Invalidate(Node& node) {
  node.known = Known::Nothing;
  ++version_;
}

// A parent's child list and the window's own node are checked separately, because they were asked
// for at different times: one event can be newer than the one and already contained in the other.
// Where either check gives null, that part of the event is skipped.
void WindowMirror::Apply(const Event& e) {
  const uint32_t sequence = e.sequence;
  switch (e.kind) {
    case Event::Kind::Created:
      // A new window goes on top of its siblings.
      if (Node* parent = ListToEdit(e.parent, sequence)) {
        // Erased first, so that a window already listed does not end up in the list twice.
        Erase(parent->children, e.window);
        parent->children.push_back(e.window);
        // Window ids can be used again after a window is destroyed, so nothing known under the old
        // id may carry over.
        nodes_[e.window] = Node{};
        nodes_[e.window].parent = e.parent;
        ++version_;
      }
      break;
    case Event::Kind::Destroyed: {
      const auto it = nodes_.find(e.window);
      if (it == nodes_.end()) break;
      if (Node* parent = ListToEdit(it->second.parent, sequence)) {
        if (Erase(parent->children, e.window)) ++version_;
      }
      if (Node* node = NodeToEdit(e.window, sequence)) {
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
    case Event::Kind::Reparented: {
      const auto it = nodes_.find(e.window);
      if (it != nodes_.end() && it->second.parent != e.parent) {
        if (Node* old = ListToEdit(it->second.parent, sequence)) {
          if (Erase(old->children, e.window)) ++version_;
        }
      }
      // Reparented windows go on top of their new siblings.
      if (Node* parent = ListToEdit(e.parent, sequence)) {
        // If the window is already on top, version_ stays as it is and the caller is not made to
        // search again for nothing.
        if (parent->children.empty() || parent->children.back() != e.window) {
          Erase(parent->children, e.window);
          parent->children.push_back(e.window);
          ++version_;
        }
        NodeOf(e.window).parent = e.parent;
      } else if (it != nodes_.end()) {
        // The new parent's list is not to be edited, but the link is still set, so that later
        // restacking or destruction is looked up under the right parent.
        it->second.parent = e.parent;
      }
      if (Node* own = NodeToEdit(e.window, sequence)) own->overrideRedirect = e.overrideRedirect;
      break;
    }
    case Event::Kind::Configured: {
      const Node* node = Lookup(e.window);
      if (node == nullptr) break;
      if (Node* parent = ListToEdit(node->parent, sequence)) Restack(*parent, e.window, e.above);
      break;
    }
    case Event::Kind::Circulated: {
      const Node* node = Lookup(e.window);
      if (node == nullptr) break;
      if (Node* parent = ListToEdit(node->parent, sequence)) {
        if (!Erase(parent->children, e.window)) {
          // A window missing from its parent's list shows that the list is out of step, so it is
          // asked for again.
          Invalidate(*parent);
        } else if (e.onTop) {
          parent->children.push_back(e.window);
        } else {
          parent->children.insert(parent->children.begin(), e.window);
        }
        ++version_;
      }
      break;
    }
    case Event::Kind::Mapped:
      if (Node* node = NodeToEdit(e.window, sequence)) {
        node->mapped = true;
        // The client may have changed the flag since it was asked for; the map event carries the
        // current value.
        node->overrideRedirect = e.overrideRedirect;
        ++version_;
      }
      break;
    case Event::Kind::Unmapped:
      if (Node* node = NodeToEdit(e.window, sequence)) {
        node->mapped = false;
        ++version_;
      }
      break;
    case Event::Kind::TitleOrStateChanged:
      // The event does not carry the new value: ask again.
      if (Node* node = NodeToEdit(e.window, sequence)) Invalidate(*node);
      break;
    case Event::Kind::StackingChanged:
      // An event older than the answer is already contained in it. The old list stays in
      // stacking_, where Prune still counts its windows, but Search does not use it until a new
      // answer has come.
      if (e.window == root_ && stackingKnown_ && !SequenceBefore(sequence, stackingSequence_)) {
        stackingKnown_ = false;
        ++version_;
      }
      break;
    case Event::Kind::KeyboardChanged:
      // An event stamped with the number of the map's own request was sent after the answer and
      // counts as newer.
      if (!keyboardStale_ && !SequenceBefore(sequence, keyboardSequence_)) {
        keyboardStale_ = true;
        ++version_;
      }
      break;
  }
}

// The window now lies directly above the sibling, or at the bottom. A
// sibling the list does not hold means the list is wrong.
void WindowMirror::Restack(Node& parent, WindowId window, WindowId above) {
  std::vector<WindowId>& list = parent.children;
  const auto it = std::find(list.begin(), list.end(), window);
  if (it == list.end()) {
    Invalidate(parent);
    return;
  }
  const size_t from = static_cast<size_t>(it - list.begin());
  size_t to = 0;
  if (above != kNoWindow) {
    const auto sibling = std::find(list.begin(), list.end(), above);
    if (sibling == list.end()) {
      Invalidate(parent);
      return;
    }
    // Counted while the window is still in the list, which is corrected below if it lay before
    // this position.
    to = static_cast<size_t>(sibling - list.begin()) + 1;
  }
  if (to == from) return;  // already there: a move or a resize
  list.erase(it);
  // Erasing moved everything behind the window down by one. In A B C D, putting A above C gives
  // from 0 and to 3, then 2 after the erase: B C A D.
  if (to > from) --to;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), window);
  ++version_;
}

// Limits the nodes that destroyed windows leave behind. What can be reached from the root through
// child lists is kept, and so are the windows in the stacking list; a window dropped here is
// simply unknown if it turns up again.
void WindowMirror::Prune() {
  if (nodes_.size() < 256) return;
  std::unordered_set<WindowId> keep;
  std::vector<WindowId> todo{root_};
  while (!todo.empty()) {
    const WindowId window = todo.back();
    todo.pop_back();
    // A window met before is skipped, so the walk ends even if the lists contain a loop.
    if (!keep.insert(window).second) continue;
    if (const Node* node = Lookup(window)) todo.insert(todo.end(), node->children.begin(), node->children.end());
  }
  if (stacking_) keep.insert(stacking_->begin(), stacking_->end());
  // Sweeps only when more than half of the nodes would go, so that the work pays off: with 300 to
  // keep, nothing is erased below 856 nodes.
  if (nodes_.size() < 2 * keep.size() + 256) return;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
    it = keep.count(it->first) != 0 ? std::next(it) : nodes_.erase(it);
  }
}

}  // namespace kv::x11
