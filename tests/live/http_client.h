#pragma once
// A real HTTP client for the live-data tests (Boost.Beast, blocking), and a
// reader of Server-Sent Events on top of it.
#include <cstdint>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace kv::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

struct HttpReply {
  int status = 0;
  http::fields headers;
  std::string body;

  nlohmann::json Json() const { return nlohmann::json::parse(body); }
  std::string Header(http::field name) const { return std::string(headers[name]); }
};

inline tcp::endpoint Loopback(uint16_t port) { return {net::ip::address_v4::loopback(), port}; }

// One request on a new connection.
inline HttpReply Request(uint16_t port, http::verb verb, const std::string& target, const std::string& body = {}) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(Loopback(port));
  http::request<http::string_body> request{verb, target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.keep_alive(false);
  if (!body.empty()) request.body() = body;
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  HttpReply reply;
  reply.status = static_cast<int>(response.result_int());
  for (const auto& field : response.base()) reply.headers.insert(field.name_string(), field.value());
  reply.body = response.body();
  return reply;
}

inline HttpReply Get(uint16_t port, const std::string& target) { return Request(port, http::verb::get, target); }

struct Event {
  std::string name;
  std::string data;
  nlohmann::json Json() const { return nlohmann::json::parse(data); }
};

// A client of /api/events that reads one event at a time; comments and
// the retry line are skipped unless asked for.
class EventClient {
 public:
  explicit EventClient(uint16_t port, const std::string& target = "/api/events") : socket_(ioc_) {
    socket_.connect(Loopback(port));
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::accept, "text/event-stream");
    http::write(socket_, request);
    http::response_parser<http::empty_body> parser;
    http::read_header(socket_, buffer_, parser);
    status_ = static_cast<int>(parser.get().result_int());
    contentType_ = std::string(parser.get()[http::field::content_type]);
    origin_ = std::string(parser.get()[http::field::access_control_allow_origin]);
    // What came after the header is the first of the stream.
    const auto rest = buffer_.data();
    pending_.assign(static_cast<const char*>(rest.data()), rest.size());
  }

  int status() const { return status_; }
  const std::string& contentType() const { return contentType_; }
  const std::string& origin() const { return origin_; }

  // The next block up to a blank line, as sent.
  std::string NextBlock() {
    const size_t end = net::read_until(socket_, net::dynamic_buffer(pending_), "\n\n");
    std::string block = pending_.substr(0, end);
    pending_.erase(0, end);
    return block;
  }

  Event Next() {
    for (;;) {
      const std::string block = NextBlock();
      Event event;
      size_t at = 0;
      while (at < block.size()) {
        const size_t eol = block.find('\n', at);
        const std::string line = block.substr(at, eol - at);
        at = eol + 1;
        if (line.rfind("event: ", 0) == 0) event.name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) event.data = line.substr(6);
      }
      if (!event.name.empty()) return event;
    }
  }

  // The next event of this name; others are passed over.
  Event Next(const std::string& name) {
    for (;;) {
      Event event = Next();
      if (event.name == name) return event;
    }
  }

  tcp::socket& socket() { return socket_; }

 private:
  net::io_context ioc_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::string pending_;
  int status_ = 0;
  std::string contentType_;
  std::string origin_;
};

}  // namespace kv::test
