// Restore at start: reading a journal and rebuilding its competition, for a
// start list of 10,000 competitors with a whole two-run competition's feed
// behind its snapshot (50 jumpers, each jump followed by its result list).
// The baseline reads the same journal without rebuilding. Also prints the
// journal's bytes per competition.
//
//   build/bench/bench/bench_restore --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "files/journal.h"
#include "support/temp_dir.h"
#include "text/utf.h"
#include "ui/core/competition_journal.h"

namespace kv {
namespace {

constexpr int kCompetitors = 10000;
constexpr int kJumpers = 50;

std::string Record(const char* key, const std::string& value) { return "$" + std::string(key) + ":" + value + ";"; }

// One jump of bib in run (0, 1), and the run's result list so far.
std::string JumpBlock(int bib, int run) {
  const std::string r = run == 0 ? "R1" : "R2";
  std::string block = Record("BibCurrent", std::to_string(bib));
  block += Record((r + "SpeedCurrent").c_str(), "92.5");
  block += Record((r + "DistanceCurrent").c_str(), "131.5");
  for (const char* judge : {"A", "B", "C", "D", "E"}) block += Record((r + judge + "Current").c_str(), "18.5");
  return block;
}

std::string ResultList(int jumped, int run) {
  std::string list = "$ClearList;";
  for (int i = 1; i <= jumped; ++i) {
    list += Record("Rank", std::to_string(i));
    list += Record("Name", "JUMPER " + std::to_string(i));
    list += Record(run == 0 ? "R2Distance" : "R3Distance", "130.0");
    list += Record("Points", "120.5");
  }
  return list;
}

struct Journal {
  test::TempDir dir;
  std::u16string folder = dir.prefix() + u"journal/";
  uint64_t logBytes = 0;

  Journal() {
    CompetitionState state;
    state.Races = {{1, false, u"Men HS140"}};
    for (int bib = 1; bib <= kCompetitors; ++bib) {
      PlayerRecord& record = state.Players.emplace_back();
      record.Bip = bib;
      record.Race = 1;
      record.Pos = bib;
      record.Name = u"Jumper " + Utf8ToUtf16(std::to_string(bib));
      record.Region = u"NOR";
      record.TcpName = u"JUMPER " + Utf8ToUtf16(std::to_string(bib));
    }
    JournalWriter writer(folder);
    writer.Snapshot(state, 0, false);
    for (int run = 0; run < 2; ++run) {
      for (int jumper = 1; jumper <= kJumpers; ++jumper) {
        for (const std::string& block : {JumpBlock(jumper, run), ResultList(jumper, run)}) {
          const Selection selection{1, run};
          std::string payload;
          BlockPayload(selection, reinterpret_cast<const unsigned char*>(block.data()), block.size(), payload);
          writer.Append(static_cast<uint8_t>(JournalKind::Block), payload);
        }
      }
    }
    logBytes = writer.LogBytes();
  }
};

Journal& Shared() {
  static Journal journal;
  return journal;
}

void BM_ReadJournal(benchmark::State& state) {
  Journal& journal = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(ReadJournal(journal.folder));
  state.counters["log_bytes"] = static_cast<double>(journal.logBytes);
}

void BM_ReadAndRebuild(benchmark::State& state) {
  Journal& journal = Shared();
  const std::vector<RaceInfo> races = {{1, false, u"Men HS140"}};
  size_t withResults = 0;
  for (auto _ : state) {
    const auto contents = ReadJournal(journal.folder).contents;
    const auto rebuilt = RebuildCompetition(*contents, races);
    withResults = rebuilt->withResults;
  }
  state.counters["with_results"] = static_cast<double>(withResults);
}

BENCHMARK(BM_ReadJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
