#pragma once
// The live-data feed as the window drives it: the server switched on and
// off by the settings, and a publish call for each change the window shows.
// While it is off every publish call returns at once.
#include <cstdint>
#include <string>

#include "live/live_feed.h"
#include "live/live_server.h"
#include "model/competition_state.h"
#include "model/window_services.h"

namespace kv {

class LiveData {
 public:
  LiveData() : server_(feed_) {}

  // Starts (or restarts) the server and publishes the present state first.
  bool Start(const CompetitionState& state, const WindowServices& window, uint16_t port, bool allowOthers,
             std::u16string& errorText);
  void Stop() { server_.Stop(); }
  bool Running() const { return server_.Running(); }
  uint16_t Port() const { return server_.Port(); }

  // With the values of the run the window selects, as the files have them.
  void PublishCurrent(const CompetitionState& state, const WindowServices& window);
  void PublishLast(const CompetitionState& state, const WindowServices& window);
  // Every race and run; the window's selection is the event's list.
  void PublishStandings(const CompetitionState& state, const WindowServices& window);

  LiveFeed& Feed() { return feed_; }

 private:
  LiveFeed feed_;
  LiveServer server_;
};

}  // namespace kv
