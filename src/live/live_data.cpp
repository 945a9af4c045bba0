#include "live/live_data.h"

#include "live/live_json.h"
#include "text/utf.h"

namespace kv {

namespace {

// A jumper's run and one figure of it, as a key that tells when it changed.
std::string KeyOf(const PlayerRecord& r, int run, const std::string& figure) {
  return std::to_string(r.Race) + "/" + std::to_string(run) + "/" + std::to_string(r.Bip) + "/" + figure;
}

}  // namespace

LiveData::MomentKeys LiveData::MomentsOf(const CompetitionState& state, const Selection& selection) const {
  const int run = selection.run;
  MomentKeys keys;
  // Landed: the jumper on the hill has a distance.
  if (state.OnHill != nullptr && !state.OnHill->Distance[run].empty()) {
    keys.landed = KeyOf(*state.OnHill, run, Utf16ToUtf8(state.OnHill->Distance[run]));
  }
  // His result: the last jumper has a rank in the run.
  if (state.Last != nullptr && state.Last->Rank[run] > 0) {
    keys.result = KeyOf(*state.Last, run, std::to_string(state.Last->Points[run]));
  }
  if (selection.race) {
    if (const PlayerRecord* leader = LeaderOf(state, *selection.race, run)) keys.leader = KeyOf(*leader, run, "");
  }
  return keys;
}

void LiveData::PublishMoments(const CompetitionState& state, const Selection& selection, LiveClock::time_point now) {
  const MomentKeys keys = MomentsOf(state, selection);
  const int run = selection.run;
  const JumperContext context{&state, &hills_};
  if (keys.landed != moments_.landed && !keys.landed.empty()) {
    feed_.PublishMoment(LiveMoment::Landed, JumperJson(state.OnHill, run, now, context));
  }
  if (keys.result != moments_.result && !keys.result.empty()) {
    feed_.PublishMoment(LiveMoment::Result, JumperJson(state.Last, run, now, context));
  }
  // A lead lost to no one (another run begins) is no news.
  if (keys.leader != moments_.leader && !keys.leader.empty()) {
    feed_.PublishMoment(LiveMoment::Leader, JumperJson(LeaderOf(state, *selection.race, run), run, now, context));
  }
  moments_ = keys;
}

bool LiveData::Start(const CompetitionState& state, const Selection& selection, uint16_t port, bool allowOthers,
                     std::u16string& errorText) {
  // The snapshot is complete before the first client can ask for it.
  const auto now = LiveClock::now();
  const int run = selection.run;
  currentBody_ = JumperBody(state.OnHill, run, {&state, &hills_});
  lastBody_ = JumperBody(state.Last, run, {&state, &hills_});
  feed_.PublishCurrent(WithChangeTime(currentBody_, now));
  feed_.PublishLast(WithChangeTime(lastBody_, now));
  feed_.PublishStandings(AllStandings(state, selection.race, run, now));
  moments_ = MomentsOf(state, selection);
  return server_.Start(port, allowOthers, errorText);
}

void LiveData::PublishJumpers(const CompetitionState& state, const Selection& selection) {
  if (!Running()) return;
  const int run = selection.run;
  const auto now = LiveClock::now();
  // The jumper on the hill first: a jump's end clears him before his
  // result is news.
  std::string current = JumperBody(state.OnHill, run, {&state, &hills_});
  if (current != currentBody_) {
    currentBody_ = std::move(current);
    feed_.PublishCurrent(WithChangeTime(currentBody_, now));
  }
  std::string last = JumperBody(state.Last, run, {&state, &hills_});
  if (last != lastBody_) {
    lastBody_ = std::move(last);
    feed_.PublishLast(WithChangeTime(lastBody_, now));
  }
  PublishMoments(state, selection, now);
}

void LiveData::SetHills(const CompetitionState& state, const Selection& selection, RaceHills hills) {
  hills_ = std::move(hills);
  PublishJumpers(state, selection);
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
