#include "live/live_data.h"

#include "live/live_json.h"

namespace kv {

bool LiveData::Start(const CompetitionState& state, const Selection& selection, uint16_t port, bool allowOthers,
                     std::u16string& errorText) {
  // The snapshot is complete before the first client can ask for it.
  const auto now = LiveClock::now();
  const int run = selection.run;
  currentBody_ = JumperBody(state.OnHill, run);
  lastBody_ = JumperBody(state.Last, run);
  feed_.PublishCurrent(WithChangeTime(currentBody_, now));
  feed_.PublishLast(WithChangeTime(lastBody_, now));
  feed_.PublishStandings(AllStandings(state, selection.race, run, now));
  return server_.Start(port, allowOthers, errorText);
}

void LiveData::PublishJumpers(const CompetitionState& state, const Selection& selection) {
  if (!Running()) return;
  const int run = selection.run;
  const auto now = LiveClock::now();
  // The jumper on the hill first: a jump's end clears him before his
  // result is news.
  std::string current = JumperBody(state.OnHill, run);
  if (current != currentBody_) {
    currentBody_ = std::move(current);
    feed_.PublishCurrent(WithChangeTime(currentBody_, now));
  }
  std::string last = JumperBody(state.Last, run);
  if (last != lastBody_) {
    lastBody_ = std::move(last);
    feed_.PublishLast(WithChangeTime(lastBody_, now));
  }
}

void LiveData::PublishStandings(const CompetitionState& state, const Selection& selection) {
  if (!Running()) return;
  feed_.PublishStandings(AllStandings(state, selection.race, selection.run, LiveClock::now()));
}

void LiveData::PublishSelectedRace(const CompetitionState& state, const Selection& selection) {
  if (!Running()) return;
  const auto race = selection.race;
  if (!race) return;
  feed_.PublishStandings(
      RaceStandings(state, *feed_.Latest()->standings, *race, race, selection.run, LiveClock::now()));
}

}  // namespace kv
