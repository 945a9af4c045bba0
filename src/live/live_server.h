#pragma once
// The read-only HTTP server of the live feed: the JSON addresses, the event
// stream and the built-in page. It runs on a thread of its own and only
// reads the feed's latest snapshot, so a slow client never holds up the
// window. The networking stays in live_server.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "live/live_feed.h"

namespace kv {

inline constexpr int kLiveMaxConnections = 64;
inline constexpr size_t kLiveMaxHeaderBytes = 8 * 1024;
inline constexpr size_t kLiveMaxHeaderFields = 64;
inline constexpr size_t kLiveMaxBodyBytes = 4 * 1024;
inline constexpr int kLiveHeartbeatSeconds = 15;

class LiveServer {
 public:
  explicit LiveServer(LiveFeed& feed);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Listens on port (0: any free port) of 127.0.0.1, or of every interface
  // when allowOthers. False with a message for the operator in errorText
  // when the port cannot be opened; nothing is left running then.
  bool Start(uint16_t port, bool allowOthers, std::u16string& errorText);
  // Closes every connection and waits for the server's thread.
  void Stop();

  bool Running() const;
  // The port listened on, 0 when stopped.
  uint16_t Port() const;

  // Opaque; public so that the connections in live_server.cpp can name it.
  struct Impl;

 private:
  LiveFeed& feed_;
  std::unique_ptr<Impl> impl_;
};

// The lower-third page served at "/".
const std::string& LivePageHtml();

}  // namespace kv
