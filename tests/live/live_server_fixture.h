#pragma once
// The live-data server on loopback fed by hand, without the window, and
// raw-socket helpers for what a well-behaved HTTP client never sends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http_client.h"
#include "live/live_server.h"

namespace kv::test {

// Polls a condition that the server's thread makes true.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Reads until the server closes; what came before the end.
inline std::string ReadToEnd(tcp::socket& socket) {
  std::string reply;
  char chunk[4096];
  boost::system::error_code ec;
  for (;;) {
    const size_t n = socket.read_some(net::buffer(chunk), ec);
    if (ec) break;
    reply.append(chunk, n);
  }
  return reply;
}

// Sends raw bytes and returns what came back before the server closed.
inline std::string Exchange(uint16_t port, const std::string& bytes) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(Loopback(port));
  boost::system::error_code ec;
  net::write(socket, net::buffer(bytes), ec);
  return ReadToEnd(socket);
}

// An answer as it came over the wire, head and what followed it apart.
struct RawAnswer {
  int status = 0;
  http::fields headers;
  std::string rest;  // the bytes after the head
  // What follows the body its Content-Length announces: the next answer.
  std::string AfterBody() const { return rest.substr(std::stoul(Header(http::field::content_length))); }
  std::string Header(http::field name) const { return std::string(headers[name]); }
  bool Has(http::field name) const { return headers.find(name) != headers.end(); }
};

inline RawAnswer ParseHead(const std::string& bytes) {
  RawAnswer answer;
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos || bytes.size() < 12) return answer;
  answer.status = std::stoi(bytes.substr(9, 3));
  size_t at = bytes.find("\r\n") + 2;
  while (at < end) {
    const size_t eol = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, eol - at);
    const size_t colon = line.find(':');
    answer.headers.insert(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
    at = eol + 2;
  }
  answer.rest = bytes.substr(end + 4);
  return answer;
}

class LiveServerOnly : public ::testing::Test {
 protected:
  void Start(LiveLimits limits = {}) {
    server = std::make_unique<LiveServer>(feed, limits);
    std::u16string error;
    ASSERT_TRUE(server->Start(0, false, error));
    port = server->Port();
  }
  void TearDown() override {
    if (server) server->Stop();
  }

  LiveFeed feed;
  std::unique_ptr<LiveServer> server;
  uint16_t port = 0;
};

}  // namespace kv::test
