#pragma once
// One plain connection: reads requests within the limits, answers them as
// live_routes decides, and hands the socket on to an EventStream when
// asked for /api/events.
#include <list>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
// With the sanitizers GCC takes boost::optional's storage in the parser for
// maybe uninitialized: a false alarm inside Beast.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/http/parser.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <boost/beast/http/string_body.hpp>

#include "live/live_server_impl.h"

namespace kv {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, LiveServer::Impl& server);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Waits for the next request, at most the limits' request timeout.
  void Read();
  // Closes a connection that waits for its request, to make room.
  void Evict();

 private:
  void OnRead(error_code ec);
  void Respond(const LiveRequest& request);
  void Answer(const LiveResponse& response, bool keepAlive);
  void StopWaiting();
  void Close();

  boost::beast::tcp_stream stream_;
  LiveServer::Impl& server_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::string out_;
  // Where it stands in the server's list of waiting connections.
  std::optional<std::list<HttpSession*>::iterator> waiting_;
  unsigned version_ = 11;
};

}  // namespace kv
