// play: a seeded two-run competition for one race of a start list, sent as
// the scoring server sends it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "competition.h"
#include "feed/stream_keys.h"
#include "feed_simulator.h"
#include "files/player_import.h"
#include "model/competition_state.h"
#include "model/points.h"
#include "platform/fs.h"
#include "text/utf.h"

namespace kv::sim {

std::string Tenths(int tenths) { return Utf16ToUtf8(PointsToText(tenths)); }

std::string HalfUnits(int halves) { return Tenths(halves * 5); }

std::string WindText(int tenths) { return (tenths > 0 ? "+" : "") + Tenths(tenths); }

namespace {

// Only the best thirty of run 1 jump again, in reverse order of rank.
constexpr size_t kSecondRunField = 30;

Step Send(std::string bytes, int pauseMilliseconds) { return {std::move(bytes), pauseMilliseconds, {}, nullptr, 0, 0}; }
Step Note(std::string note, int pauseMilliseconds) { return {{}, pauseMilliseconds, std::move(note), nullptr, 0, 0}; }

// One "$key:value;" record.
std::string Record(std::string_view key, std::string_view value) {
  std::string record = "$";
  record += key;
  record += value;
  record += ';';
  return record;
}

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
  return Utf16ToUtf8(name);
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

// Distances around the K-point by skill and wind, as on the sample hill
// of K 125 scaled to the hill; marks follow the distance.
Jump SimulateJump(const Hill& hill, const Jumper& jumper, Dice& dice) {
  Jump jump;
  jump.speedTenths = dice.Between(905, 935);
  jump.windTenths = dice.Between(-45, 60);
  // Headwind (negative compensation) carries the jumper further.
  const int sampleMetres = 116 + static_cast<int>(jumper.skill * 20) + dice.Between(-7, 7) - jump.windTenths / 15;
  const int halves = sampleMetres * 2 * hill.kPoint / 125 + dice.Between(0, 1);
  jump.distanceHalfMetres = std::clamp(halves, hill.kPoint * 2 * 76 / 100, hill.kPoint * 2 * 116 / 100);
  const int overK = (jump.distanceHalfMetres - hill.kPoint * 2) * 125 / hill.kPoint;
  const int styleBase = std::clamp(34 + overK / 12, 28, 39);
  for (int& mark : jump.judgesHalfPoints) mark = std::clamp(styleBase + dice.Between(-1, 1), 28, 40);
  Score(hill, jump);
  return jump;
}

// Before a jump of run (0 or 1): who leads those done and what the jumper
// needs to draw level, with judges' points at the mean so far.
void OnTheHill(const Hill& hill, const std::vector<Jumper*>& done, int run, Jumper& jumper) {
  Jump& jump = jumper.jumps[run];
  const Jumper* leader = nullptr;
  int64_t judgesSum = 0;
  for (const Jumper* j : done) {
    if (leader == nullptr || j->totalTenths[run] > leader->totalTenths[run]) leader = j;
    judgesSum += j->jumps[run].judgesTenths;
  }
  if (leader == nullptr) return;
  jump.leaderBefore = leader->bib;
  jump.toBeatTenths = leader->totalTenths[run] - (run == 1 ? jumper.totalTenths[0] : 0);
  jump.toBeatHalfMetres = DistanceToDrawLevel(hill, jump.toBeatTenths, judgesSum, static_cast<int>(done.size()));
}

// Once the result list with him is out: his rank and who leads.
void AfterTheResult(const std::vector<Jumper*>& done, int run, Jumper& jumper) {
  jumper.jumps[run].rankAfter = jumper.rank[run];
  const Jumper* leader = nullptr;
  for (const Jumper* j : done) {
    if (leader == nullptr || j->totalTenths[run] > leader->totalTenths[run]) leader = j;
  }
  jumper.jumps[run].leaderAfter = leader->bib;
}

std::vector<Jumper> LoadStartList(const PlayOptions& options, std::string& error) {
  CompetitionState state;
  std::u16string errorText;
  if (!PathExists(FromNativePath(options.players))) {
    error = "the start list " + options.players + " does not exist (give it with --players)";
    return {};
  }
  if (!ImportPlayers(state, FromNativePath(options.players), errorText, [] {})) {
    error = "cannot read the start list " + options.players + ": " + Utf16ToUtf8(errorText);
    for (char& c : error) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    return {};
  }
  std::vector<const PlayerRecord*> starters;
  for (const PlayerRecord& record : state.Players) {
    if (record.Race == options.race) starters.push_back(&record);
  }
  std::stable_sort(starters.begin(), starters.end(), [](auto* a, auto* b) { return a->Pos < b->Pos; });
  std::vector<Jumper> jumpers;
  for (size_t i = 0; i < starters.size(); ++i) {
    Jumper jumper;
    jumper.bib = starters[i]->Bip;
    jumper.pos = starters[i]->Pos;
    jumper.name = Utf16ToUtf8(starters[i]->Name);
    jumper.region = Utf16ToUtf8(starters[i]->Region);
    jumper.flag = Utf16ToUtf8(starters[i]->Flag);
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
    rows += Record(stream::kRank<char>, std::to_string(rank));
    rows += Record(stream::kName<char>, jumper.serverName);
    for (int r = 0; r <= run; ++r) {
      rows += Record(stream::kResultDistance<char>[r], HalfUnits(jumper.jumps[r].distanceHalfMetres));
    }
    rows += Record(stream::kPoints<char>, Tenths(jumper.totalTenths[run])) + "\r\n";
  }
  return rows;
}

std::string ResultBlock(const std::vector<Jumper*>& done, int run) {
  return Record(stream::kClearList<char>, {}) + "\r\n" + ResultList(done, run);
}

void AddJump(std::vector<Step>& steps, const Jumper& jumper, int run, int pace) {
  const Jump& jump = jumper.jumps[run];
  steps.push_back(Send(Record(stream::kBibCurrent<char>, std::to_string(jumper.bib)) + "\r\n", pace));
  steps.push_back(Send(Record(stream::kNameCurrent<char>, jumper.serverName) + "\r\n", pace * 2));
  Step speed = Send(Record(stream::kSpeedCurrent<char>[run], Tenths(jump.speedTenths)) + "\r\n", pace * 3);
  speed.cue = "speed";
  speed.bib = jumper.bib;
  speed.run = run + 1;
  steps.push_back(speed);
  Step distance =
      Send(Record(stream::kDistanceCurrent<char>[run], HalfUnits(jump.distanceHalfMetres)) + "\r\n", pace);
  distance.cue = "distance";
  distance.bib = jumper.bib;
  distance.run = run + 1;
  steps.push_back(distance);
  steps.push_back(Send(Record(stream::kWindPointCurrent<char>[run], Tenths(jump.windTenths)) + "\r\n", pace));
  std::string marks;
  for (int judge = 0; judge < 5; ++judge) {
    marks += Record(stream::kJudgeCurrent<char>[run][judge], HalfUnits(jump.judgesHalfPoints[judge]));
  }
  steps.push_back(Send(marks + "\r\n", pace * 2));
}

// The whole competition as the server sends it.
Competition PlayCompetition(std::vector<Jumper> jumpers, const PlayOptions& options, int number) {
  Competition c;
  c.number = number;
  c.hill = HillOf(options.kPoint);
  c.seed = options.seed + static_cast<uint32_t>(number);
  c.jumpers = std::move(jumpers);
  const int pace = options.paceMilliseconds;
  Dice dice(c.seed);
  // A jump or result list begins with the next step; the notes before it
  // join it at the end.
  const auto begin = [&c](int run, size_t jump, int bib, bool results) {
    c.blocks.push_back({c.steps.size(), 0, run, static_cast<int>(jump), bib, results});
  };
  c.steps.push_back(Note("Run 1 begins.", 0));
  std::vector<Jumper*> done;
  for (Jumper& jumper : c.jumpers) {
    jumper.jumps[0] = SimulateJump(c.hill, jumper, dice);
    OnTheHill(c.hill, done, 0, jumper);
    jumper.totalTenths[0] = jumper.jumps[0].pointsTenths;
    c.jumped[0].push_back(static_cast<size_t>(&jumper - c.jumpers.data()));
    begin(1, done.size() + 1, jumper.bib, false);
    AddJump(c.steps, jumper, 0, pace);
    done.push_back(&jumper);
    begin(1, done.size(), jumper.bib, true);
    c.steps.push_back(Send(ResultBlock(done, 0), pace * 4));
    AfterTheResult(done, 0, jumper);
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
    jumper->jumps[1] = SimulateJump(c.hill, *jumper, dice);
    OnTheHill(c.hill, done, 1, *jumper);
    jumper->totalTenths[1] = jumper->totalTenths[0] + jumper->jumps[1].pointsTenths;
    c.jumped[1].push_back(static_cast<size_t>(jumper - c.jumpers.data()));
    begin(2, done.size() + 1, jumper->bib, false);
    AddJump(c.steps, *jumper, 1, pace);
    done.push_back(jumper);
    begin(2, done.size(), jumper->bib, true);
    c.steps.push_back(Send(ResultBlock(done, 1), pace * 4));
    AfterTheResult(done, 1, *jumper);
  }
  std::stable_sort(done.begin(), done.end(), [](auto* a, auto* b) { return a->totalTenths[1] > b->totalTenths[1]; });
  for (const Jumper* jumper : done) c.order[1].push_back(jumper->bib);

  std::vector<int64_t> offsets;
  for (const Step& step : c.steps) {
    if (step.note.rfind("Run 2", 0) == 0) c.run2At = c.bytes;
    offsets.push_back(c.bytes);
    c.bytes += static_cast<int64_t>(step.bytes.size());
  }
  for (Block& block : c.blocks) {
    while (block.firstStep > 0 && c.steps[block.firstStep - 1].bytes.empty()) --block.firstStep;
    block.offset = offsets[block.firstStep];
  }
  return c;
}

// Echoes each step so that the rehearsal can be followed.
void Narrate(const Step& step) {
  if (!step.note.empty()) Say(step.note);
  if (step.bytes.empty()) return;
  std::string line;
  for (char c : step.bytes) {
    if (c != '\r' && c != '\n') line += c;
  }
  if (line.size() > 100) line = line.substr(0, 97) + "...";
  Say("  " + line);
}

// "jump 17 of run 1 (bib 23)", for the operator.
std::string Describe(const Block& block) {
  const std::string jump = "jump " + std::to_string(block.jump) + " of run " + std::to_string(block.run);
  if (block.results) return "the result list after " + jump;
  return jump + " (bib " + std::to_string(block.bib) + ")";
}

// Plays c from block from on. started follows the last block whose bytes
// began to go out: where the next client goes on if this one goes. False
// when the client went (or was cut off).
bool PlaySteps(Client& client, const Competition& c, SideFile& side, bool quiet, size_t from, size_t& started) {
  started = from;
  size_t block = from;
  for (size_t i = c.blocks[from].firstStep; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    while (block + 1 < c.blocks.size() && c.blocks[block + 1].firstStep <= i) ++block;
    if (!quiet) Narrate(step);
    if (!step.bytes.empty()) started = block;
    // Noted before the first byte goes out, so that the cue it brings is
    // always later.
    if (step.cue != nullptr) side.Sent(c, step);
    if (!client.SendOrCut(step.bytes)) return false;
    // A client that goes now may not have read this step: it is found gone
    // before the next block counts as begun.
    if (!client.Pause(step.pauseMilliseconds)) return false;
  }
  return true;
}

// PlaySteps, with the side file and the operator told how it ended.
bool Play(Client& client, const Competition& c, SideFile& side, bool quiet, size_t from, size_t& started) {
  const bool connected = PlaySteps(client, c, side, quiet, from, started);
  if (client.WasCut()) {
    side.Line("cut\t" + std::to_string(c.number) + "\t" + std::to_string(client.Sent()));
    if (!quiet) Say("Cut the connection off after " + std::to_string(client.Sent()) + " bytes.");
  } else if (connected) {
    side.Line("played\t" + std::to_string(c.number));
    if (!quiet) Say("Competition over.");
  }
  return connected;
}

// The one competition of --resume, handed on from client to client. Serve
// runs their sessions one after the other (Turns), so no two touch it at
// once.
struct Progress {
  size_t block = 0;  // where the next client begins
  bool planned = false;
  bool over = false;
};

}  // namespace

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
    Say(std::to_string(jumpers.size()) + " competitors of race " + std::to_string(options.race) + " from " +
        options.players + ".");
  }
  std::atomic<int> next{0};
  if (serve.rounds == 0 && !options.loop && !options.resume) serve.rounds = 1;
  const Competition resumed = options.resume ? PlayCompetition(jumpers, options, next++) : Competition{};
  Progress progress;
  const auto session = [&](Client& client, int number) {
    if (number == 0 && options.cutAt >= 0) client.CutAfter(options.cutAt);
    bool connected = true;
    size_t started = 0;
    if (options.resume) {
      // Planned once: the side file tells the competition as if unbroken.
      if (!progress.planned) {
        side.Plan(resumed);
        progress.planned = true;
      } else {
        side.Line("resumed\t" + std::to_string(resumed.number) + "\t" +
                  std::to_string(resumed.blocks[progress.block].offset));
      }
      connected = Play(client, resumed, side, serve.quiet, progress.block, started);
      progress.block = started;
      progress.over = connected;
    } else {
      do {
        const Competition c = PlayCompetition(jumpers, options, next++);
        side.Plan(c);
        connected = Play(client, c, side, serve.quiet, 0, started);
      } while (connected && options.loop);
    }
    if (connected && options.hold) AwaitHangUp(client);
    if (!connected && !client.WasCut() && !serve.quiet) Say("The client hung up.");
  };
  if (!options.resume) return Serve(serve, "a two-run competition", session);
  const Turns turns{[&] { return progress.over; },
                    [&](int number) {
                      return number == 0 ? std::string() : ": resuming at " + Describe(resumed.blocks[progress.block]);
                    }};
  return Serve(serve, "a two-run competition (going on where the last client left it)", session, &turns);
}

}  // namespace kv::sim
