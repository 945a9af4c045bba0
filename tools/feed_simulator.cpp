// A stand-in for the scoring server, for rehearsals and demonstrations.
//
// Listens for Kestrelview and plays a two-run ski-jumping competition for
// the competitors of one race of a start list: for each jump the bib, the
// name, speed, distance, wind and the five judges' marks, then the result
// list. The same seed always gives the same competition.
//
//   feed_simulator [--port 25000] [--bind 127.0.0.1] [--pace-ms 400]
//                  [--players samples/players.csv] [--race 1] [--seed 1]
//                  [--loop]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/player_import.h"
#include "model/competition_state.h"
#include "platform/fs.h"
#include "text/utf.h"

namespace {

struct Options {
  uint16_t port = 25000;
  std::string bind = "127.0.0.1";
  int paceMilliseconds = 400;
  std::string players = "samples/players.csv";
  int race = 1;
  uint32_t seed = 1;
  bool loop = false;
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
  std::string name;  // as the server writes it: upper case, UTF-8
  double skill = 0;  // 0 weakest .. 1 strongest
  Jump jumps[2];
  int totalTenths[2] = {};  // after run 1, after run 2
};

// Bytes to send, then a pause; a note is only shown to the operator.
struct Step {
  std::string bytes;
  int pauseMilliseconds = 0;
  std::string note;
};

Step Send(std::string bytes, int pauseMilliseconds) { return {std::move(bytes), pauseMilliseconds, {}}; }
Step Note(std::string note, int pauseMilliseconds) { return {{}, pauseMilliseconds, std::move(note)}; }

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

std::vector<Jumper> LoadStartList(const Options& options, std::string& error) {
  kv::CompetitionState state;
  std::u16string errorText;
  if (!kv::ImportPlayers(state, kv::FromNativePath(options.players), errorText, [] {})) {
    error = kv::Utf16ToUtf8(errorText);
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
    jumper.name = ServerName(starters[i]->Name);
    // Start lists run from the weakest to the strongest.
    jumper.skill = starters.size() > 1 ? static_cast<double>(i) / static_cast<double>(starters.size() - 1) : 1.0;
    jumpers.push_back(std::move(jumper));
  }
  if (jumpers.empty()) error = "no competitor of race " + std::to_string(options.race) + " in " + options.players;
  return jumpers;
}

// Best first; ties share a rank, as on the results board.
std::string ResultList(const std::vector<const Jumper*>& done, int run) {
  std::vector<const Jumper*> ranked = done;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [run](auto* a, auto* b) { return a->totalTenths[run] > b->totalTenths[run]; });
  std::string rows;
  int rank = 0;
  for (size_t i = 0; i < ranked.size(); ++i) {
    const Jumper& jumper = *ranked[i];
    if (i == 0 || jumper.totalTenths[run] != ranked[i - 1]->totalTenths[run]) rank = static_cast<int>(i) + 1;
    rows += "$Rank:" + std::to_string(rank) + ";$Name:" + jumper.name + ";";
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
  steps.push_back(Send("$NameCurrent:" + jumper.name + ";\r\n", pace * 2));
  steps.push_back(Send("$" + r + "SpeedCurrent:" + Tenths(jump.speedTenths) + ";\r\n", pace * 3));
  steps.push_back(Send("$" + r + "DistanceCurrent:" + HalfUnits(jump.distanceHalfMetres) + ";\r\n", pace));
  steps.push_back(Send("$" + r + "WindPointCurrent:" + Tenths(jump.windTenths) + ";\r\n", pace));
  std::string marks;
  for (int judge = 0; judge < 5; ++judge) {
    marks += "$" + r + static_cast<char>('A' + judge) + "Current:" + HalfUnits(jump.judgesHalfPoints[judge]) + ";";
  }
  steps.push_back(Send(marks + "\r\n", pace * 2));
}

// The whole competition as the server sends it.
std::vector<Step> PlayCompetition(std::vector<Jumper> jumpers, uint32_t seed, int pace) {
  Dice dice(seed);
  std::vector<Step> steps{Note("Run 1 begins.", 0)};
  std::vector<const Jumper*> done;
  for (Jumper& jumper : jumpers) {
    jumper.jumps[0] = SimulateJump(jumper, dice);
    jumper.totalTenths[0] = jumper.jumps[0].pointsTenths;
    AddJump(steps, jumper, 0, pace);
    done.push_back(&jumper);
    steps.push_back(Send("$ClearList;\r\n" + ResultList(done, 0), pace * 4));
  }

  std::vector<Jumper*> secondRun;
  for (Jumper& jumper : jumpers) secondRun.push_back(&jumper);
  std::stable_sort(secondRun.begin(), secondRun.end(),
                   [](auto* a, auto* b) { return a->totalTenths[0] > b->totalTenths[0]; });
  if (secondRun.size() > kSecondRunField) secondRun.resize(kSecondRunField);
  std::reverse(secondRun.begin(), secondRun.end());

  // Time for the operator to tick "Run2" before its first jumper.
  steps.push_back(Note("Run 2 begins: tick \"Run2\" in Kestrelview.", pace * 15));
  done.clear();
  for (Jumper* jumper : secondRun) {
    jumper->jumps[1] = SimulateJump(*jumper, dice);
    jumper->totalTenths[1] = jumper->totalTenths[0] + jumper->jumps[1].pointsTenths;
    AddJump(steps, *jumper, 1, pace);
    done.push_back(jumper);
    steps.push_back(Send("$ClearList;\r\n" + ResultList(done, 1), pace * 4));
  }
  return steps;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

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

bool Play(int client, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    Narrate(step);
    if (!SendAll(client, step.bytes)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMilliseconds));
  }
  return true;
}

int Listen(const Options& options) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (::inet_pton(AF_INET, options.bind.c_str(), &address.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

template <typename T>
bool ParseNumber(const char* text, T& value) {
  const char* end = text + std::strlen(text);
  const auto [rest, failure] = std::from_chars(text, end, value);
  return failure == std::errc() && rest == end;
}

void Usage() {
  std::fprintf(stderr,
               "usage: feed_simulator [--port N] [--bind IPv4] [--pace-ms N] [--players FILE] [--race N]\n"
               "                      [--seed N] [--loop]\n"
               "Plays a two-run competition for the race's competitors to each client that connects.\n"
               "--loop plays it again and again (a new seed each time) instead of hanging up after it.\n");
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (arg == "--loop") {
      options.loop = true;
      continue;
    }
    if (value == nullptr) return false;
    if (arg == "--port") {
      ok = ParseNumber(value, options.port) && options.port != 0;
    } else if (arg == "--bind") {
      options.bind = value;
    } else if (arg == "--pace-ms") {
      ok = ParseNumber(value, options.paceMilliseconds) && options.paceMilliseconds >= 0;
    } else if (arg == "--players") {
      options.players = value;
    } else if (arg == "--race") {
      ok = ParseNumber(value, options.race);
    } else if (arg == "--seed") {
      ok = ParseNumber(value, options.seed);
    } else {
      ok = false;
    }
    if (!ok) return false;
    ++i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  std::string error;
  const std::vector<Jumper> jumpers = LoadStartList(options, error);
  if (jumpers.empty()) {
    std::fprintf(stderr, "feed_simulator: %s\n", error.c_str());
    return 1;
  }
  const int listener = Listen(options);
  if (listener < 0) {
    std::fprintf(stderr, "feed_simulator: cannot listen on %s:%u: %s\n", options.bind.c_str(), options.port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("%zu competitors of race %d. Waiting for Kestrelview on %s:%u ...\n", jumpers.size(), options.race,
              options.bind.c_str(), options.port);
  std::fflush(stdout);

  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "feed_simulator: accept failed: %s\n", std::strerror(errno));
      return 1;
    }
    std::printf("Connected.\n");
    bool connected = true;
    for (uint32_t round = 0; connected; ++round) {
      connected = Play(client, PlayCompetition(jumpers, options.seed + round, options.paceMilliseconds));
      if (!options.loop) break;
    }
    ::close(client);
    if (connected) {
      std::printf("Competition over.\n");
      break;
    }
    std::printf("Kestrelview hung up. Waiting for it again ...\n");
    std::fflush(stdout);
  }
  ::close(listener);
  return 0;
}
