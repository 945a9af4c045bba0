/*
 * Sends the live feed to one client as server-sent events. sent_ holds the version last sent of
 * each topic; Pump compares it with the newest snapshot, writes what differs from out_, and runs
 * again when the write ends. The pending read and write keep the stream alive while the timers
 * hold it only weakly, so Close, which ends both, also lets it be destroyed.
 */
#include "live/live_event_stream.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include <boost/asio/write.hpp>

namespace kv {

namespace {

// A client that takes longer than this to take one write is dropped.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// How soon a browser reconnects after the stream broke.
constexpr std::string_view kRetryLine = "retry: 2000\n\n";
// A named event rather than a comment: a page sees it, and takes two
// missed in a row for a stalled stream.
constexpr std::string_view kHeartbeat = "event: alive\ndata: {}\n\n";
constexpr std::string_view kMomentNames[kLiveMoments] = {"landed", "result", "leader"};

}  // namespace

// The server's list holds a bare pointer; entry_ keeps its place so the destructor can take it
// out, and the server must outlive the stream.
EventStream::EventStream(tcp::socket socket, LiveServer::Impl& server,
                         std::optional<std::pair<int32_t, int>> standings)
    : socket_(std::move(socket)),
      server_(server),
      entry_(server.streams.insert(server.streams.end(), this)),
      standings_(standings),
      writeTimer_(server.ioc),
      heartbeat_(server.ioc) {}

EventStream::~EventStream() { server_.streams.erase(entry_); }

void EventStream::Start(std::string head) {
  const std::shared_ptr<const LiveSnapshot> snapshot = server_.feed.Latest();
  // Moments from before the client connected count as sent, so it is not told of an old landing as
  // if it were new.
  for (size_t i = 0; i < kLiveMoments; ++i) sent_[3 + i] = snapshot->momentVersions[i];
  out_ = std::move(head);
  out_.append(kRetryLine);
  WatchForClose();
  ArmHeartbeat();
  Pump();
}

const std::string& EventStream::StandingsOf(const LiveSnapshot& snapshot) const {
  if (!standings_) return snapshot.standings->Selected();
  if (const std::string* list = snapshot.standings->Find(standings_->first, standings_->second)) return *list;
  // The race is gone from the competition: an empty list, as with no race.
  static const LiveStandings kNone;
  // Static because the caller gets a reference into it.
  return kNone.Selected();
}

// One write at a time, since out_ must not change while it is being sent. Changes made meanwhile
// wait for the next Pump, which sends only the newest version of each topic.
void EventStream::Pump() {
  if (writing_ || closed_) return;
  const std::shared_ptr<const LiveSnapshot> snapshot = server_.feed.Latest();
  struct Topic {
    size_t index;
    uint64_t version;
    std::string_view name;
    const std::string* json;
  };
  std::array<Topic, 3 + kLiveMoments> topics{{
      {0, snapshot->currentVersion, "current", snapshot->current.get()},
      {1, snapshot->lastVersion, "last", snapshot->last.get()},
      {2, snapshot->standingsVersion, "standings", &StandingsOf(*snapshot)},
  }};
  for (size_t i = 0; i < kLiveMoments; ++i) {
    topics[3 + i] = {3 + i, snapshot->momentVersions[i], kMomentNames[i], snapshot->moments[i].get()};
  }
  // Oldest change first: versions 7, 5 and 6 go out as 5, 6, 7.
  std::sort(topics.begin(), topics.end(), [](const Topic& a, const Topic& b) { return a.version < b.version; });
  for (const Topic& topic : topics) {
    if (sent_[topic.index] == topic.version || topic.json == nullptr) continue;
    sent_[topic.index] = topic.version;
    out_.append("event: ").append(topic.name).append("\ndata: ").append(*topic.json).append("\n\n");
  }
  // Other events already show the stream is alive, so the heartbeat goes out only when there are
  // none.
  if (heartbeatDue_ && out_.empty()) out_.append(kHeartbeat);
  heartbeatDue_ = false;
  if (out_.empty()) return;
  writing_ = true;
  writeTimer_.expires_after(kWriteTimeout);
  writeTimer_.async_wait([weak = weak_from_this()](error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->Close();
  });
  net::async_write(socket_, net::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
    self->writing_ = false;
    self->out_.clear();
    self->writeTimer_.cancel();
    if (ec) return self->Close();
    self->Pump();
  });
}

// The client never sends after its request; a read ends when it leaves.
void EventStream::WatchForClose() {
  socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](error_code ec, size_t) {
    if (ec) return self->Close();
    self->WatchForClose();
  });
}

void EventStream::ArmHeartbeat() {
  heartbeat_.expires_after(std::chrono::seconds(kLiveHeartbeatSeconds));
  heartbeat_.async_wait([weak = weak_from_this()](error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) {
      self->heartbeatDue_ = true;
      self->Pump();
      self->ArmHeartbeat();
    }
  });
}

// Closing the socket ends the pending read and write with an error; their handlers call Close
// again, which closed_ turns into nothing.
void EventStream::Close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  writeTimer_.cancel();
  heartbeat_.cancel();
}

}  // namespace kv
