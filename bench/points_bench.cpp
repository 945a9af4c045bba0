// Score cells of a table line: appending into one reused line buffer against
// building a separate text per cell (the baseline).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/points.h"
#include "text/format.h"

namespace {

// 2917 and 3000 share no factor, so the 1000 scores are all different and jump about instead of
// rising: -50, 2867, 2784 and so on, within -50 to 2949. The negative ones bring the sign case
// into the mix.
std::vector<int32_t> Scores() {
  std::vector<int32_t> scores;
  for (int32_t i = 0; i < 1000; ++i) scores.push_back(i * 2917 % 3000 - 50);
  return scores;
}

void BM_FormatPerCell(benchmark::State& state) {
  const auto scores = Scores();
  // Kept outside the loop, since clear() leaves the capacity in place and later passes do not pay
  // for growing the line.
  std::u16string line;
  for (auto _ : state) {
    line.clear();
    for (int32_t v : scores) {
      line += kv::Format(u"%d.%d", {v / 10, v % 10});  // cost only: wrong for negatives
      line += u',';
    }
    benchmark::DoNotOptimize(line.data());
  }
  // Counts cells, not lines, so the reported rate is per score and can be compared across the
  // three cell benchmarks.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scores.size()));
}
BENCHMARK(BM_FormatPerCell);

void BM_PointsToTextPerCell(benchmark::State& state) {
  const auto scores = Scores();
  std::u16string line;
  for (auto _ : state) {
    line.clear();
    for (int32_t v : scores) {
      line += kv::PointsToText(v);
      line += u',';
    }
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scores.size()));
}
BENCHMARK(BM_PointsToTextPerCell);

// Writes each score straight into the line, so the loop itself makes no text per cell; the comma
// and the clear() match the other two.
void BM_AppendPointsText(benchmark::State& state) {
  const auto scores = Scores();
  std::u16string line;
  for (auto _ : state) {
    line.clear();
    for (int32_t v : scores) {
      kv::AppendPointsText(line, v);
      line += u',';
    }
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scores.size()));
}
BENCHMARK(BM_AppendPointsText);

void BM_TextToPoints(benchmark::State& state) {
  const std::u16string texts[] = {u"123.4", u"  119.5 m", u"-1.5", u"250.0", u"0.0", u"12,3"};
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& t : texts) sum += kv::TextToPoints(t);
    benchmark::DoNotOptimize(sum);
  }
  // The 6 is the length of texts; change both together or the rate is wrong.
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_TextToPoints);

}  // namespace

BENCHMARK_MAIN();
