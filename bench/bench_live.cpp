// The live-data feed. Two questions:
//  - what publishing costs the window's thread per change, off and on,
//    against the Current.csv write the same change causes anyway;
//  - how long a record takes from its last byte on the scoring connection
//    to the "current" event read by a client on loopback, beside the time
//    to the cue (Current.csv written, key posted) in the same run and one
//    loopback round trip. The argument is the number of clients reading.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "live/live_data.h"
#include "output/titler_files.h"
#include "support/temp_dir.h"
#include "text/utf.h"
#include "ui/core/controller.h"
#include "ui/core/race_selector.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

class BenchView : public MainView {
 public:
  int SelectedRaceItem() const override { return 0; }
  bool IsRun2Checked() const override { return false; }
  void AddRaceItem(std::u16string_view) override {}
  void ShowLastIndicator(bool) override {}
  void StartWindowTimer(int, int) override {}
  void StopWindowTimer(int) override {}
  void SetPageCount(int) override {}
  bool IsWatchChecked() const override { return false; }
  void SetWatchCheck(bool) override {}
  void ShowMessage(std::u16string_view, std::u16string_view, MessageIcon) override {}
  void ShowNotice(std::u16string_view, std::u16string_view, MessageIcon) override {}
  void CloseNotice() override {}
  void SetJournalMark(std::u16string_view) override {}
  bool AskYesNo(std::u16string_view, std::u16string_view) override { return false; }
  void SetStatusText(std::u16string_view) override {}
  void SetTitlerText(std::u16string_view) override {}
  void SetCurrentPlayerText(std::u16string_view) override {}
  void SelectRaceItem(int) override {}
  void SetRun2Checked(bool) override {}
  int StandingsClientWidth() const override { return 700; }
  void SetStandingsColumns(const std::vector<StandingsColumn>&) override {}
  void SetStandingsRows(std::vector<StandingsRow>) override {}
  std::u16string StandingsCellText(int, int) const override { return {}; }
  PlayerInfoResult RunPlayerInfo(const PlayerRecord&, PlayerRecord&) override { return PlayerInfoResult::Cancel; }
  bool RunTcpSettings(uint32_t&, int32_t&, bool&) override { return false; }
  std::optional<std::u16string> RunFileDialog(const FileDialogRequest&) override { return std::nullopt; }
  void CloseWindow() override {}
};

// Remembers when the last key went out: Current.csv is in place by then.
class TimingCue : public TitlerCue {
 public:
  bool Post(uint32_t) override {
    postedAt = Clock::now();
    return true;
  }
  Clock::time_point postedAt{};
};

// Two races of 60 jumpers, results of run 1 for all, one jumper on the hill.
void FillCompetition(CompetitionState& state) {
  state.Races = {{1, false, u"Men HS140"}, {2, true, u"Ladies HS98"}};
  for (int i = 0; i < 120; ++i) {
    PlayerRecord& r = state.Players.emplace_back();
    r.Bip = i % 60 + 1;
    r.Race = 1 + i / 60;
    r.Pos = i % 60 + 1;
    r.Name = u"Jumper Number " + AsciiToUtf16(std::to_string(i));
    r.TcpName = u"JUMPER " + AsciiToUtf16(std::to_string(i));
    r.Region = u"NOR";
    r.Speed[0] = u"91.4";
    r.Distance[0] = u"128.5";
    r.Wind[0] = u"-4.2";
    r.Rank[0] = 1 + (i * 7) % 60;
    r.Points[0] = 1200 + i % 100;
    for (std::u16string& mark : r.Referee[0]) mark = u"18.5";
  }
  state.Current = &state.Players.front();
  state.OnHill = state.Current;
}

// A client of /api/events on a thread of its own that drains the stream.
class StreamReader {
 public:
  explicit StreamReader(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const char request[] = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd_, request, sizeof request - 1, MSG_NOSIGNAL);
    thread_ = std::thread([this] { Run(); });
  }
  ~StreamReader() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

  // Blocks until a "current" event holding marker has been read; the time
  // it was read.
  Clock::time_point WaitFor(const std::string& marker) {
    std::unique_lock<std::mutex> lock(mutex_);
    seen_.wait(lock, [&] { return seenText_.find(marker) != std::string::npos; });
    const Clock::time_point at = seenAt_;
    seenText_.clear();
    return at;
  }

 private:
  void Run() {
    std::string pending;
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      const Clock::time_point now = Clock::now();
      pending.append(chunk, static_cast<size_t>(n));
      for (size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
        const std::string block = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (block.rfind("event: current\n", 0) != 0) continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        seenText_ += block;
        seenAt_ = now;
        seen_.notify_all();
      }
    }
  }

  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::string seenText_;
  Clock::time_point seenAt_;
};

// A connected loopback TCP pair: [0] the scoring server's end, [1] ours.
struct LoopbackPair {
  int fd[2] = {-1, -1};
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    fd[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd[1], reinterpret_cast<sockaddr*>(&address), length);
    fd[0] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int one = 1;
    for (int f : fd) ::setsockopt(f, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~LoopbackPair() {
    for (int f : fd) ::close(f);
  }
};

struct Fixture {
  Fixture() {
    test::WriteBytes(dir.path() / "race.csv", test::Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98\n"));
    controller = std::make_unique<KestrelviewController>(state, settings, view, cue, trace, [](const FeedBlock&) { return 0; });
    controller->InitWindow(dir.u16("race.csv"));
    settings.ResultPath = dir.u16("Result.csv");
    state.Players.clear();
    FillCompetition(state);
  }
  test::TempDir dir;
  CompetitionState state;
  Settings settings;
  BenchView view;
  TimingCue cue;
  NullTraceSink trace;
  std::unique_ptr<KestrelviewController> controller;
};

void BM_CurrentFileWrite(benchmark::State& s) {
  Fixture f;
  std::u16string error;
  for (auto _ : s) {
    benchmark::DoNotOptimize(SavePlayerInfo(f.settings.ResultPath, *f.state.Current, 0, PlayerFile::Current, error));
  }
}
BENCHMARK(BM_CurrentFileWrite);

// A changed jumper on the hill each time. Arg: 0 off, 1 on without
// clients, 2 on with ten clients reading.
void BM_PublishJumpers(benchmark::State& s) {
  Fixture f;
  LiveData& live = f.controller->Live();
  std::vector<std::unique_ptr<StreamReader>> readers;
  if (s.range(0) > 0) {
    std::u16string error;
    live.Start(f.state, ReadSelection(f.state, f.view), 0, false, error);
    if (s.range(0) > 1) {
      for (int i = 0; i < 10; ++i) readers.push_back(std::make_unique<StreamReader>(live.Port()));
    }
  }
  bool odd = false;
  for (auto _ : s) {
    f.state.OnHill->Speed[0] = (odd = !odd) ? u"91.4" : u"91.5";
    live.PublishJumpers(f.state, ReadSelection(f.state, f.view));
  }
  readers.clear();
  live.Stop();
}
BENCHMARK(BM_PublishJumpers)->Arg(0)->Arg(1)->Arg(2);

// Every race in both runs, as a list refresh publishes them.
void BM_PublishStandings(benchmark::State& s) {
  Fixture f;
  LiveData& live = f.controller->Live();
  std::u16string error;
  if (s.range(0) > 0) live.Start(f.state, ReadSelection(f.state, f.view), 0, false, error);
  for (auto _ : s) live.PublishStandings(f.state, ReadSelection(f.state, f.view));
  live.Stop();
}
BENCHMARK(BM_PublishStandings)->Arg(0)->Arg(1);

// The list refresh the window does anyway for the same change.
void BM_StandingsRows(benchmark::State& s) {
  Fixture f;
  for (auto _ : s) benchmark::DoNotOptimize(BuildStandingsRows(f.state, 1, 0));
}
BENCHMARK(BM_StandingsRows);

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void Report(benchmark::State& s, const char* name, const std::vector<double>& microseconds) {
  s.counters[std::string(name) + "_median_us"] = Percentile(microseconds, 0.5);
  s.counters[std::string(name) + "_max_us"] = *std::max_element(microseconds.begin(), microseconds.end());
}

// The window's thread as the tool runs it: a record arrives at a random
// moment against the 100 ms status tick and is parsed at once, which
// writes Current.csv, cues and publishes; a client of /api/events reads it
// while Arg(0) - 1 others read too.
void BM_RecordToCurrentEvent(benchmark::State& s) {
  Fixture f;
  f.state.Current = nullptr;
  f.state.OnHill = nullptr;
  LiveData& live = f.controller->Live();
  std::u16string error;
  live.Start(f.state, ReadSelection(f.state, f.view), 0, false, error);
  StreamReader reader(live.Port());
  std::vector<std::unique_ptr<StreamReader>> others;
  for (int64_t i = 1; i < s.range(0); ++i) others.push_back(std::make_unique<StreamReader>(live.Port()));
  LoopbackPair scoring;
  std::mt19937 random(1);
  std::vector<double> wholeUs;
  std::vector<double> cueUs;
  auto nextTick = Clock::now() + std::chrono::milliseconds(100);
  // Runs the window until deadline: feed data as it comes, tick on time.
  auto runWindow = [&](Clock::time_point deadline) {
    for (;;) {
      const auto now = Clock::now();
      if (now >= nextTick) {
        f.controller->OnTimer(kStatusTimer);
        nextTick += std::chrono::milliseconds(100);
        continue;
      }
      if (now >= deadline) return;
      const auto wait = std::min(nextTick, deadline) - now;
      pollfd entry{scoring.fd[1], POLLIN, 0};
      const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
      if (::poll(&entry, 1, ms) == 1) {
        unsigned char buffer[16384];
        const ssize_t n = ::recv(scoring.fd[1], buffer, sizeof buffer, 0);
        if (n > 0) f.controller->OnFeedBytes(buffer, static_cast<size_t>(n));
      }
    }
  };
  int i = 0;
  for (auto _ : s) {
    ++i;
    const std::string distance = std::to_string(100 + i % 50) + "." + std::to_string(i % 10) + std::to_string(i);
    const std::string record = "$BibCurrent:" + std::to_string(1 + i % 60) + ";$R1DistanceCurrent:" + distance + ";";
    // A random phase against the tick, as a real jump has.
    runWindow(Clock::now() + std::chrono::microseconds(random() % 100000));
    const auto sent = Clock::now();
    ::send(scoring.fd[0], record.data(), record.size(), MSG_NOSIGNAL);
    std::atomic<bool> done{false};
    Clock::time_point read;
    std::thread waiter([&] {
      read = reader.WaitFor("\"distance\":\"" + distance + "\"");
      done = true;
    });
    while (!done) runWindow(Clock::now() + std::chrono::milliseconds(1));
    waiter.join();
    const double whole = std::chrono::duration<double, std::micro>(read - sent).count();
    wholeUs.push_back(whole);
    cueUs.push_back(std::chrono::duration<double, std::micro>(f.cue.postedAt - sent).count());
    s.SetIterationTime(whole / 1e6);
  }
  Report(s, "record_to_event", wholeUs);
  Report(s, "record_to_cue", cueUs);
  others.clear();
  live.Stop();
}
BENCHMARK(BM_RecordToCurrentEvent)->Arg(1)->Arg(100)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// One byte there and back between two threads on loopback TCP.
void BM_LoopbackRoundTrip(benchmark::State& s) {
  LoopbackPair pair;
  std::thread echo([&] {
    char byte;
    while (::recv(pair.fd[0], &byte, 1, 0) == 1) ::send(pair.fd[0], &byte, 1, MSG_NOSIGNAL);
  });
  std::vector<double> us;
  for (auto _ : s) {
    char byte = 'x';
    const auto start = Clock::now();
    ::send(pair.fd[1], &byte, 1, MSG_NOSIGNAL);
    ::recv(pair.fd[1], &byte, 1, 0);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  Report(s, "round_trip", us);
  ::shutdown(pair.fd[1], SHUT_RDWR);
  ::shutdown(pair.fd[0], SHUT_RDWR);
  echo.join();
}
BENCHMARK(BM_LoopbackRoundTrip);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
