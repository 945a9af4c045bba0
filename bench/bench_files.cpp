// Import, project save and project load of 10,000 competitors, each next to
// a baseline that moves the same bytes through plain stdio, so the cost of
// the format can be read as a ratio on any machine.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "files/player_import.h"
#include "files/project_file.h"
#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

constexpr int kCompetitors = 10000;

PlayerRecord Competitor(int i) {
  PlayerRecord r;
  r.Bip = i + 1;
  r.Region = u"NOR";
  r.Flag = u"nor.png";
  r.Name = (i % 3 == 0 ? u"J\u00F8rgen Str\u00F8m " : u"Jumper Number ") + AsciiToUtf16(std::to_string(i));
  r.Woman = i % 2;
  r.Race = 1 + i % 4;
  r.Pos = i + 1;
  r.TcpName = u"JUMPER " + AsciiToUtf16(std::to_string(i));
  for (int run = 0; run < 2; ++run) {
    r.Speed[run] = u"91.4";
    r.Distance[run] = u"128.5";
    r.Wind[run] = u"-4.2";
    r.Rank[run] = 1 + (i * 7) % 50;
    r.Points[run] = 1200 + run * 1300 + i % 100;
    for (std::u16string& mark : r.Referee[run]) mark = u"18.5";
  }
  return r;
}

// A Windows-1252 start list with a column the import does not use.
std::string StartList() {
  std::string text = "Pos;Number;Name;Club;Region;Flag;Race;Woman\r\n";
  for (int i = 0; i < kCompetitors; ++i) {
    const std::string n = std::to_string(i);
    text += n + ";" + std::to_string(i + 1) + ";" + (i % 3 == 0 ? "J\xF8rgen Str\xF8m " : "Jumper Number ") + n +
            ";SK Nidar;NOR;nor.png;" + std::to_string(1 + i % 4) + ";" + std::to_string(i % 2) + "\r\n";
  }
  return text;
}

struct Files {
  Files() {
    // Every load and import frees about 10 MB of records and builds them
    // again. glibc would return that memory to the kernel each time and
    // fault it back in, which the program does once per load, not in a
    // loop; keep it so the figures show the work of the format.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    for (int i = 0; i < kCompetitors; ++i) state.Players.push_back(Competitor(i));
    test::WriteBytes(dir.path() / "players.csv", StartList());
    std::u16string error;
    SaveProject(state, dir.u16("project.KestrelProj"), error);
    projectBytes = test::ReadBytes(dir.path() / "project.KestrelProj");
  }
  test::TempDir dir;
  CompetitionState state;
  std::string projectBytes;
};

Files& Shared() {
  static Files files;
  return files;
}

size_t ReadWhole(const std::string& path, std::string& buffer) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  size_t total = 0;
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
  std::fclose(f);
  return total;
}

void WriteWhole(const std::string& path, const std::string& bytes, bool sync) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
  if (sync) ::fsync(::fileno(f));
  std::fclose(f);
  std::rename(temp.c_str(), path.c_str());
}

void BM_ImportPlayers(benchmark::State& s) {
  Files& files = Shared();
  const std::u16string path = files.dir.u16("players.csv");
  CompetitionState state;
  std::u16string error;
  for (auto _ : s) {
    if (!ImportPlayers(state, path, error, nullptr)) s.SkipWithError("import failed");
    benchmark::DoNotOptimize(state.Players.size());
  }
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

void BM_ImportBaseline_ReadBytes(benchmark::State& s) {
  const std::string path = Shared().dir.str("players.csv");
  std::string buffer(1 << 16, '\0');
  for (auto _ : s) benchmark::DoNotOptimize(ReadWhole(path, buffer));
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

void BM_SaveProject(benchmark::State& s) {
  Files& files = Shared();
  const std::u16string path = files.dir.u16("saved.KestrelProj");
  std::u16string error;
  for (auto _ : s) {
    if (!SaveProject(files.state, path, error)) s.SkipWithError("save failed");
  }
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

// The same bytes with the same durability: temporary file, fsync, rename.
void BM_SaveBaseline_WriteBytesSynced(benchmark::State& s) {
  Files& files = Shared();
  const std::string path = files.dir.str("baseline.KestrelProj");
  for (auto _ : s) WriteWhole(path, files.projectBytes, true);
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

// Without the fsync, to show what the formatting alone costs.
void BM_SaveBaseline_WriteBytes(benchmark::State& s) {
  Files& files = Shared();
  const std::string path = files.dir.str("baseline.KestrelProj");
  for (auto _ : s) WriteWhole(path, files.projectBytes, false);
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

void BM_LoadProject(benchmark::State& s) {
  Files& files = Shared();
  const std::u16string path = files.dir.u16("project.KestrelProj");
  CompetitionState state;
  std::u16string error;
  for (auto _ : s) {
    if (!LoadProject(state, path, error, nullptr)) s.SkipWithError("load failed");
    benchmark::DoNotOptimize(state.Players.size());
  }
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

void BM_LoadBaseline_ReadBytes(benchmark::State& s) {
  const std::string path = Shared().dir.str("project.KestrelProj");
  std::string buffer(1 << 16, '\0');
  for (auto _ : s) benchmark::DoNotOptimize(ReadWhole(path, buffer));
  s.SetItemsProcessed(s.iterations() * kCompetitors);
}

BENCHMARK(BM_ImportPlayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBaseline_ReadBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline_WriteBytesSynced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline_WriteBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBaseline_ReadBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
