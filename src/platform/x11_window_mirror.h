#pragma once
// What the X11 cue knows of the display between two cues: the windows its
// search looks at (the top-level windows, and frames down to their
// clients), the window manager's stacking list and the keyboard map. It is
// kept from the server's answers and the events the server sends, both
// handed over as plain values, so that it works without a server.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::x11 {

using WindowId = uint32_t;
using Keysym = uint32_t;
using Keycode = uint8_t;
inline constexpr WindowId kNoWindow = 0;

// Reparenting window managers nest a client one or two levels below its frame.
inline constexpr int kMaxFrameDepth = 4;

// Sequence numbers wrap; the server is never 2^31 requests ahead of us.
inline bool SequenceBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// How much is known of a window: nothing, its title (enough for a window of
// a stacking list), or also its state and children.
enum class Known : uint8_t { Nothing, Title, Everything };

// What a search lacks; the server is asked for all of it in one batch.
struct Need {
  bool stacking = false;
  bool rootTree = false;
  std::vector<std::pair<WindowId, Known>> windows;
  bool Empty() const { return !stacking && !rootTree && windows.empty(); }
};

// The answers about one window, given by the requests numbered first to
// last. A window that vanished meanwhile reads as not shown, untitled and
// childless. Only the title counts with Known::Title.
struct WindowAnswer {
  WindowId window = kNoWindow;
  Known known = Known::Title;
  uint32_t first = 0;
  uint32_t last = 0;
  bool mapped = false;
  bool inputOutput = false;
  bool overrideRedirect = false;
  bool hasWmState = false;
  std::optional<std::u16string> title;  // none: no readable title
  std::vector<WindowId> children;       // bottom first
};

struct KeyboardAnswer {
  uint32_t sequence = 0;
  Keycode firstKeycode = 0;
  size_t keysymsPerKeycode = 0;  // 0: the server gave no usable map
  std::vector<Keysym> keysyms;   // keysymsPerKeycode for each keycode from firstKeycode on
};

struct StackingAnswer {
  uint32_t sequence = 0;
  std::optional<std::vector<WindowId>> windows;  // bottom first; none: the root has no such list
};

struct TreeAnswer {
  uint32_t sequence = 0;
  std::vector<WindowId> children;  // bottom first
};

// One batch of answers, in the order the questions were sent.
struct Answers {
  std::optional<KeyboardAnswer> keyboard;
  std::optional<StackingAnswer> stacking;
  std::optional<TreeAnswer> rootTree;
  std::vector<WindowAnswer> windows;
};

// An event of the server, reduced to what the picture needs. sequence is
// the number of the last request the server had processed when it sent it.
struct Event {
  enum class Kind : uint8_t {
    Created,             // window, parent
    Destroyed,           // window
    Reparented,          // window, parent (the new one), overrideRedirect
    Configured,          // window, above: the sibling it now lies directly above, none at the bottom
    Circulated,          // window, onTop
    Mapped,              // window, overrideRedirect
    Unmapped,            // window
    TitleOrStateChanged, // window: WM_NAME, _NET_WM_NAME or WM_STATE; the event does not carry the value
    StackingChanged,     // window: the window manager's stacking list on it changed
    KeyboardChanged,     // the keyboard map changed
  };
  Kind kind = Kind::Created;
  uint32_t sequence = 0;
  WindowId window = kNoWindow;
  WindowId parent = kNoWindow;
  WindowId above = kNoWindow;
  bool onTop = false;
  bool overrideRedirect = false;
};

class WindowMirror {
 public:
  // A new connection (kNoWindow: none): nothing is known yet.
  void Reset(WindowId root);
  // Drops the windows and the stacking list; the next search asks again.
  void Forget();

  // The first window whose title is the titling program's, top of the
  // stacking order first: kNoWindow when none matches, nullopt when the
  // picture lacks something the answer depends on, which need then lists.
  std::optional<WindowId> Search(Need& need);

  void Apply(const Answers& answers);
  void Apply(const Event& event);

  // True until a keyboard map has been read, and after it changed.
  bool KeyboardStale() const { return keyboardStale_; }
  // The key that gives the keysym unshifted, else any key that gives it.
  std::optional<Keycode> KeycodeOf(Keysym keysym) const;

  // Counts changes to the picture: a key sent on an outdated one is sent again.
  uint64_t Version() const { return version_; }

  // Windows that left the picture (destroyed, or moved where the search
  // never looks) are dropped once they outnumber the rest.
  void Prune();

 private:
  struct Node {
    WindowId parent = kNoWindow;  // as far as the picture knows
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
    std::vector<WindowId> children;  // bottom first; with Known::Everything
  };

  // Where an event stands against what a node's replies already say.
  enum class Against { Reflected, Straddles, Newer };

  Node& NodeOf(WindowId window) { return nodes_[window]; }
  const Node* Lookup(WindowId window) const;
  static bool IsTitler(const Node& node);
  std::optional<WindowId> ClientOf(WindowId topLevel, Need& need);

  void ApplyWindow(const WindowAnswer& answer);
  void SetChildren(WindowId parent, std::vector<WindowId> children);

  static Against Compare(const Node& node, uint32_t sequence);
  Node* Editable(WindowId window, uint32_t sequence, Known atLeast);
  // A node whose list of children an event changes.
  Node* ListToEdit(WindowId parent, uint32_t sequence) { return Editable(parent, sequence, Known::Everything); }
  // A node whose own state an event changes.
  Node* NodeToEdit(WindowId window, uint32_t sequence) { return Editable(window, sequence, Known::Title); }
  void Invalidate(Node& node);
  void Restack(Node& parent, WindowId window, WindowId above);

  WindowId root_ = kNoWindow;
  // Every window the search looks at, the root's included.
  std::unordered_map<WindowId, Node> nodes_;
  bool stackingKnown_ = false;
  uint32_t stackingSequence_ = 0;
  std::optional<std::vector<WindowId>> stacking_;  // bottom first; none without a window manager's list
  // The keyboard map, kept until the server says it changed.
  std::vector<Keysym> keysyms_;
  size_t keysymsPerKeycode_ = 0;
  Keycode firstKeycode_ = 0;
  bool keyboardStale_ = true;
  uint32_t keyboardSequence_ = 0;
  uint64_t version_ = 0;
};

}  // namespace kv::x11
