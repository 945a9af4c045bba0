#include "live/live_data.h"

#include "live/live_json.h"

namespace kv {

bool LiveData::Start(const CompetitionState& state, const WindowServices& window, uint16_t port, bool allowOthers,
                     std::u16string& errorText) {
  // The snapshot is complete before the first client can ask for it.
  const auto now = LiveClock::now();
  const int run = SelectedRun(window);
  feed_.PublishCurrent(JumperJson(state.Current, run, now));
  feed_.PublishLast(JumperJson(state.Last, run, now));
  feed_.PublishStandings(AllStandings(state, SelectedRace(state, window), run, now));
  return server_.Start(port, allowOthers, errorText);
}

void LiveData::PublishCurrent(const CompetitionState& state, const WindowServices& window) {
  if (!Running()) return;
  feed_.PublishCurrent(JumperJson(state.Current, SelectedRun(window), LiveClock::now()));
}

void LiveData::PublishLast(const CompetitionState& state, const WindowServices& window) {
  if (!Running()) return;
  feed_.PublishLast(JumperJson(state.Last, SelectedRun(window), LiveClock::now()));
}

void LiveData::PublishStandings(const CompetitionState& state, const WindowServices& window) {
  if (!Running()) return;
  feed_.PublishStandings(AllStandings(state, SelectedRace(state, window), SelectedRun(window), LiveClock::now()));
}

}  // namespace kv
