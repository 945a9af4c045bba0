// The X11 cue's picture of the display, without an X server: a display
// kept here answers the picture's questions and sends it the events a
// server would, numbered as the server numbers them, so that each event
// falls before, among or after the answers it is compared with.
#include <gtest/gtest.h>

#if KV_HAVE_XCB
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11_window_mirror.h"

namespace kv::x11 {
namespace {

struct WindowSpec {
  std::string label;
  std::optional<std::string> title;
  std::string parent;  // a label; empty: the root
  bool mapped = true;
  bool wmState = false;

  WindowSpec& Unmapped() { return mapped = false, *this; }
  WindowSpec& WmState() { return wmState = true, *this; }
  WindowSpec& Inside(std::string frame) { return parent = std::move(frame), *this; }
};

WindowSpec Win(std::string label, std::optional<std::string> title = std::nullopt) {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.title = std::move(title);
  return spec;
}

// When a change planned with During runs, counted from the cue's first
// question about a window: after its first answer, while the rest are still
// to come, or right after its last.
enum class Moment { AmongTheAnswers, AfterTheAnswers };

class FakeDisplay {
 public:
  static constexpr WindowId kRoot = 1;

  FakeDisplay() {
    // The cue selects the root's events as soon as it connects.
    Window& root = windows_[kRoot];
    root.label = "root";
    root.mapped = true;
    root.selected = true;
    labels_["root"] = kRoot;
    // Two keysyms per keycode from keycode 8: F10 and F11 on 76 and 95.
    keysyms_.assign(2 * 100, 0);
    keysyms_[2 * (76 - 8)] = kF10;
    keysyms_[2 * (95 - 8)] = kF11;
  }

  static constexpr Keysym kF10 = 0xFFC7;
  static constexpr Keysym kF11 = 0xFFC8;

  // ---- What other clients do; each change sends the events X sends ----

  void Create(const WindowSpec& spec) {
    const WindowId id = nextId_++;
    const WindowId parent = spec.parent.empty() ? kRoot : labels_.at(spec.parent);
    Window& window = windows_[id];
    window.label = spec.label;
    window.parent = parent;
    window.title = spec.title;
    window.wmState = spec.wmState;
    labels_[spec.label] = id;
    windows_[parent].children.push_back(id);
    Send({Event::Kind::Created, 0, id, parent}, Selected(parent));
    if (spec.mapped) Map(spec.label);
  }

  void Map(const std::string& label) { SetMapped(labels_.at(label), true); }
  void Unmap(const std::string& label) { SetMapped(labels_.at(label), false); }

  void Rename(const std::string& label, const std::string& title) {
    const WindowId id = labels_.at(label);
    windows_[id].title = title;
    Send({Event::Kind::TitleOrStateChanged, 0, id}, Selected(id));
  }

  void Raise(const std::string& label) { Restack(labels_.at(label), true); }
  void Lower(const std::string& label) { Restack(labels_.at(label), false); }

  // A mapped window is unmapped, moved on top of its new siblings and mapped again.
  void Reparent(const std::string& label, const std::string& parentLabel) {
    const WindowId id = labels_.at(label);
    const WindowId old = windows_[id].parent;
    const WindowId parent = labels_.at(parentLabel);
    const bool mapped = windows_[id].mapped;
    if (mapped) SetMapped(id, false);
    Erase(windows_[old].children, id);
    windows_[parent].children.push_back(id);
    windows_[id].parent = parent;
    Send({Event::Kind::Reparented, 0, id, parent}, Selected(id) + Selected(old) + Selected(parent));
    if (mapped) SetMapped(id, true);
  }

  // Unmapped if shown; then every window inside it, then the window itself.
  void Destroy(const std::string& label) {
    const WindowId id = labels_.at(label);
    if (windows_[id].mapped) SetMapped(id, false);
    DestroyTree(id);
    Erase(windows_[windows_[id].parent].children, id);
  }

  // The window manager's list, bottom first.
  void SetStacking(const std::vector<std::string>& labels) {
    std::vector<WindowId> ids;
    for (const std::string& label : labels) ids.push_back(labels_.at(label));
    stacking_ = std::move(ids);
    Send({Event::Kind::StackingChanged, 0, kRoot}, 1);
  }

  void SwapF10AndF11() {
    std::replace(keysyms_.begin(), keysyms_.end(), kF10, Keysym{1});
    std::replace(keysyms_.begin(), keysyms_.end(), kF11, kF10);
    std::replace(keysyms_.begin(), keysyms_.end(), Keysym{1}, kF11);
    Send({Event::Kind::KeyboardChanged, 0}, 1);
  }

  // Events of what follows are still on their way when the cue next looks
  // at what arrived: they come in behind the answers to its next questions.
  void InFlight() { inFlight_ = true; }

  // Runs change once, at that moment of the cue's next questions about the window.
  void During(const std::string& label, Moment moment, std::function<void(FakeDisplay&)> change) {
    planned_.push_back({labels_.at(label), moment, std::move(change)});
  }

  // ---- The cue's side ----

  struct Lookup {
    std::string target;  // the label of the window the key would go to; empty: none
    std::string asked;   // what each round of questions asked, rounds separated by " | "
  };

  // What the cue does before a key: reads the events that arrived, then
  // searches, asks what the search lacks and reads the events that came
  // with the answers, until the search is complete.
  Lookup Find(WindowMirror& mirror) {
    Deliver(mirror, /*arrivedOnly=*/true);
    Lookup result;
    for (int round = 0; round < 8; ++round) {
      Need need;
      const std::optional<WindowId> target = mirror.Search(need);
      if (target && !mirror.KeyboardStale()) {
        result.target = *target == kNoWindow ? "" : windows_.at(*target).label;
        return result;
      }
      if (!result.asked.empty()) result.asked += " | ";
      result.asked += Describe(need, mirror.KeyboardStale());
      mirror.Apply(Answer(need, mirror.KeyboardStale()));
      Deliver(mirror, /*arrivedOnly=*/false);
    }
    result.target = "(kept changing)";
    return result;
  }

 private:
  struct Window {
    std::string label;
    WindowId parent = kNoWindow;
    std::vector<WindowId> children;  // bottom first
    std::optional<std::string> title;
    bool mapped = false;
    bool wmState = false;
    bool selected = false;  // the cue has selected its events
    bool gone = false;
  };
  struct Planned {
    WindowId window;
    Moment moment;
    std::function<void(FakeDisplay&)> change;
  };
  struct Sent {
    Event event;
    bool inFlight;
  };

  static void Erase(std::vector<WindowId>& list, WindowId id) { list.erase(std::find(list.begin(), list.end(), id)); }

  // One copy of an event for every selection it matches: the window's own
  // and its parent's.
  int Selected(WindowId id) const { return windows_.at(id).selected && !windows_.at(id).gone ? 1 : 0; }

  void Send(Event event, int copies) {
    // Numbered with the last request of the cue's that the server processed.
    event.sequence = sequence_;
    for (int i = 0; i < copies; ++i) sent_.push_back({event, inFlight_});
  }

  void SetMapped(WindowId id, bool mapped) {
    windows_[id].mapped = mapped;
    Event event{mapped ? Event::Kind::Mapped : Event::Kind::Unmapped, 0, id};
    Send(event, Selected(id) + Selected(windows_[id].parent));
  }

  void Restack(WindowId id, bool top) {
    std::vector<WindowId>& siblings = windows_[windows_[id].parent].children;
    Erase(siblings, id);
    if (top) {
      siblings.push_back(id);
    } else {
      siblings.insert(siblings.begin(), id);
    }
    Event event{Event::Kind::Configured, 0, id};
    event.above = top && siblings.size() > 1 ? siblings[siblings.size() - 2] : kNoWindow;
    Send(event, Selected(id) + Selected(windows_[id].parent));
  }

  void DestroyTree(WindowId id) {
    for (WindowId child : windows_[id].children) DestroyTree(child);
    Send({Event::Kind::Destroyed, 0, id}, Selected(id) + Selected(windows_[id].parent));
    windows_[id].gone = true;
  }

  void Deliver(WindowMirror& mirror, bool arrivedOnly) {
    size_t i = 0;
    for (; i < sent_.size() && !(arrivedOnly && sent_[i].inFlight); ++i) mirror.Apply(sent_[i].event);
    sent_.erase(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  std::string Describe(const Need& need, bool keyboard) const {
    std::string text = keyboard ? "keyboard" : "";
    const auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    if (need.stacking) add("stacking");
    if (need.rootTree) add("tree");
    for (const auto& [id, known] : need.windows) add(windows_.at(id).label);
    return text;
  }

  const Window* Existing(WindowId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() || it->second.gone ? nullptr : &it->second;
  }

  static std::optional<std::u16string> Title(const Window* window) {
    if (window == nullptr || !window->title) return std::nullopt;
    return std::u16string(window->title->begin(), window->title->end());
  }

  // The answers in the order the cue's connection asks: each question is a
  // request, numbered one after the other.
  Answers Answer(const Need& need, bool keyboard) {
    Answers answers;
    if (keyboard) answers.keyboard = KeyboardAnswer{++sequence_, 8, 2, keysyms_};
    if (need.stacking) answers.stacking = StackingAnswer{++sequence_, stacking_};
    if (need.rootTree) answers.rootTree = TreeAnswer{++sequence_, windows_[kRoot].children};
    for (const auto& [id, known] : need.windows) answers.windows.push_back(AnswerWindow(id, known));
    // The answers come after every event sent before them.
    for (Sent& sent : sent_) sent.inFlight = false;
    inFlight_ = false;
    return answers;
  }

  WindowAnswer AnswerWindow(WindowId id, Known known) {
    WindowAnswer answer;
    answer.window = id;
    answer.known = known;
    ++sequence_;  // its events are selected first
    if (Existing(id) != nullptr) windows_[id].selected = true;
    if (known == Known::Everything) {
      answer.first = ++sequence_;  // attributes
      answer.mapped = Existing(id) != nullptr && Existing(id)->mapped;
      answer.inputOutput = Existing(id) != nullptr;
      RunPlanned(id, Moment::AmongTheAnswers);
      ++sequence_;  // WM_STATE
      answer.hasWmState = Existing(id) != nullptr && Existing(id)->wmState;
      ++sequence_;  // _NET_WM_NAME
      answer.title = Title(Existing(id));
      ++sequence_;  // WM_NAME
      answer.last = ++sequence_;  // the children
      if (Existing(id) != nullptr) answer.children = Existing(id)->children;
    } else {
      answer.first = ++sequence_;  // _NET_WM_NAME
      answer.title = Title(Existing(id));
      RunPlanned(id, Moment::AmongTheAnswers);
      answer.last = ++sequence_;  // WM_NAME
    }
    RunPlanned(id, Moment::AfterTheAnswers);
    return answer;
  }

  void RunPlanned(WindowId id, Moment moment) {
    for (auto it = planned_.begin(); it != planned_.end(); ++it) {
      if (it->window == id && it->moment == moment) {
        const std::function<void(FakeDisplay&)> change = std::move(it->change);
        planned_.erase(it);
        change(*this);
        return;
      }
    }
  }

  std::map<WindowId, Window> windows_;
  std::map<std::string, WindowId> labels_;
  WindowId nextId_ = 0x200001;
  std::optional<std::vector<WindowId>> stacking_;
  std::vector<Keysym> keysyms_;
  uint32_t sequence_ = 10;  // the connection's own first requests
  std::vector<Sent> sent_;
  bool inFlight_ = false;
  std::vector<Planned> planned_;
};

// Each row builds a display, lets a first cue learn it, changes it and
// looks again: which window the key would go to, and what the picture had
// to ask the server for ("" when the events told it enough).
struct MirrorCase {
  const char* name;
  const char* target;
  const char* asked;
  std::function<void(FakeDisplay&)> setup;
  std::function<void(FakeDisplay&)> change;
};

void TwoTitlers(FakeDisplay& d) {
  d.Create(Win("lower", "Lumacaptioner"));
  d.Create(Win("upper", "Lumacaptioner"));
}

void TitlerBelowOther(FakeDisplay& d) {
  d.Create(Win("lower", "Lumacaptioner"));
  d.Create(Win("upper", "Other program"));
}

void TitlerInAFrame(FakeDisplay& d) {
  d.Create(Win("lower", "Lumacaptioner").WmState());
  d.Create(Win("frame"));
  d.Create(Win("client", "Lumacaptioner").WmState().Inside("frame"));
}

void StackingList(FakeDisplay& d) {
  d.Create(Win("first", "Lumacaptioner").WmState());
  d.Create(Win("second", "Lumacaptioner").WmState());
  d.SetStacking({"second", "first"});
}

TEST(X11WindowMirror, FollowsTheDisplayFromEventsAndAsksOnlyWhatTheyDoNotTell) {
  const MirrorCase cases[] = {
      {"new window with the titling program's title on top", "upper", "upper",
       [](FakeDisplay& d) { d.Create(Win("lower", "Lumacaptioner")); },
       [](FakeDisplay& d) { d.Create(Win("upper", "Lumacaptioner 2")); }},
      {"window renamed to the titling program's name", "upper", "upper", TitlerBelowOther,
       [](FakeDisplay& d) { d.Rename("upper", "Lumacaptioner 2"); }},
      {"upper window renamed away", "lower", "upper", TwoTitlers,
       [](FakeDisplay& d) { d.Rename("upper", "Other program"); }},
      {"upper window unmapped", "lower", "", TwoTitlers, [](FakeDisplay& d) { d.Unmap("upper"); }},
      {"hidden window mapped", "hidden", "",
       [](FakeDisplay& d) {
         d.Create(Win("lower", "Lumacaptioner"));
         d.Create(Win("hidden", "Lumacaptioner").Unmapped());
       },
       [](FakeDisplay& d) { d.Map("hidden"); }},
      {"lower window raised", "lower", "", TwoTitlers, [](FakeDisplay& d) { d.Raise("lower"); }},
      {"upper window lowered to the bottom", "lower", "",
       [](FakeDisplay& d) {
         d.Create(Win("bottom", "Other program"));
         TwoTitlers(d);
       },
       [](FakeDisplay& d) { d.Lower("upper"); }},
      {"window reparented into a new frame", "titler", "frame",
       [](FakeDisplay& d) {
         d.Create(Win("titler", "Lumacaptioner").WmState());
         d.Create(Win("upper", "Lumacaptioner 2").WmState());
       },
       [](FakeDisplay& d) {
         d.Create(Win("frame").Unmapped());
         d.Reparent("titler", "frame");
         d.Map("frame");
       }},
      {"client moved out of its frame onto the root", "client", "",
       [](FakeDisplay& d) {
         TitlerInAFrame(d);
         d.Create(Win("upper", "Other program").WmState());
       },
       [](FakeDisplay& d) { d.Reparent("client", "root"); }},
      {"client moved out of its frame to the bottom", "lower", "", TitlerInAFrame,
       [](FakeDisplay& d) {
         d.Reparent("client", "root");
         d.Lower("client");
       }},
      {"client renamed inside its frame", "lower", "client", TitlerInAFrame,
       [](FakeDisplay& d) { d.Rename("client", "Other program"); }},
      {"upper window destroyed", "lower", "", TwoTitlers, [](FakeDisplay& d) { d.Destroy("upper"); }},
      {"frame destroyed with its client", "lower", "", TitlerInAFrame, [](FakeDisplay& d) { d.Destroy("frame"); }},
      {"no titled window left", "", "", TwoTitlers,
       [](FakeDisplay& d) {
         d.Destroy("upper");
         d.Unmap("lower");
       }},
      {"window manager's list reordered", "second", "stacking", StackingList,
       [](FakeDisplay& d) { d.SetStacking({"first", "second"}); }},
      {"window destroyed before the window manager dropped it from its list", "second", "", StackingList,
       [](FakeDisplay& d) { d.Destroy("first"); }},
      {"keyboard remapped", "upper", "keyboard", TwoTitlers, [](FakeDisplay& d) { d.SwapF10AndF11(); }},

      // Events the server sent before the answers they are compared with
      // are already in them; those sent after the last answer are not; one
      // sent among the answers leaves the window unknown.
      {"rename older than the answers is skipped", "upper", "upper", TitlerBelowOther,
       [](FakeDisplay& d) {
         d.Rename("upper", "Other program 2");
         d.InFlight();
         d.Rename("upper", "Lumacaptioner 2");
       }},
      {"list change older than the list read is skipped", "first", "stacking", StackingList,
       [](FakeDisplay& d) {
         d.SetStacking({"first", "second"});
         d.InFlight();
         d.SetStacking({"second", "first"});
       }},
      {"remap older than the map read is skipped", "upper", "keyboard", TwoTitlers,
       [](FakeDisplay& d) {
         d.SwapF10AndF11();
         d.InFlight();
         d.SwapF10AndF11();
       }},
      {"unmap right after the last answer is applied", "lower", "upper", TitlerBelowOther,
       [](FakeDisplay& d) {
         d.Rename("upper", "Lumacaptioner 2");
         d.During("upper", Moment::AfterTheAnswers, [](FakeDisplay& then) { then.Unmap("upper"); });
       }},
      {"unmap among the answers makes the window unknown", "lower", "upper | upper", TitlerBelowOther,
       [](FakeDisplay& d) {
         d.Rename("upper", "Lumacaptioner 2");
         d.During("upper", Moment::AmongTheAnswers, [](FakeDisplay& then) { then.Unmap("upper"); });
       }},
      {"rename among the answers about a listed window makes it unknown", "first", "first | first", StackingList,
       [](FakeDisplay& d) {
         d.Rename("first", "Other program");
         d.During("first", Moment::AmongTheAnswers, [](FakeDisplay& then) { then.Rename("first", "Lumacaptioner 3"); });
       }},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisplay display;
    WindowMirror mirror;
    mirror.Reset(FakeDisplay::kRoot);
    c.setup(display);
    display.Find(mirror);
    c.change(display);
    const FakeDisplay::Lookup found = display.Find(mirror);
    EXPECT_EQ(found.target, c.target);
    EXPECT_EQ(found.asked, c.asked);
  }
}

// The first look at a display: events the server sent before its answers
// come in behind them, and replayed on what the answers say they would
// put the windows in another order.
TEST(X11WindowMirror, EventsOlderThanTheFirstAnswersAreNotReplayed) {
  FakeDisplay display;
  WindowMirror mirror;
  mirror.Reset(FakeDisplay::kRoot);
  display.Create(Win("a", "Lumacaptioner 1"));
  display.Create(Win("b", "Lumacaptioner 2"));
  display.Create(Win("c", "Lumacaptioner 3"));
  display.InFlight();
  display.Raise("a");
  display.Lower("c");
  const FakeDisplay::Lookup first = display.Find(mirror);
  EXPECT_EQ(first.target, "a");
  EXPECT_EQ(first.asked, "keyboard stacking tree | a b c");
  EXPECT_EQ(display.Find(mirror).asked, "");
}

TEST(X11WindowMirror, KeycodePrefersTheKeyThatGivesTheKeysymUnshifted) {
  struct Case {
    const char* name;
    std::vector<Keysym> keysyms;  // two per keycode from keycode 8
    std::optional<Keycode> expected;
  };
  constexpr Keysym kF10 = FakeDisplay::kF10;
  const Case cases[] = {
      {"unshifted", {0, 0, kF10, 0}, 9},
      {"unshifted on a later key wins over shifted on an earlier one", {0, kF10, 0, 0, kF10, 0}, 10},
      {"shifted only", {0, 0, 0, kF10}, 9},
      {"absent", {0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowMirror mirror;
    mirror.Reset(FakeDisplay::kRoot);
    Answers answers;
    answers.keyboard = KeyboardAnswer{1, 8, 2, c.keysyms};
    mirror.Apply(answers);
    EXPECT_FALSE(mirror.KeyboardStale());
    EXPECT_EQ(mirror.KeycodeOf(kF10), c.expected);
  }
  // A map the server could not give leaves the keyboard to be asked again.
  WindowMirror mirror;
  mirror.Reset(FakeDisplay::kRoot);
  Answers none;
  none.keyboard = KeyboardAnswer{1, 8, 0, {}};
  mirror.Apply(none);
  EXPECT_TRUE(mirror.KeyboardStale());
  EXPECT_EQ(mirror.KeycodeOf(kF10), std::nullopt);
}

}  // namespace
}  // namespace kv::x11

#endif  // KV_HAVE_XCB
