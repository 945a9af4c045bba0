// Arbitrary bytes as a project file, then a save and load round trip.
//
// Any file: a failed load leaves the list, the current and the last
// competitor alone; a successful one leaves neither a current nor a last
// competitor. What was loaded is then saved: one line per competitor.
//
// The file the tool wrote must come back whole: loading it gives the same
// records, and saving those gives the same bytes. (An input written by
// hand need not: its texts may hold what the unquoted format cannot carry.)
// The two exceptions the format documents are left out: a negative points
// value, and a line longer than one 4,095-unit read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "files/project_file.h"
#include "model/competition_state.h"
#include "scratch_file.h"

namespace {

using kv::fuzz::Finding;

kv::PlayerRecord Sentinel() {
  kv::PlayerRecord r;
  r.Bip = 99;
  r.Name = u"KEPT";
  r.Points[0] = 1234;
  return r;
}

void Seed(kv::CompetitionState& state) {
  state.Players = {Sentinel(), Sentinel()};
  state.Current = &state.Players.front();
  state.Last = &state.Players.back();
}

bool SurvivesFormat(const std::list<kv::PlayerRecord>& players) {
  return std::all_of(players.begin(), players.end(), [](const kv::PlayerRecord& p) {
    // The line and its "\n" in one read.
    return p.Points[0] >= 0 && p.Points[1] >= 0 && kv::ProjectLine(p).size() + 1 <= 4095;
  });
}

// The CR LF pairs of a UTF-16LE file.
size_t LineEnds(const std::string& bytes) {
  size_t count = 0;
  for (size_t i = 2; i + 3 < bytes.size(); i += 2) {
    if (bytes.compare(i, 4, std::string("\r\0\n\0", 4)) == 0) ++count;
  }
  return count;
}

std::string Save(kv::CompetitionState& state, const char* name) {
  auto& scratch = kv::fuzz::ScratchFolder::Instance();
  std::u16string error;
  if (!kv::SaveProject(state, scratch.Path(name), error)) Finding("save into a fresh folder failed");
  const std::string bytes = scratch.Read(name);
  if (bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2 != 0) Finding("saved file is not UTF-16LE with its mark");
  if (LineEnds(bytes) != state.Players.size()) Finding("saved file does not hold one line per competitor");
  return bytes;
}

void Load(kv::CompetitionState& state, const std::u16string& path) {
  std::u16string error;
  if (!kv::LoadProject(state, path, error, nullptr)) Finding("the tool's own file does not load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& scratch = kv::fuzz::ScratchFolder::Instance();
  const std::u16string input = scratch.Write("input.KestrelProj", data, size);

  kv::CompetitionState loaded;
  Seed(loaded);
  std::u16string error;
  int refreshed = 0;
  if (!kv::LoadProject(loaded, input, error, [&refreshed] { ++refreshed; })) {
    if (error.empty()) Finding("failed load without a message");
    if (loaded.Players.size() != 2 || !(loaded.Players.front() == Sentinel()) ||
        !(loaded.Players.back() == Sentinel()))
      Finding("failed load changed the list");
    if (loaded.Current != &loaded.Players.front() || loaded.Last != &loaded.Players.back())
      Finding("failed load changed the current or last competitor");
    return 0;
  }
  if (refreshed != 1) Finding("successful load did not refresh the standings once");
  if (loaded.Current != nullptr || loaded.Last != nullptr) Finding("load left a current or last competitor");

  const std::string first = Save(loaded, "first.KestrelProj");
  if (!SurvivesFormat(loaded.Players)) return 0;

  kv::CompetitionState again;
  Seed(again);
  Load(again, scratch.Path("first.KestrelProj"));
  if (again.Players != loaded.Players) Finding("records changed on the round trip");
  if (Save(again, "second.KestrelProj") != first) Finding("saving the loaded file gives other bytes");
  return 0;
}
