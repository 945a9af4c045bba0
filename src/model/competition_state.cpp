#include "model/competition_state.h"

namespace kv {

CompetitionState::~CompetitionState() {
  Watching = false;
  if (ReceiveThread) {
    ReceiveThread->Stop();
    ReceiveThread.reset();
  }
  Socket = kInvalidSocket;
  Current = nullptr;
  Last = nullptr;
  OnHill = nullptr;
}

void CompetitionState::ClearPlayers() {
  Current = nullptr;
  Last = nullptr;
  OnHill = nullptr;
  Players.clear();
}

void CompetitionState::ReplacePlayers(std::list<PlayerRecord> players, const std::function<void()>& refresh) {
  Current = nullptr;
  Last = nullptr;
  OnHill = nullptr;
  Players.swap(players);
  if (refresh) refresh();
}

std::optional<int32_t> SelectedRace(const CompetitionState& state, const WindowServices& window) {
  const int item = window.SelectedRaceItem();
  if (item < 0 || static_cast<size_t>(item) >= state.Races.size()) return std::nullopt;
  return state.Races[static_cast<size_t>(item)].RaceIndex;
}

int SelectedRun(const WindowServices& window) { return window.IsRun2Checked() ? 1 : 0; }

Selection ReadSelection(const CompetitionState& state, const WindowServices& window) {
  return {SelectedRace(state, window), SelectedRun(window)};
}

PlayerRecord* FindByBip(CompetitionState& state, const WindowServices& window, int32_t bib) {
  const auto race = SelectedRace(state, window);
  if (!race) return nullptr;
  for (PlayerRecord& record : state.Players) {
    if (record.Bip == bib && record.Race == *race) return &record;
  }
  return nullptr;
}

PlayerRecord* FindByTcpName(CompetitionState& state, const WindowServices& window, std::u16string_view text) {
  const auto race = SelectedRace(state, window);
  if (!race) return nullptr;
  for (PlayerRecord& record : state.Players) {
    if (record.Race != *race || record.TcpName.empty()) continue;
    if (text.starts_with(record.TcpName)) return &record;
  }
  return nullptr;
}

}  // namespace kv
