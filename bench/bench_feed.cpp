// Feed throughput on a whole competition (60 jumps, each followed by the
// result list so far) against a plain loop that only finds each ";" of
// the same bytes. Both report bytes per second; their ratio is the price of
// framing, decoding and applying the records.
//
//   cmake -S . -B build-bench -DKV_GUI=OFF -DKV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j2 --target bench_feed && build-bench/bench/bench_feed
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "feed/scoring_stream_parser.h"
#include "ui/core/controller.h"
#include "model/competition_state.h"
#include "support/fake_view.h"
#include "support/scoring_stream.h"
#include "support/temp_dir.h"

namespace kv {
namespace {

constexpr int kCompetitors = 60;
constexpr size_t kReadSize = 16384;  // what one socket read delivers at most

const std::string& Stream() {
  static const std::string stream = test::CompetitionStream(kCompetitors);
  return stream;
}

class NoCue final : public TitlerCue {
 public:
  bool Post(uint32_t) override { return true; }
};

void BM_FindSemicolons(benchmark::State& state) {
  const std::string& stream = Stream();
  for (auto _ : state) {
    size_t records = 0;
    for (char c : stream) records += c == ';';
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FindSemicolons);

// writeCurrentFile: the speed and distance of every jump rewrite
// Current.csv, as on air; without it "Run2" is checked so that the run-1
// values of the stream cue nothing and only the parser is measured.
void FeedCompetition(benchmark::State& state, bool writeCurrentFile) {
  const std::string& stream = Stream();
  test::TempDir dir;
  CompetitionState model;
  Settings settings;
  model.Races = {{1, false, u"Men HS 140"}};
  settings.ResultPath = dir.prefix() + u"Result.csv";
  model.Players = test::StreamRoster(kCompetitors, 1);
  test::FakeView window;
  window.run2 = !writeCurrentFile;
  NoCue cue;
  NullTraceSink trace;
  KestrelviewController controller(model, settings, window, cue, trace, [](const FeedBlock&) { return 0; });

  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kReadSize) {
      controller.OnFeedBytes(bytes + at, std::min(kReadSize, stream.size() - at));
    }
    benchmark::DoNotOptimize(model.Players.back().Points[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["records"] = benchmark::Counter(static_cast<double>(std::count(stream.begin(), stream.end(), ';')) *
                                                     static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_Feed(benchmark::State& state) { FeedCompetition(state, false); }
BENCHMARK(BM_Feed);

void BM_FeedWritingCurrentFile(benchmark::State& state) { FeedCompetition(state, true); }
BENCHMARK(BM_FeedWritingCurrentFile);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
