/*
 * Serves one connection as a chain of asynchronous steps. Read starts a read, OnRead turns its
 * result into an error answer, a close or a request, Respond routes the request against the latest
 * snapshot, and Answer writes the bytes and goes back to Read if the connection is kept. Each
 * pending handler holds a shared pointer to the session, which therefore must be owned by one
 * before Read is called. An event stream leaves this loop and takes the socket with it.
 */
#include "live/live_http_session.h"

#include <chrono>
#include <iterator>
#include <sstream>
#include <string_view>

#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "live/live_event_stream.h"

namespace kv {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A client that takes longer than this to take an answer is dropped.
constexpr auto kWriteTimeout = std::chrono::seconds(30);

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

// Formats the head through a message without a body and appends the body by hand. The length is
// taken from the whole body even when headOnly leaves it out, so a HEAD answer states what a GET
// would send.
std::string LiveResponseBytes(const LiveResponse& response, unsigned httpVersion, bool keepAlive) {
  http::response<http::empty_body> head;
  head.version(httpVersion);
  head.result(static_cast<unsigned>(response.status));
  for (const auto& [name, value] : response.headers) head.set(name, value);
  if (response.HasContentLength()) head.content_length(response.body.size());
  // Must follow version(): HTTP/1.0 and 1.1 have opposite defaults, so the Connection field
  // depends on both.
  head.keep_alive(keepAlive);
  std::ostringstream text;
  text << head.base();
  std::string bytes = text.str();
  if (!response.headOnly && !response.eventStream) bytes += response.body;
  return bytes;
}

// The buffer's cap is what makes an oversized request end in buffer_overflow, which OnRead
// answers. The count covers the session's lifetime; the destructor takes it back.
HttpSession::HttpSession(tcp::socket socket, LiveServer::Impl& server)
    : stream_(std::move(socket)), server_(server), buffer_(kLiveMaxHeaderBytes + kLiveMaxBodyBytes) {
  ++server_.plainConnections;
}

HttpSession::~HttpSession() {
  StopWaiting();
  --server_.plainConnections;
}

void HttpSession::Read() {
  // A parser takes one message only, so each request gets a new one. buffer_ is kept, as it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(kLiveMaxHeaderBytes));
  parser_->body_limit(kLiveMaxBodyBytes);
  waiting_ = server_.waiting.insert(server_.waiting.end(), this);
  // One deadline for the whole request, including the idle time before its first byte.
  stream_.expires_after(server_.limits.requestTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code ec, size_t) { self->OnRead(ec); });
}

// Closing cancels the pending read, so OnRead still runs, with operation_aborted. It calls
// StopWaiting and Close again, and both bear a second call.
void HttpSession::Evict() {
  StopWaiting();
  Close();
}

void HttpSession::StopWaiting() {
  if (!waiting_) return;
  server_.waiting.erase(*waiting_);
  waiting_.reset();
}

void HttpSession::OnRead(error_code ec) {
  StopWaiting();
  // Answers to a failed read end the connection: the unread rest of the request would otherwise be
  // taken for the next one.
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    // The parser takes the request line in once it has all of it: a line
    // that never ended within the limit is all target.
    const size_t target = parser_->get().target().size();
    if (target == 0 || target > kLiveMaxTargetBytes) {
      return Answer(LiveErrorResponse(414, "request target too long"), false);
    }
    return Answer(LiveErrorResponse(431, "request header too large"), false);
  }
  if (ec == http::error::body_limit) return Answer(LiveErrorResponse(413, "request body too large"), false);
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted) {
    return Close();
  }
  if (ec) {
    // Compares categories, not codes: bad_target merely names the HTTP category, so its other
    // errors get a 400 too, while socket errors just close.
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
      return Answer(LiveErrorResponse(400, "bad request"), false);
    }
    return Close();
  }
  const auto& request = parser_->get();
  version_ = request.version();
  if (request.target().size() > kLiveMaxTargetBytes) {
    return Answer(LiveErrorResponse(414, "request target too long"), false);
  }
  if (static_cast<size_t>(std::distance(request.begin(), request.end())) > kLiveMaxHeaderFields) {
    return Answer(LiveErrorResponse(431, "too many header fields"), false);
  }
  // These views point into parser_ and hold only until Read replaces it.
  Respond({View(request.method_string()), View(request.target()),
           View(request[http::field::access_control_request_headers])});
}

void HttpSession::Respond(const LiveRequest& request) {
  const LiveResponse response = RouteLiveRequest(request, *server_.feed.Latest());
  const bool keepAlive = parser_->get().keep_alive();
  if (!response.eventStream || response.headOnly) return Answer(response, keepAlive);
  // The page tries again by itself; the answer says when.
  if (static_cast<int>(server_.streams.size()) >= server_.limits.eventStreams) {
    return Answer(LiveErrorResponse(503, "too many event streams"), keepAlive);
  }
  // Ends the deadline Read set, as a stream has no fixed end. Once the socket is released no
  // handler is pending, so the session dies when this call chain returns.
  stream_.expires_never();
  auto events = std::make_shared<EventStream>(stream_.release_socket(), server_, response.standings);
  // The stream is read until the connection ends: no length, and the
  // version's own default for the connection.
  events->Start(LiveResponseBytes(response, version_, version_ >= 11));
}

void HttpSession::Answer(const LiveResponse& response, bool keepAlive) {
  // A member, because the bytes must outlive this call until the write completes.
  out_ = LiveResponseBytes(response, version_, keepAlive);
  stream_.expires_after(kWriteTimeout);
  net::async_write(stream_, net::buffer(out_), [self = shared_from_this(), keepAlive](error_code ec, size_t) {
    if (ec || !keepAlive) return self->Close();
    self->Read();
  });
}

void HttpSession::Close() {
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.close();
}

}  // namespace kv
