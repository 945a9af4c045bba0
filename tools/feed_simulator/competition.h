#pragma once
// The competition that play simulates and sends, and the side file that
// tells tests (and the operator) what was sent and ranked.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kv::sim {

// The hill of the competition: its K-point, and by the table the points
// per metre and at the K-point.
struct Hill {
  int kPoint = 125;
  int metreTenths = 18;
  int atKTenths = 600;
};
Hill HillOf(int kPoint);

struct Jump {
  int speedTenths = 0;  // km/h
  int distanceHalfMetres = 0;
  int windTenths = 0;  // wind compensation points, may be negative
  int judgesHalfPoints[5] = {};
  int pointsTenths = 0;
  // The marks that do not count (judge 0 to 4) and the sum of the others.
  int struckHighest = 0;
  int struckLowest = 0;
  int judgesTenths = 0;
  // On the hill: who led the run and what it took to draw level with him
  // (run 2: his total less this jumper's run 1); 0 without a leader. The
  // distance assumes the mean counting sum so far, without wind.
  int leaderBefore = 0;
  int toBeatTenths = 0;
  int toBeatHalfMetres = 0;
  // Once his row is in the result list: his rank and who leads.
  int rankAfter = 0;
  int leaderAfter = 0;
};

// The marks, their sum and the jump's points: the K-point's points plus or
// minus the metres times the points per metre, the three counting marks
// and the wind compensation.
void Score(const Hill& hill, Jump& jump);
// The shortest distance in half metres whose points reach toBeatTenths
// with judges' points at the mean of the sums so far (54.0 before any).
int DistanceToDrawLevel(const Hill& hill, int toBeatTenths, int64_t judgesSum, int judgesCount);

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

// What a resumed client gets again whole: a jump (from the jumper's bib to
// the judges' marks) or a result list (from ClearList to its last row). The
// notes before a block's first bytes, with their pauses (the one before run
// 2), belong to it.
struct Block {
  size_t firstStep = 0;
  int64_t offset = 0;  // bytes of the competition before it
  int run = 0;         // 1 or 2
  int jump = 0;        // of the run, from 1: this jump or the one the list follows
  int bib = 0;         // of that jumper
  bool results = false;
};

struct Competition {
  int number = 0;
  Hill hill;
  uint32_t seed = 0;
  std::vector<Jumper> jumpers;  // start order
  std::vector<Step> steps;
  std::vector<Block> blocks;  // in the order sent
  int64_t bytes = 0;
  int64_t run2At = 0;  // bytes sent before the first of run 2
  std::vector<int> order[2];      // bibs of the final result list of each run
  std::vector<size_t> jumped[2];  // jumpers in the order of their jumps
};

// Tenths (points, speeds, wind) and halves (distances, marks) as text, by
// Kestrelview's own rule for points, which the server's numbers follow.
std::string Tenths(int tenths);
std::string HalfUnits(int halves);
// Tenths with their sign: "+4.2", "-3.0", "0.0".
std::string WindText(int tenths);

// What play sent and ranked, for tests and for checking a rehearsal by eye:
// tab-separated lines, described in README.md. Without a path it writes
// nothing. Sessions on several threads share it.
class SideFile {
 public:
  SideFile() = default;
  SideFile(const SideFile&) = delete;
  SideFile& operator=(const SideFile&) = delete;
  ~SideFile();

  bool Open(const std::string& path);
  // Before the first byte of the competition goes out.
  void Plan(const Competition& c);
  // When a speed or distance record starts to go out, on the steady clock.
  void Sent(const Competition& c, const Step& step);
  void Line(const std::string& text);

 private:
  std::FILE* file_ = nullptr;
  std::mutex mutex_;
};

}  // namespace kv::sim
