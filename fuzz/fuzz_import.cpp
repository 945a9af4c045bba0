// Arbitrary bytes as a start list. Besides memory and undefined behaviour it
// checks what an import promises whatever the file holds: a failed import
// leaves the list, the current and the last competitor alone; a successful
// one leaves no current and no last competitor and no results, and no
// imported text holds a byte that ends a field or a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/player_import.h"
#include "model/competition_state.h"
#include "scratch_file.h"

namespace {

kv::PlayerRecord Sentinel() {
  kv::PlayerRecord r;
  r.Bip = 99;
  r.Name = u"KEPT";
  r.Points[0] = 1234;
  return r;
}

// The separators, the line ends and the NUL that ends a line's text.
constexpr std::u16string_view kCuts(u",;\t\r\n\0", 6);

bool HoldsCut(const std::u16string& text) { return text.find_first_of(kCuts) != std::u16string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = kv::fuzz::ScratchFolder::Instance().Write("start.csv", data, size);

  kv::CompetitionState state;
  state.Players = {Sentinel(), Sentinel()};
  state.Current = &state.Players.front();
  state.Last = &state.Players.back();
  std::u16string error;
  int refreshed = 0;
  const bool ok = kv::ImportPlayers(state, path, error, [&refreshed] { ++refreshed; });

  if (!ok) {
    if (error.empty()) kv::fuzz::Finding("failed import without a message");
    if (state.Players.size() != 2 || !(state.Players.front() == Sentinel()) || !(state.Players.back() == Sentinel()))
      kv::fuzz::Finding("failed import changed the list");
    if (state.Current != &state.Players.front() || state.Last != &state.Players.back())
      kv::fuzz::Finding("failed import changed the current or last competitor");
    return 0;
  }
  if (refreshed != 1) kv::fuzz::Finding("successful import did not refresh the standings once");
  if (state.Current != nullptr || state.Last != nullptr) kv::fuzz::Finding("import left a current or last competitor");
  for (const kv::PlayerRecord& p : state.Players) {
    if (p.Woman != 0 && p.Woman != 1) kv::fuzz::Finding("Woman is neither 0 nor 1");
    if (HoldsCut(p.Region) || HoldsCut(p.Name) || HoldsCut(p.Flag)) kv::fuzz::Finding("a text holds a separator");
    if (!p.TcpName.empty() || p.Rank[0] || p.Rank[1] || p.Points[0] || p.Points[1] || !p.Speed[0].empty() ||
        !p.Distance[1].empty() || !p.Referee[1][4].empty())
      kv::fuzz::Finding("an imported competitor has results");
  }
  return 0;
}
