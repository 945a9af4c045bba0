#pragma once
// The read-only HTTP server of the live feed: the JSON addresses, the event
// stream and the built-in pages. It runs on a thread of its own and only
// reads the feed's latest snapshot, so a slow client never holds up the
// window. What is answered is decided in live_routes.cpp; the networking
// stays in the server's own files, the only ones that include Asio.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "live/live_feed.h"
#include "live/live_page.h"

namespace kv {

// Sized for a control room: every graphics machine and preview with a page
// or two open, each page one event stream.
inline constexpr int kLiveMaxEventStreams = 512;
// Connections that are not event streams: page loads and JSON reads. When
// all are taken, the one that has waited longest for its request is closed
// to make room, so idle connections cannot keep a page load out.
inline constexpr int kLiveMaxPlainConnections = 256;
// A connection must send its request within this time of connecting or of
// its previous answer, or it is closed: an idle kept-alive connection too.
inline constexpr std::chrono::milliseconds kLiveRequestTimeout{2000};
// A longer request target is answered 414; no address needs a tenth of it.
inline constexpr size_t kLiveMaxTargetBytes = 2 * 1024;
inline constexpr size_t kLiveMaxHeaderBytes = 8 * 1024;
inline constexpr size_t kLiveMaxHeaderFields = 64;
inline constexpr size_t kLiveMaxBodyBytes = 4 * 1024;
// An event stream says it is alive this often; a page takes two missed in
// a row for a stalled stream.
inline constexpr int kLiveHeartbeatSeconds = 5;

// The limits above, smaller in tests so that they are reached cheaply.
struct LiveLimits {
  int eventStreams = kLiveMaxEventStreams;
  int plainConnections = kLiveMaxPlainConnections;
  std::chrono::milliseconds requestTimeout = kLiveRequestTimeout;
};

class LiveServer {
 public:
  explicit LiveServer(LiveFeed& feed, LiveLimits limits = {});
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Listens on port (0: any free port) of 127.0.0.1, or of every interface
  // when allowOthers. False with a message for the operator in errorText
  // when the port cannot be opened. On a running server the new port is
  // opened first: only when that worked is the old server stopped, else it
  // serves on as before. The same port and interfaces again keep it as is.
  bool Start(uint16_t port, bool allowOthers, std::u16string& errorText);
  // Closes every connection and waits for the server's thread.
  void Stop();

  bool Running() const;
  // The port listened on, 0 when stopped.
  uint16_t Port() const;

  // Opaque; public so that the connections in the server's files can name it.
  struct Impl;

 private:
  LiveFeed& feed_;
  LiveLimits limits_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv
