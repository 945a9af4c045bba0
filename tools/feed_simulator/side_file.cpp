// The side file of play. Each line is flushed as it is written: a test reads
// it while the competition is still going out.
#include <chrono>

#include "competition.h"
#include "feed_simulator.h"

namespace kv::sim {

// Writes tab-separated lines about each competition, the first field naming the kind of line. Open
// comes first and sets file_ without the lock, so it must be done before threads share the object.
// With an empty path it succeeds without opening anything, and Plan, Sent and Line do nothing
// while file_ is null. These three write under one mutex, so lines from different threads do not
// mix.
bool SideFile::Open(const std::string& path) {
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) return false;
  std::fprintf(file_, "# feed_simulator play: what was sent and ranked\n");
  std::fflush(file_);
  return true;
}

SideFile::~SideFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Holds the lock throughout and flushes once at the end, so the lines of one competition stay
// together.
void SideFile::Plan(const Competition& c) {
  if (file_ == nullptr) return;
  std::lock_guard lock(mutex_);
  std::fprintf(file_, "competition\t%d\tseed\t%u\tbytes\t%lld\trun2_at\t%lld\n", c.number, c.seed,
               static_cast<long long>(c.bytes), static_cast<long long>(c.run2At));
  std::fprintf(file_, "hill\t%d\t%d\t%s\t%s\n", c.number, c.hill.kPoint, Tenths(c.hill.metreTenths).c_str(),
               Tenths(c.hill.atKTenths).c_str());
  for (const Jumper& j : c.jumpers) {
    std::fprintf(file_, "jumper\t%d\t%d\t%d\t%s\t%s\t%s\t%s\n", c.number, j.bib, j.pos, j.name.c_str(),
                 j.region.c_str(), j.flag.c_str(), j.serverName.c_str());
  }
  for (int run = 0; run < 2; ++run) {
    // jumped holds indexes into jumpers, whereas order below holds bibs.
    for (const size_t index : c.jumped[run]) {
      const Jumper& j = c.jumpers[index];
      const Jump& jump = j.jumps[run];
      // Each mark brings its own leading tab, which is why the format has none before marks.
      std::string marks;
      for (int mark : jump.judgesHalfPoints) {
        marks += '\t';
        marks += HalfUnits(mark);
      }
      std::fprintf(file_, "jump\t%d\t%d\t%d\t%s\t%s\t%s%s\t%s\t%s\t%d\n", c.number, run + 1, j.bib,
                   Tenths(jump.speedTenths).c_str(), HalfUnits(jump.distanceHalfMetres).c_str(),
                   Tenths(jump.windTenths).c_str(), marks.c_str(), Tenths(jump.pointsTenths).c_str(),
                   Tenths(j.totalTenths[run]).c_str(), j.rank[run]);
      // "-" for what is not known: no leader, nothing to beat.
      const auto orNone = [](bool known, const std::string& text) { return known ? text : std::string("-"); };
      const bool led = jump.leaderBefore != 0;
      // Judge indexes 0 to 4 print as A to E. The temporary strings behind c_str() live until
      // fprintf has returned.
      std::fprintf(file_, "figures\t%d\t%d\t%d\t%c\t%c\t%s\t%s\t%s\t%s\t%s\t%d\t%d\n", c.number, run + 1, j.bib,
                   'A' + jump.struckHighest, 'A' + jump.struckLowest, Tenths(jump.judgesTenths).c_str(),
                   WindText(jump.windTenths).c_str(), orNone(led, std::to_string(jump.leaderBefore)).c_str(),
                   orNone(led, Tenths(jump.toBeatTenths)).c_str(),
                   orNone(led && jump.toBeatHalfMetres > 0, HalfUnits(jump.toBeatHalfMetres)).c_str(), jump.rankAfter,
                   jump.leaderAfter);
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

void SideFile::Sent(const Competition& c, const Step& step) {
  if (file_ == nullptr) return;
  // Taken before the lock, so that waiting for another thread does not shift the time;
  // neighbouring lines may therefore be slightly out of time order.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  std::lock_guard lock(mutex_);
  std::fprintf(file_, "sent\t%d\t%d\t%s\t%d\t%lld\n", c.number, step.run, step.cue, step.bib,
               static_cast<long long>(now.count()));
  std::fflush(file_);
}

void SideFile::Line(const std::string& text) {
  if (file_ == nullptr) return;
  std::lock_guard lock(mutex_);
  std::fprintf(file_, "%s\n", text.c_str());
  std::fflush(file_);
}

}  // namespace kv::sim
