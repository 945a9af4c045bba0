#pragma once
// The live-data feed as the window drives it: the server switched on and
// off by the settings, and publish calls at each change of the model.
// While it is off every publish call returns at once.
#include <cstdint>
#include <string>

#include "live/live_feed.h"
#include "live/live_json.h"
#include "live/live_server.h"
#include "model/competition_state.h"
#include "model/hill.h"

namespace kv {

class LiveData {
 public:
  LiveData() : server_(feed_) {}

  // Starts the server, or moves it to another port, and publishes the
  // present state first. When the port cannot be opened, a running server
  // keeps serving where it was.
  bool Start(const CompetitionState& state, const Selection& selection, uint16_t port, bool allowOthers,
             std::u16string& errorText);
  void Stop() { server_.Stop(); }
  bool Running() const { return server_.Running(); }
  uint16_t Port() const { return server_.Port(); }

  // The jumper on the hill and the last jumper, with the values of the
  // selected run, as the files have them; each only when it changed.
  void PublishJumpers(const CompetitionState& state, const Selection& selection);
  // Every race and run; the selected one is the event's list.
  void PublishStandings(const CompetitionState& state, const Selection& selection);
  // Both runs of the selected race, the only lists the feed changes.
  void PublishSelectedRace(const CompetitionState& state, const Selection& selection);

  // The hills the operator gave, for the distance to beat; the jumpers are
  // published again with them.
  void SetHills(const CompetitionState& state, const Selection& selection, RaceHills hills);
  const RaceHills& Hills() const { return hills_; }

  LiveFeed& Feed() { return feed_; }

 private:
  // The moments of the present state, each as a key that changes when the
  // moment happens anew; Start takes them as known.
  struct MomentKeys {
    std::string landed, result, leader;
  };
  MomentKeys MomentsOf(const CompetitionState& state, const Selection& selection) const;
  void PublishMoments(const CompetitionState& state, const Selection& selection, LiveClock::time_point now);

  LiveFeed feed_;
  LiveServer server_;
  RaceHills hills_;
  MomentKeys moments_;
  // What was published last, without its time, so that an unchanged
  // jumper sends no event.
  std::string currentBody_;
  std::string lastBody_;
};

}  // namespace kv
