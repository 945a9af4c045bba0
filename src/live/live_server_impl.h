#pragma once
// The running server as its connections see it. Asio types: only the
// server's own files include this.
#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "live/live_routes.h"
#include "live/live_server.h"

namespace kv {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

class HttpSession;
class EventStream;

struct LiveServer::Impl {
  Impl(LiveFeed& f, const LiveLimits& l) : feed(f), limits(l) {}

  void Accept();
  // Takes a new connection in, making room or refusing it at the limit.
  void Admit(tcp::socket socket);
  void NotifyStreams();
  // Wakes the streams from the publishing thread; cheap and never blocks.
  void QueueNotify();

  LiveFeed& feed;
  const LiveLimits limits;
  bool allowOthers = false;
  uint16_t port = 0;
  // Touched on the server's thread only (and at teardown, after it ended).
  // Each connection enters its list when it is made and leaves it when it
  // is destroyed, so a closed one holds nothing here.
  int plainConnections = 0;
  // The plain connections waiting for a request, the longest waiting first.
  std::list<HttpSession*> waiting;
  std::list<EventStream*> streams;
  std::atomic<bool> notifyQueued{false};
  // Declared after what the connections use: destroying the context
  // destroys the connections still waiting in it.
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptRetry{ioc};
  std::thread thread;
};

// The bytes of an answer: its head, then the body unless it is a HEAD
// answer or an event stream's head.
std::string LiveResponseBytes(const LiveResponse& response, unsigned httpVersion, bool keepAlive);

}  // namespace kv
