// Cue latency: from the last byte of an "R1SpeedCurrent:" record handed to
// the parser until the titling program's window has received the F10 key
// press, Current.csv written on the way. The baseline moves the same bytes
// through a bare write and rename and makes one X round trip. Both run on a
// display with 50 other top-level windows, once as a bare server and once
// with a window manager's stacking list, into a disk folder and into tmpfs.
//
//   Xvfb :25 -screen 0 1280x800x24 -nolisten tcp -noreset &
//   DISPLAY=:25 build/bench/bench/bench_cue --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "feed/scoring_stream_parser.h"
#include "ui/core/controller.h"
#include "model/competition_state.h"
#include "platform/x11_titler_cue.h"
#include "support/fake_view.h"
#include "text/utf.h"

namespace kv {
namespace {

constexpr int kOtherWindows = 50;
constexpr char kSpeedRecord[] = "$R1SpeedCurrent:92.5;";

enum Folder { kDisk = 0, kTmpfs = 1 };
enum Stacking { kBareServer = 0, kStackingList = 1 };

using Clock = std::chrono::steady_clock;

// The other clients of the display: the titling program's window at the
// bottom of the stack, 50 other windows above it.
class Desktop {
 public:
  explicit Desktop(bool stackingList) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    stackingAtom_ = Atom("_NET_CLIENT_LIST_STACKING");
    titler_ = Create("Lumacaptioner - HS140", stackingList);
    std::vector<xcb_window_t> stack{titler_};
    for (int i = 0; i < kOtherWindows; ++i) stack.push_back(Create("Other program " + std::to_string(i), stackingList));
    if (stackingList) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, stackingAtom_, XCB_ATOM_WINDOW, 32,
                          static_cast<uint32_t>(stack.size()), stack.data());
    }
    RoundTrip();
  }
  ~Desktop() {
    if (screen_ != nullptr) {
      xcb_delete_property(connection_, screen_->root, stackingAtom_);
      xcb_flush(connection_);
    }
    xcb_disconnect(connection_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool Ok() const { return screen_ != nullptr; }

  void RoundTrip() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  // Blocks until the titling program's window has a key press; drops the
  // release and anything else.
  bool WaitForKeyPress() {
    for (;;) {
      xcb_generic_event_t* event = xcb_wait_for_event(connection_);
      if (event == nullptr) return false;
      const bool press = (event->response_type & 0x7F) == XCB_KEY_PRESS;
      std::free(event);
      if (press) return true;
    }
  }
  // Starts waiting for the titling program's key press on a thread of its
  // own, which notes the moment it arrives: the time of a cue then ends at
  // the key, not at the end of the block that sent it (work after the cue,
  // a snapshot after a rollover, is not the cue's).
  class PressClock {
   public:
    explicit PressClock(Desktop& desktop)
        : waiter_([this, &desktop] {
            ok_ = desktop.WaitForKeyPress();
            at_ = Clock::now();
          }) {}
    // The moment of the press; false when the display went away.
    bool Take(Clock::time_point& at) {
      waiter_.join();
      at = at_;
      return ok_;
    }

   private:
    bool ok_ = false;
    Clock::time_point at_{};
    std::thread waiter_;
  };

  void DropEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

 private:
  xcb_atom_t Atom(const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
  }

  xcb_window_t Create(const std::string& title, bool managed) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, 100, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    if (managed) {
      const uint32_t normalState[] = {1, XCB_NONE};
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("WM_STATE"), Atom("WM_STATE"), 32, 2,
                          normalState);
    }
    xcb_map_window(connection_, window);
    return window;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t stackingAtom_ = XCB_NONE;
  xcb_window_t titler_ = XCB_NONE;
};

class ResultFolder {
 public:
  explicit ResultFolder(Folder kind) {
    // The disk folder beside the benchmark, not /tmp, which may be tmpfs.
    std::string pattern = kind == kTmpfs ? "/dev/shm/kv-cue-XXXXXX" : "kv-cue-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = std::filesystem::absolute(pattern).string() + "/";
  }
  ~ResultFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  ResultFolder(const ResultFolder&) = delete;
  ResultFolder& operator=(const ResultFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool Prepare(benchmark::State& state, Desktop& desktop, ResultFolder& folder) {
  if (std::getenv("DISPLAY") == nullptr || !desktop.Ok()) {
    state.SkipWithError("needs an X display without a window manager (DISPLAY)");
    return false;
  }
  if (folder.path().empty()) {
    state.SkipWithError("cannot create the result folder");
    return false;
  }
  return true;
}

// The state of the show when the speed arrives: jumper 17 on the hill.
struct Show {
  // journal: the competition journal kept in the folder, as a show keeps it
  // (in journalName). bibFirst: jumper 17 is put on the hill; without it,
  // the first block the show gets is the first change of its journal.
  explicit Show(const std::string& folder, TitlerCue& cue, bool journal = false, bool bibFirst = true,
                const char16_t* journalName = u"journal/")
      : controller(model, settings, window, cue, trace, [](const FeedBlock&) { return 0; }) {
    if (journal) controller.SetJournalFolder(Utf8ToUtf16(folder) + journalName);
    model.Races = {{1, false, u"Men HS 140"}};
    settings.ResultPath = Utf8ToUtf16(folder) + u"Result.csv";
    PlayerRecord& jumper = model.Players.emplace_back();
    jumper.Race = 1;
    jumper.Bip = 17;
    jumper.Pos = 1;
    jumper.Name = u"J\u00F8rgen Str\u00F8m";
    jumper.Region = u"NOR";
    if (!bibFirst) return;
    const std::string bib = "$BibCurrent:17;";
    Feed(reinterpret_cast<const unsigned char*>(bib.data()), bib.size());
  }
  void Feed(const unsigned char* data, size_t count) { controller.OnFeedBytes(data, count); }
  CompetitionState model;
  Settings settings;
  test::FakeView window;
  NullTraceSink trace;
  KestrelviewController controller;
};

class NoCue final : public TitlerCue {
 public:
  bool Post(uint32_t) override { return true; }
};

// A cue timed from the last byte of the record: until the titling
// program's window has the key press (untilDelivered), or until the X
// server has processed it (the cue's checked send returns only after the
// server's answer, which follows the press; its delivery is then waited
// for outside the time).
void MeasureCue(benchmark::State& state, bool untilDelivered, bool journal = false) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  std::unique_ptr<TitlerCue> cue = MakeX11TitlerCue();
  Show show(folder.path(), *cue, journal);

  const auto* record = reinterpret_cast<const unsigned char*>(kSpeedRecord);
  const size_t head = sizeof kSpeedRecord - 2;
  for (auto _ : state) {
    show.Feed(record, head);
    Desktop::PressClock press(desktop);
    const Clock::time_point start = Clock::now();
    show.Feed(record + head, 1);
    if (!untilDelivered) state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    Clock::time_point pressed;
    if (!press.Take(pressed)) {
      state.SkipWithError("the display went away");
      break;
    }
    if (untilDelivered) state.SetIterationTime(std::chrono::duration<double>(pressed - start).count());
    desktop.DropEvents();
  }
  if (!std::filesystem::exists(folder.path() + "Current.csv")) state.SkipWithError("Current.csv was not written");
}

void BM_CueLatency(benchmark::State& state) { MeasureCue(state, true); }
void BM_CueProcessed(benchmark::State& state) { MeasureCue(state, false); }
// The same with the journal on: each block is appended to its log before
// it is parsed; the log reaches the disk from a thread of its own.
void BM_CueLatencyJournal(benchmark::State& state) { MeasureCue(state, true, true); }

// One block fed whole, timed until its key press; false when the display
// went away.
bool TimeCue(benchmark::State& state, Desktop& desktop, Show& show, std::string_view block) {
  Desktop::PressClock press(desktop);
  const Clock::time_point start = Clock::now();
  show.Feed(reinterpret_cast<const unsigned char*>(block.data()), block.size());
  Clock::time_point pressed;
  if (!press.Take(pressed)) {
    state.SkipWithError("the display went away");
    return false;
  }
  state.SetIterationTime(std::chrono::duration<double>(pressed - start).count());
  desktop.DropEvents();
  return true;
}

// The cue of the first block after start, the journal on (range 2) or off.
// The window starts as the program starts it, and the journal with it; the
// first block comes once the operator has connected, after the start's disk
// work and a pause no operator is quicker than. Each repetition is a new
// window on a new folder.
constexpr std::chrono::milliseconds kOperatorConnects{200};
void BM_CueFirstBlock(benchmark::State& state) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  std::unique_ptr<TitlerCue> cue = MakeX11TitlerCue();
  const std::string block = std::string("$BibCurrent:17;") + kSpeedRecord;
  // The window starts as the program starts it: race.csv read, the journal's
  // folder taken.
  const std::string races = folder.path() + "race.csv";
  {
    std::ofstream out(races, std::ios::binary);
    out.write("\xFF\xFE" "1\0,\0" "0\0,\0" "M\0" "\r\0\n\0", 14);
  }
  int run = 0;
  for (auto _ : state) {
    const std::u16string journal = u"journal-" + Utf8ToUtf16(std::to_string(run++)) + u"/";
    Show show(folder.path(), *cue, state.range(2) != 0, false, journal.c_str());
    if (!show.controller.InitWindow(Utf8ToUtf16(races)) ||
        !show.controller.WaitUntilJournalWritten(std::chrono::seconds(10))) {
      state.SkipWithError("the window did not start");
      break;
    }
    std::this_thread::sleep_for(kOperatorConnects);
    if (!TimeCue(state, desktop, show, block)) break;
  }
}

// The cue of a block right after a rollover (a snapshot taken after every
// block), the journal on (range 2) or off.
void BM_CueAfterRollover(benchmark::State& state) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  std::unique_ptr<TitlerCue> cue = MakeX11TitlerCue();
  Show show(folder.path(), *cue, state.range(2) != 0);
  show.controller.SetJournalRolloverBytes(1);
  for (auto _ : state) {
    if (!TimeCue(state, desktop, show, kSpeedRecord)) break;
  }
}

// The least any cue can cost: the bytes of Current.csv written to a new
// file and renamed over the target, then one round trip to the X server.
void BM_WriteRenameRoundTrip(benchmark::State& state) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  // The very bytes the cue writes, made by the cue's own path once.
  const std::string bytes = [&] {
    NoCue cue;
    Show show(folder.path(), cue);
    show.Feed(reinterpret_cast<const unsigned char*>(kSpeedRecord), sizeof kSpeedRecord - 1);
    std::ifstream in(folder.path() + "Current.csv", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  if (bytes.empty()) {
    state.SkipWithError("Current.csv was not written");
    return;
  }
  const std::string temp = folder.path() + "tmp.csv";
  const std::string target = folder.path() + "Current.csv";
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
      state.SkipWithError("write or rename failed");
      break;
    }
    desktop.RoundTrip();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

// Where the time of both goes: the cue's path without the key (parser,
// Current.csv through tmp.csv), the key without the file, and one X round
// trip alone.
void BM_FeedWithoutKey(benchmark::State& state) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  NoCue cue;
  Show show(folder.path(), cue);
  const auto* record = reinterpret_cast<const unsigned char*>(kSpeedRecord);
  const size_t head = sizeof kSpeedRecord - 2;
  for (auto _ : state) {
    show.Feed(record, head);
    const Clock::time_point start = Clock::now();
    show.Feed(record + head, 1);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (!std::filesystem::exists(folder.path() + "Current.csv")) state.SkipWithError("Current.csv was not written");
}

// The cue's X part alone: the search in the kept picture, the key and its
// round trip, and the key press reaching the titling program's window.
void BM_KeyWithoutFile(benchmark::State& state) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  std::unique_ptr<TitlerCue> cue = MakeX11TitlerCue();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    cue->Post(kHotKeyF10);
    if (!desktop.WaitForKeyPress()) {
      state.SkipWithError("the display went away");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    desktop.DropEvents();
  }
}

void BM_RoundTrip(benchmark::State& state) {
  Desktop desktop(state.range(1) == kStackingList);
  ResultFolder folder(static_cast<Folder>(state.range(0)));
  if (!Prepare(state, desktop, folder)) return;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    desktop.RoundTrip();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tmpfs", "stacking"});
  for (int folder : {kDisk, kTmpfs}) {
    for (int stacking : {kBareServer, kStackingList}) b->Args({folder, stacking});
  }
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}
// The journal's moments on a disk folder and a bare server: off (0) and on (1).
void JournalCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tmpfs", "stacking", "journal"});
  for (int journal : {0, 1}) b->Args({kDisk, kBareServer, journal});
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CueFirstBlock)->Apply(JournalCases)->Iterations(50);
BENCHMARK(BM_CueAfterRollover)->Apply(JournalCases);
BENCHMARK(BM_WriteRenameRoundTrip)->Apply(Cases);
BENCHMARK(BM_CueLatency)->Apply(Cases);
BENCHMARK(BM_CueLatencyJournal)->Apply(Cases);
BENCHMARK(BM_CueProcessed)->Apply(Cases);
BENCHMARK(BM_FeedWithoutKey)->Apply(Cases);
BENCHMARK(BM_KeyWithoutFile)->Apply(Cases);
BENCHMARK(BM_RoundTrip)->Apply(Cases);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
