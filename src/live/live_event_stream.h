#pragma once
// One client of /api/events: the present state at once, then every change
// it has not seen yet. A client that does not keep up gets the newest
// state when it takes the next write, never a growing queue.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "live/live_server_impl.h"

namespace kv {

class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  // standings: the race and run of the "standings" event; the window's
  // list when absent.
  EventStream(tcp::socket socket, LiveServer::Impl& server, std::optional<std::pair<int32_t, int>> standings);
  // Leaves the server's list, so a closed stream's memory goes with it.
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // head: the answer's head as bytes, sent before the first event.
  void Start(std::string head);
  // Sends what the client has not seen, unless a write is still under way:
  // its completion pumps again.
  void Pump();

 private:
  void WatchForClose();
  void ArmHeartbeat();
  void Close();
  const std::string& StandingsOf(const LiveSnapshot& snapshot) const;

  tcp::socket socket_;
  LiveServer::Impl& server_;
  std::list<EventStream*>::iterator entry_;
  std::optional<std::pair<int32_t, int>> standings_;
  net::steady_timer writeTimer_;
  net::steady_timer heartbeat_;
  std::string out_;
  std::array<char, 64> discard_{};
  // The version of each topic last sent: the three states (none sent yet
  // at first), then the moments (those before the client came count as
  // sent).
  std::array<uint64_t, 3 + kLiveMoments> sent_{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
  bool writing_ = false;
  bool heartbeatDue_ = false;
  bool closed_ = false;
};

}  // namespace kv
