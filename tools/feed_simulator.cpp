// The rehearsal tool: a stand-in for the scoring server, and a recorder of
// the real one.
//
//   play    plays a seeded two-run competition for one race of a start list
//   record  connects to a scoring server, as Kestrelview does, and stores
//           every block it receives with its time
//   replay  serves such a recording to each client that connects
//
// `feed_simulator --help` and `feed_simulator <command> --help` explain the
// options; README.md describes the recording format.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/player_import.h"
#include "model/competition_state.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/server_socket.h"
#include "platform/socket.h"
#include "text/utf.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- serving

struct ServeOptions {
  std::string bind = "127.0.0.1";
  uint16_t port = 25000;
  int rounds = 0;  // clients to serve before ending; 0: no end
  bool chop = false;
  bool quiet = false;
};

// What goes out to one client, in order: bytes after a pause.
struct Chunk {
  int64_t atMilliseconds = 0;  // since the connection, before any scaling
  std::string bytes;
};

// One client's end of the link. Chopped sends go out as random small writes
// (1 to 12 bytes, each on its own), so that the client meets records split
// at any byte.
class Client {
 public:
  Client(kv::SocketHandle fd, bool chop, uint32_t seed) : fd_(fd), chop_(chop), dice_(seed) {
    if (chop_) kv::SetNoDelay(fd_);
  }
  ~Client() { kv::CloseSocket(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Send(std::string_view bytes) {
    int error = 0;
    if (!chop_) return Account(kv::SendAll(fd_, bytes.data(), bytes.size(), error), bytes.size());
    while (!bytes.empty()) {
      const size_t piece = std::min<size_t>(bytes.size(), 1 + dice_() % 12);
      if (!Account(kv::SendAll(fd_, bytes.data(), piece, error), piece)) return false;
      bytes.remove_prefix(piece);
      // Long enough for the reader to take the piece on its own.
      std::this_thread::sleep_for(std::chrono::microseconds(60));
    }
    return true;
  }

  // Hangs up after the first limit bytes, in the middle of the record that
  // byte is part of.
  void CutAfter(int64_t limit) { cutAt_ = limit; }
  // Sends bytes (whole records) unless the cut falls inside them; then only
  // up to the cut, moved on to the first place inside a record past the
  // dollar sign that opens it.
  bool SendOrCut(std::string_view bytes) {
    if (cutAt_ < 0 || sent_ + static_cast<int64_t>(bytes.size()) <= cutAt_) return Send(bytes);
    const size_t from = static_cast<size_t>(cutAt_ - sent_);
    bool inRecord = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i >= from && inRecord && bytes[i - 1] != '$') {
        Send(bytes.substr(0, i));
        cut_ = true;
        return false;
      }
      if (!inRecord && bytes[i] == '$') {
        inRecord = true;
      } else if (inRecord && bytes[i] == ';') {
        inRecord = false;
      }
    }
    // No record left to cut into here: cut into the next one.
    const bool sent = Send(bytes);
    cutAt_ = sent_;
    return sent;
  }
  bool WasCut() const { return cut_; }
  int64_t Sent() const { return sent_; }
  int Fd() const { return fd_; }

 private:
  bool Account(bool ok, size_t count) {
    if (!ok) return false;
    sent_ += static_cast<int64_t>(count);
    return true;
  }

  kv::SocketHandle fd_;
  bool chop_;
  std::mt19937 dice_;
  int64_t cutAt_ = -1;
  bool cut_ = false;
  int64_t sent_ = 0;
};

// Waits for clients and runs session for each on a thread of its own; ends
// after options.rounds clients when that is not 0. The session's number
// counts the clients from 0.
int Serve(const ServeOptions& options, const char* what,
          const std::function<void(Client&, int number)>& session) {
  int error = 0;
  const kv::SocketHandle listener = kv::ListenTcp(options.bind, options.port, error);
  if (listener == kv::kInvalidSocket) {
    if (kv::IsAddressInUse(error)) {
      std::fprintf(stderr,
                   "feed_simulator: port %u on %s is in use: another server (or simulator) holds it. Stop it or "
                   "choose another port with --port.\n",
                   options.port, options.bind.c_str());
    } else {
      std::fprintf(stderr, "feed_simulator: cannot listen on %s:%u: %s\n", options.bind.c_str(), options.port,
                   kv::SocketErrorText(error).c_str());
    }
    return 1;
  }
  // Tests ask for port 0 and read the port the system chose from here.
  std::printf("Listening on %s:%u: %s to each client that connects.\n", options.bind.c_str(),
              kv::LocalPort(listener), what);
  std::fflush(stdout);

  std::vector<std::thread> sessions;
  for (int number = 0; options.rounds == 0 || number < options.rounds; ++number) {
    const kv::SocketHandle fd = kv::AcceptTcp(listener, error);
    if (fd == kv::kInvalidSocket) {
      std::fprintf(stderr, "feed_simulator: accept failed: %s\n", kv::SocketErrorText(error).c_str());
      break;
    }
    if (!options.quiet) std::printf("Client %d connected.\n", number + 1);
    std::fflush(stdout);
    sessions.emplace_back([&options, &session, fd, number] {
      Client client(fd, options.chop, 0x5EED0000u + static_cast<uint32_t>(number));
      session(client, number);
      if (!options.quiet) std::printf("Client %d: done after %lld bytes.\n", number + 1,
                                      static_cast<long long>(client.Sent()));
      std::fflush(stdout);
    });
  }
  for (std::thread& thread : sessions) thread.join();
  kv::CloseSocket(listener);
  return 0;
}

// Waits until the client hangs up (it never sends anything).
void AwaitHangUp(Client& client) {
  unsigned char byte[256];
  int error = 0;
  while (kv::ReceiveSome(client.Fd(), byte, sizeof byte, error) > 0) {
  }
}

// ---------------------------------------------------------------- play

struct PlayOptions {
  std::string players = "samples/players.csv";
  int race = 1;
  uint32_t seed = 1;
  int paceMilliseconds = 400;
  int runGapMilliseconds = -1;  // -1: 15 paces
  bool loop = false;
  bool hold = false;
  int64_t cutAt = -1;
  std::string sideFile;
};

// Hill of the sample competition: K-point 125 m, 60 points there and 1.8
// points per metre either side (0.9 per half metre).
constexpr int kKPointHalfMetres = 250;
constexpr int kPointsAtKTenths = 600;
constexpr int kTenthsPerHalfMetre = 9;
// Only the best thirty of run 1 jump again, in reverse order of rank.
constexpr size_t kSecondRunField = 30;

struct Jump {
  int speedTenths = 0;  // km/h
  int distanceHalfMetres = 0;
  int windTenths = 0;  // wind compensation points, may be negative
  int judgesHalfPoints[5] = {};
  int pointsTenths = 0;
};

struct Jumper {
  int bib = 0;
  int pos = 0;
  std::string name;        // as in the start list, UTF-8
  std::string region, flag;
  std::string serverName;  // as the server writes it: upper case, UTF-8
  double skill = 0;        // 0 weakest .. 1 strongest
  Jump jumps[2];
  int totalTenths[2] = {};  // after run 1, after run 2
  int rank[2] = {};
};

// Bytes to send, then a pause; a note is only shown to the operator. A cue
// marks the speed or distance record that makes Kestrelview cue the titler.
struct Step {
  std::string bytes;
  int pauseMilliseconds = 0;
  std::string note;
  const char* cue = nullptr;
  int bib = 0;
  int run = 0;
};

struct Competition {
  int number = 0;
  uint32_t seed = 0;
  std::vector<Jumper> jumpers;  // start order
  std::vector<Step> steps;
  int64_t bytes = 0;
  int64_t run2At = 0;  // bytes sent before the first of run 2
  std::vector<int> order[2];      // bibs of the final result list of each run
  std::vector<size_t> jumped[2];  // jumpers in the order of their jumps
};

Step Send(std::string bytes, int pauseMilliseconds) { return {std::move(bytes), pauseMilliseconds, {}, nullptr, 0, 0}; }
Step Note(std::string note, int pauseMilliseconds) { return {{}, pauseMilliseconds, std::move(note), nullptr, 0, 0}; }

std::string Tenths(int tenths) {
  const char* sign = tenths < 0 ? "-" : "";
  const int magnitude = tenths < 0 ? -tenths : tenths;
  return sign + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

std::string HalfUnits(int halves) { return Tenths(halves * 5); }

// Upper case as a scoring server prints names: ASCII, Latin-1 and the
// Latin Extended-A letters that European start lists use.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  const bool oddIsLower = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool evenIsLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((oddIsLower && c % 2 == 1) || (evenIsLower && c % 2 == 0)) return static_cast<char16_t>(c - 1);
  return c;
}

std::string ServerName(std::u16string name) {
  std::transform(name.begin(), name.end(), name.begin(), UpperCase);
  return kv::Utf16ToUtf8(name);
}

// The mt19937 sequence is fixed by the standard; the distributions of the
// standard library are not, so the few needed are written out here.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  int Between(int low, int high) { return low + static_cast<int>(engine_() % static_cast<uint32_t>(high - low + 1)); }

 private:
  std::mt19937 engine_;
};

Jump SimulateJump(const Jumper& jumper, Dice& dice) {
  Jump jump;
  jump.speedTenths = dice.Between(905, 935);
  jump.windTenths = dice.Between(-45, 60);
  // Headwind (negative compensation) carries the jumper further.
  const int metres = 116 + static_cast<int>(jumper.skill * 20) + dice.Between(-7, 7) - jump.windTenths / 15;
  jump.distanceHalfMetres = std::clamp(metres * 2 + dice.Between(0, 1), 190, 290);
  const int styleBase = std::clamp(34 + (jump.distanceHalfMetres - 240) / 12, 28, 39);
  for (int& mark : jump.judgesHalfPoints) mark = std::clamp(styleBase + dice.Between(-1, 1), 28, 40);

  int marks[5];
  std::copy(std::begin(jump.judgesHalfPoints), std::end(jump.judgesHalfPoints), marks);
  std::sort(std::begin(marks), std::end(marks));
  const int judgesTenths = (marks[1] + marks[2] + marks[3]) * 5;
  const int distanceTenths = kPointsAtKTenths + (jump.distanceHalfMetres - kKPointHalfMetres) * kTenthsPerHalfMetre;
  jump.pointsTenths = std::max(0, distanceTenths + judgesTenths + jump.windTenths);
  return jump;
}

std::vector<Jumper> LoadStartList(const PlayOptions& options, std::string& error) {
  kv::CompetitionState state;
  std::u16string errorText;
  if (!kv::PathExists(kv::FromNativePath(options.players))) {
    error = "the start list " + options.players + " does not exist (give it with --players)";
    return {};
  }
  if (!kv::ImportPlayers(state, kv::FromNativePath(options.players), errorText, [] {})) {
    error = "cannot read the start list " + options.players + ": " + kv::Utf16ToUtf8(errorText);
    for (char& c : error) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    return {};
  }
  std::vector<const kv::PlayerRecord*> starters;
  for (const kv::PlayerRecord& record : state.Players) {
    if (record.Race == options.race) starters.push_back(&record);
  }
  std::stable_sort(starters.begin(), starters.end(), [](auto* a, auto* b) { return a->Pos < b->Pos; });
  std::vector<Jumper> jumpers;
  for (size_t i = 0; i < starters.size(); ++i) {
    Jumper jumper;
    jumper.bib = starters[i]->Bip;
    jumper.pos = starters[i]->Pos;
    jumper.name = kv::Utf16ToUtf8(starters[i]->Name);
    jumper.region = kv::Utf16ToUtf8(starters[i]->Region);
    jumper.flag = kv::Utf16ToUtf8(starters[i]->Flag);
    jumper.serverName = ServerName(starters[i]->Name);
    // Start lists run from the weakest to the strongest.
    jumper.skill = starters.size() > 1 ? static_cast<double>(i) / static_cast<double>(starters.size() - 1) : 1.0;
    jumpers.push_back(std::move(jumper));
  }
  if (jumpers.empty()) {
    error = "the start list " + options.players + " has no competitor of race " + std::to_string(options.race) +
            " (choose the race with --race)";
  }
  return jumpers;
}

// Best first; ties share a rank, as on the results board.
std::string ResultList(std::vector<Jumper*> ranked, int run) {
  std::stable_sort(ranked.begin(), ranked.end(),
                   [run](auto* a, auto* b) { return a->totalTenths[run] > b->totalTenths[run]; });
  std::string rows;
  int rank = 0;
  for (size_t i = 0; i < ranked.size(); ++i) {
    Jumper& jumper = *ranked[i];
    if (i == 0 || jumper.totalTenths[run] != ranked[i - 1]->totalTenths[run]) rank = static_cast<int>(i) + 1;
    jumper.rank[run] = rank;
    rows += "$Rank:" + std::to_string(rank) + ";$Name:" + jumper.serverName + ";";
    rows += "$R2Distance:" + HalfUnits(jumper.jumps[0].distanceHalfMetres) + ";";
    if (run == 1) rows += "$R3Distance:" + HalfUnits(jumper.jumps[1].distanceHalfMetres) + ";";
    rows += "$Points:" + Tenths(jumper.totalTenths[run]) + ";\r\n";
  }
  return rows;
}

void AddJump(std::vector<Step>& steps, const Jumper& jumper, int run, int pace) {
  const std::string r = "R" + std::to_string(run + 1);
  const Jump& jump = jumper.jumps[run];
  steps.push_back(Send("$BibCurrent:" + std::to_string(jumper.bib) + ";\r\n", pace));
  steps.push_back(Send("$NameCurrent:" + jumper.serverName + ";\r\n", pace * 2));
  Step speed = Send("$" + r + "SpeedCurrent:" + Tenths(jump.speedTenths) + ";\r\n", pace * 3);
  speed.cue = "speed";
  speed.bib = jumper.bib;
  speed.run = run + 1;
  steps.push_back(speed);
  Step distance = Send("$" + r + "DistanceCurrent:" + HalfUnits(jump.distanceHalfMetres) + ";\r\n", pace);
  distance.cue = "distance";
  distance.bib = jumper.bib;
  distance.run = run + 1;
  steps.push_back(distance);
  steps.push_back(Send("$" + r + "WindPointCurrent:" + Tenths(jump.windTenths) + ";\r\n", pace));
  std::string marks;
  for (int judge = 0; judge < 5; ++judge) {
    marks += "$" + r + static_cast<char>('A' + judge) + "Current:" + HalfUnits(jump.judgesHalfPoints[judge]) + ";";
  }
  steps.push_back(Send(marks + "\r\n", pace * 2));
}

// The whole competition as the server sends it.
Competition PlayCompetition(std::vector<Jumper> jumpers, const PlayOptions& options, int number) {
  Competition c;
  c.number = number;
  c.seed = options.seed + static_cast<uint32_t>(number);
  c.jumpers = std::move(jumpers);
  const int pace = options.paceMilliseconds;
  Dice dice(c.seed);
  c.steps.push_back(Note("Run 1 begins.", 0));
  std::vector<Jumper*> done;
  for (Jumper& jumper : c.jumpers) {
    jumper.jumps[0] = SimulateJump(jumper, dice);
    jumper.totalTenths[0] = jumper.jumps[0].pointsTenths;
    c.jumped[0].push_back(static_cast<size_t>(&jumper - c.jumpers.data()));
    AddJump(c.steps, jumper, 0, pace);
    done.push_back(&jumper);
    c.steps.push_back(Send("$ClearList;\r\n" + ResultList(done, 0), pace * 4));
  }

  std::vector<Jumper*> secondRun;
  for (Jumper& jumper : c.jumpers) secondRun.push_back(&jumper);
  std::stable_sort(secondRun.begin(), secondRun.end(),
                   [](auto* a, auto* b) { return a->totalTenths[0] > b->totalTenths[0]; });
  for (const Jumper* jumper : secondRun) c.order[0].push_back(jumper->bib);
  if (secondRun.size() > kSecondRunField) secondRun.resize(kSecondRunField);
  std::reverse(secondRun.begin(), secondRun.end());

  // Time for the operator to tick "Run2" before its first jumper.
  const int gap = options.runGapMilliseconds >= 0 ? options.runGapMilliseconds : pace * 15;
  c.steps.push_back(Note("Run 2 begins: tick \"Run2\" in Kestrelview.", gap));
  done.clear();
  for (Jumper* jumper : secondRun) {
    jumper->jumps[1] = SimulateJump(*jumper, dice);
    jumper->totalTenths[1] = jumper->totalTenths[0] + jumper->jumps[1].pointsTenths;
    c.jumped[1].push_back(static_cast<size_t>(jumper - c.jumpers.data()));
    AddJump(c.steps, *jumper, 1, pace);
    done.push_back(jumper);
    c.steps.push_back(Send("$ClearList;\r\n" + ResultList(done, 1), pace * 4));
  }
  std::stable_sort(done.begin(), done.end(), [](auto* a, auto* b) { return a->totalTenths[1] > b->totalTenths[1]; });
  for (const Jumper* jumper : done) c.order[1].push_back(jumper->bib);

  for (const Step& step : c.steps) {
    if (step.note.rfind("Run 2", 0) == 0) c.run2At = c.bytes;
    c.bytes += static_cast<int64_t>(step.bytes.size());
  }
  return c;
}

// What play sent and ranked, for tests and for checking a rehearsal by eye:
// tab-separated lines, described in README.md.
class SideFile {
 public:
  bool Open(const std::string& path) {
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) return false;
    std::fprintf(file_, "# feed_simulator play: what was sent and ranked\n");
    std::fflush(file_);
    return true;
  }
  ~SideFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Before the first byte of the competition goes out.
  void Plan(const Competition& c) {
    if (file_ == nullptr) return;
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "competition\t%d\tseed\t%u\tbytes\t%lld\trun2_at\t%lld\n", c.number, c.seed,
                 static_cast<long long>(c.bytes), static_cast<long long>(c.run2At));
    for (const Jumper& j : c.jumpers) {
      std::fprintf(file_, "jumper\t%d\t%d\t%d\t%s\t%s\t%s\t%s\n", c.number, j.bib, j.pos, j.name.c_str(),
                   j.region.c_str(), j.flag.c_str(), j.serverName.c_str());
    }
    for (int run = 0; run < 2; ++run) {
      for (const size_t index : c.jumped[run]) {
        const Jumper& j = c.jumpers[index];
        const Jump& jump = j.jumps[run];
        std::string marks;
        for (int mark : jump.judgesHalfPoints) {
          marks += '\t';
          marks += HalfUnits(mark);
        }
        std::fprintf(file_, "jump\t%d\t%d\t%d\t%s\t%s\t%s%s\t%s\t%s\t%d\n", c.number, run + 1, j.bib,
                     Tenths(jump.speedTenths).c_str(), HalfUnits(jump.distanceHalfMetres).c_str(),
                     Tenths(jump.windTenths).c_str(), marks.c_str(), Tenths(jump.pointsTenths).c_str(),
                     Tenths(j.totalTenths[run]).c_str(), j.rank[run]);
      }
      std::string bibs;
      for (int bib : c.order[run]) {
        bibs += '\t';
        bibs += std::to_string(bib);
      }
      std::fprintf(file_, "order\t%d\t%d%s\n", c.number, run + 1, bibs.c_str());
    }
    std::fflush(file_);
  }

  // When a speed or distance record starts to go out, on the steady clock.
  void Sent(const Competition& c, const Step& step) {
    if (file_ == nullptr) return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "sent\t%d\t%d\t%s\t%d\t%lld\n", c.number, step.run, step.cue, step.bib,
                 static_cast<long long>(now.count()));
    std::fflush(file_);
  }

  void Line(const std::string& text) {
    if (file_ == nullptr) return;
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
  std::mutex mutex_;
};

// Echoes each step so that the rehearsal can be followed.
void Narrate(const Step& step) {
  if (!step.note.empty()) std::printf("%s\n", step.note.c_str());
  if (step.bytes.empty()) return;
  std::string line;
  for (char c : step.bytes) {
    if (c != '\r' && c != '\n') line += c;
  }
  if (line.size() > 100) line = line.substr(0, 97) + "...";
  std::printf("  %s\n", line.c_str());
  std::fflush(stdout);
}

// False when the client went (or was cut off).
bool PlaySteps(Client& client, const Competition& c, SideFile& side, bool quiet) {
  for (const Step& step : c.steps) {
    if (!quiet) Narrate(step);
    // Noted before the first byte goes out, so that the cue it brings is
    // always later.
    if (step.cue != nullptr) side.Sent(c, step);
    if (!client.SendOrCut(step.bytes)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMilliseconds));
  }
  return true;
}

int RunPlay(const PlayOptions& options, ServeOptions serve) {
  std::string error;
  const std::vector<Jumper> jumpers = LoadStartList(options, error);
  if (jumpers.empty()) {
    std::fprintf(stderr, "feed_simulator: %s\n", error.c_str());
    return 1;
  }
  SideFile side;
  if (!side.Open(options.sideFile)) {
    std::fprintf(stderr, "feed_simulator: cannot create the side file %s: %s\n", options.sideFile.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!serve.quiet) {
    std::printf("%zu competitors of race %d from %s.\n", jumpers.size(), options.race, options.players.c_str());
  }
  std::atomic<int> next{0};
  if (serve.rounds == 0 && !options.loop) serve.rounds = 1;
  return Serve(serve, "a two-run competition", [&](Client& client, int number) {
    if (number == 0 && options.cutAt >= 0) client.CutAfter(options.cutAt);
    bool connected = true;
    do {
      const Competition c = PlayCompetition(jumpers, options, next++);
      side.Plan(c);
      connected = PlaySteps(client, c, side, serve.quiet);
      if (client.WasCut()) {
        side.Line("cut\t" + std::to_string(c.number) + "\t" + std::to_string(client.Sent()));
        if (!serve.quiet) std::printf("Cut the connection off after %lld bytes.\n", static_cast<long long>(client.Sent()));
      } else if (connected) {
        side.Line("played\t" + std::to_string(c.number));
        if (!serve.quiet) std::printf("Competition over.\n");
      }
    } while (connected && options.loop);
    if (connected && options.hold) AwaitHangUp(client);
    if (!connected && !client.WasCut() && !serve.quiet) std::printf("The client hung up.\n");
  });
}

// ---------------------------------------------------------------- recording

// A recording is text, so that it survives mail, editors and version
// control: the header line, then one line per block received, as
//   <milliseconds since the connection> <byte count> <bytes>
// with the bytes escaped (\\, \r, \n, \t, \xHH; printable ASCII as is).
constexpr std::string_view kRecordingMagic = "KESTRELVIEW-FEED-RECORDING 1";

std::string Escape(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c == ' ' && i + 1 < bytes.size()) {
      out += ' ';  // a blank at the end would not survive an editor
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool ParseWhole(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Reads a whole recording. A last line without its line end is a block cut
// off mid-way (a recorder that was killed): it is left out, with a warning.
bool ReadRecording(const std::string& path, std::vector<Chunk>& chunks, std::string& error, std::string& warning) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open the recording " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string content;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) {
    error = "cannot read the recording " + path;
    return false;
  }
  if (content.compare(0, kRecordingMagic.size(), kRecordingMagic) != 0) {
    error = "the file " + path + " is not a feed recording: its first line must begin with \"" +
            std::string(kRecordingMagic) + "\"";
    return false;
  }
  std::string_view rest = content;
  int lineNumber = 0;
  int64_t previous = 0;
  std::string bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      warning = "the recording " + path + " ends in the middle of a block (line " + std::to_string(lineNumber + 1) +
                "); the " + std::to_string(chunks.size()) + " whole blocks before it are replayed";
      return true;
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on Windows
    if (lineNumber == 1) continue;  // the header
    if (line.empty()) continue;
    const size_t space1 = line.find(' ');
    const size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    int64_t at = 0;
    int64_t count = 0;
    if (space2 == std::string_view::npos || !ParseWhole(line.substr(0, space1), at) ||
        !ParseWhole(line.substr(space1 + 1, space2 - space1 - 1), count) ||
        !Unescape(line.substr(space2 + 1), bytes) || static_cast<int64_t>(bytes.size()) != count || count == 0 ||
        at < previous) {
      error = "the recording " + path + " is broken at line " + std::to_string(lineNumber) +
              ": expected \"<milliseconds> <byte count> <escaped bytes>\" with times that never go back";
      return false;
    }
    previous = at;
    chunks.push_back({at, bytes});
  }
  return true;
}

// ---------------------------------------------------------------- record

std::atomic<kv::SocketHandle> gRecordingSocket{kv::kInvalidSocket};

// Ctrl-C ends the recording as a server's hang-up would: the blocked read
// returns and everything received so far is on disk.
void StopRecording() {
  const kv::SocketHandle fd = gRecordingSocket.load();
  if (fd != kv::kInvalidSocket) kv::ShutdownSocket(fd);
}

bool ParseEndpoint(const std::string& text, uint32_t& ip, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  int64_t value = 0;
  if (!ParseWhole(text.substr(colon + 1), value) || value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  ip = 0;
  std::string_view address = std::string_view(text).substr(0, colon);
  for (int part = 0; part < 4; ++part) {
    const size_t dot = address.find('.');
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    if (!ParseWhole(address.substr(0, dot), value) || value > 255) return false;
    ip = ip << 8 | static_cast<uint32_t>(value);
    address.remove_prefix(dot == std::string_view::npos ? address.size() : dot + 1);
  }
  return true;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  return text;
}

int RunRecord(const std::string& from, const std::string& out) {
  uint32_t ip = 0;
  uint16_t port = 0;
  if (!ParseEndpoint(from, ip, port)) {
    std::fprintf(stderr, "feed_simulator: give the scoring server as IPv4:PORT, for example 192.168.1.20:25000 (not "
                         "\"%s\")\n",
                 from.c_str());
    return 2;
  }
  // Connected first, so that a server that is not there leaves an earlier
  // recording of the same name alone.
  int error = 0;
  const kv::SocketHandle fd = kv::CreateTcpSocket(error);
  if (fd == kv::kInvalidSocket || !kv::ConnectWithTimeout(fd, ip, port, 10000, error)) {
    std::fprintf(stderr, "feed_simulator: cannot connect to %s: %s\n", from.c_str(), kv::SocketErrorText(error).c_str());
    if (fd != kv::kInvalidSocket) kv::CloseSocket(fd);
    return 1;
  }
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "feed_simulator: cannot create %s: %s\n", out.c_str(), std::strerror(errno));
    kv::CloseSocket(fd);
    return 1;
  }
  std::fprintf(file, "%s from %s at %s\n", kRecordingMagic.data(), from.c_str(), UtcNow().c_str());
  std::fflush(file);
  gRecordingSocket.store(fd);
  kv::SetInterruptHandler(StopRecording);
  std::printf("Recording %s into %s; Ctrl-C ends it.\n", from.c_str(), out.c_str());
  std::fflush(stdout);

  const auto start = Clock::now();
  std::vector<unsigned char> buffer(16384);
  long long blocks = 0;
  long long total = 0;
  bool written = true;
  for (;;) {
    const long n = kv::ReceiveSome(fd, buffer.data(), buffer.size(), error);
    if (n <= 0) break;
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const std::string line = std::to_string(at) + " " + std::to_string(n) + " " +
                             Escape(std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n))) +
                             "\n";
    // Each block reaches the disk whole before the next read, so a recorder
    // that is killed leaves a readable file.
    written = std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0;
    if (!written) break;
    ++blocks;
    total += n;
  }
  kv::SetInterruptHandler(nullptr);
  gRecordingSocket.store(kv::kInvalidSocket);
  kv::CloseSocket(fd);
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "feed_simulator: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("Recorded %lld blocks, %lld bytes in %.1f s.\n", blocks, total, seconds);
  return 0;
}

// ---------------------------------------------------------------- replay

int RunReplay(const std::string& path, double speed, bool asFastAsPossible, ServeOptions serve) {
  std::vector<Chunk> chunks;
  std::string error;
  std::string warning;
  if (!ReadRecording(path, chunks, error, warning)) {
    std::fprintf(stderr, "feed_simulator: %s\n", error.c_str());
    return 1;
  }
  if (!warning.empty()) std::fprintf(stderr, "feed_simulator: warning: %s\n", warning.c_str());
  if (chunks.empty()) {
    std::fprintf(stderr, "feed_simulator: the recording %s holds no block\n", path.c_str());
    return 1;
  }
  int64_t bytes = 0;
  for (const Chunk& chunk : chunks) bytes += static_cast<int64_t>(chunk.bytes.size());
  if (!serve.quiet) {
    std::printf("%zu blocks, %lld bytes over %.1f s recorded.\n", chunks.size(), static_cast<long long>(bytes),
                static_cast<double>(chunks.back().atMilliseconds) / 1000.0);
  }
  return Serve(serve, "the recording", [&](Client& client, int) {
    const auto start = Clock::now();
    for (const Chunk& chunk : chunks) {
      if (!asFastAsPossible) {
        const auto due = std::chrono::duration<double, std::milli>(static_cast<double>(chunk.atMilliseconds) / speed);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(due));
      }
      if (!client.Send(chunk.bytes)) return;
    }
  });
}

void AddServeOptions(CLI::App& command, ServeOptions& serve, bool rounds) {
  command.add_option("--port", serve.port, "TCP port to listen on; 0 lets the system choose one (it is printed)")
      ->capture_default_str();
  command.add_option("--bind", serve.bind, "IPv4 address to listen on; 0.0.0.0 for every interface")
      ->capture_default_str();
  if (rounds) {
    command.add_option("--rounds", serve.rounds, "serve this many clients, then end (default: play 1, replay no end)");
  }
  command.add_flag("--chop", serve.chop,
                   "send in random small writes of 1 to 12 bytes, so that the client meets records split at any byte");
  command.add_flag("--quiet", serve.quiet, "print only the listening address and errors");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Rehearse a ski-jumping broadcast without the scoring server: play a simulated competition, record a real "
      "scoring feed at the venue, or replay a recording to Kestrelview.\n"
      "Servers listen on 127.0.0.1 unless --bind says otherwise; in Kestrelview set TCP... to that address and port "
      "and tick Watch.",
      "feed_simulator"};
  app.require_subcommand(1);
  // Options are "--name" everywhere: on Windows, CLI11 would otherwise read
  // "/name" as an option too, and a path such as /shows/final.kvfeed with it.
  // Set before the sub-commands, which copy it.
  app.allow_windows_style_options(false);

  ServeOptions playServe;
  PlayOptions play;
  CLI::App* playCommand = app.add_subcommand(
      "play",
      "Play a two-run competition for one race of a start list to each client that connects. The same seed gives "
      "the same competition; run 2 is for the best 30 of run 1, in reverse order of rank. Each client gets the "
      "next competition (seed, seed + 1, ...) and is hung up on after it.");
  playCommand->add_option("--players", play.players, "start list, as Kestrelview imports it")->capture_default_str();
  playCommand->add_option("--race", play.race, "race of the start list to play")->capture_default_str();
  playCommand->add_option("--seed", play.seed, "seed of the first competition")->capture_default_str();
  playCommand->add_option("--pace-ms", play.paceMilliseconds, "time unit between records; 0 plays at top speed")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  playCommand->add_option("--run-gap-ms", play.runGapMilliseconds,
                          "pause before run 2, in which the operator ticks Run2 (default 15 paces)")
      ->check(CLI::NonNegativeNumber);
  playCommand->add_flag("--loop", play.loop, "play competition after competition to a client, never hanging up");
  playCommand->add_flag("--hold", play.hold, "keep the connection open after the competition until the client leaves");
  playCommand->add_option("--cut-at", play.cutAt,
                          "hang up on the first client after this many bytes, in the middle of a record")
      ->check(CLI::NonNegativeNumber);
  playCommand->add_option("--side-file", play.sideFile,
                          "write there what is sent and ranked: each jump, the result order, when each speed and "
                          "distance went out");
  AddServeOptions(*playCommand, playServe, true);

  std::string from;
  std::string out;
  CLI::App* recordCommand = app.add_subcommand(
      "record",
      "Connect to a scoring server as Kestrelview does and store every block received, with its time, until the "
      "server hangs up or Ctrl-C. The file is text: a header line, then one line per block (see README.md); a "
      "recording cut off mid-way stays readable up to its last whole block.");
  recordCommand->add_option("--from", from, "the scoring server, as IPv4:PORT")->required();
  recordCommand->add_option("--out", out, "the recording to write (replaced if it exists)")->required();

  ServeOptions replayServe;
  replayServe.rounds = 0;
  std::string recording;
  double speed = 1.0;
  bool asFastAsPossible = false;
  CLI::App* replayCommand = app.add_subcommand(
      "replay", "Serve a recording to each client that connects, with its recorded timing (scaled by --speed).");
  replayCommand->add_option("recording", recording, "a file written by record")->required();
  CLI::Option* speedOption =
      replayCommand->add_option("--speed", speed, "2 plays twice as fast, 0.5 at half speed")
          ->capture_default_str()
          ->check(CLI::PositiveNumber);
  replayCommand->add_flag("--as-fast-as-possible", asFastAsPossible, "send every block at once, without pauses")
      ->excludes(speedOption);
  AddServeOptions(*replayCommand, replayServe, true);

  CLI11_PARSE(app, argc, argv);

  int error = 0;
  if (!kv::StartSockets(error)) {
    std::fprintf(stderr, "feed_simulator: cannot use the network: %s\n", kv::SocketErrorText(error).c_str());
    return 1;
  }

  if (*recordCommand) return RunRecord(from, out);
  if (*replayCommand) return RunReplay(recording, speed, asFastAsPossible, replayServe);
  if (play.loop && play.hold) {
    std::fprintf(stderr, "feed_simulator: --loop never ends a competition for --hold to wait after\n");
    return 2;
  }
  return RunPlay(play, playServe);
}
