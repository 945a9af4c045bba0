// The live-data server at its limits, made small here so that they are
// reached cheaply: idle connections give way to page loads, requests that
// never come are not waited for, and full stream slots leave the pages
// served and tell a client when to come back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "live_server_fixture.h"

namespace kv::test {
namespace {

using LimitsTest = LiveServerOnly;
using namespace std::chrono_literals;

const std::string kGetLast = "GET /api/last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

std::unique_ptr<tcp::socket> Connect(net::io_context& ioc, uint16_t port) {
  auto socket = std::make_unique<tcp::socket>(ioc);
  socket->connect(Loopback(port));
  return socket;
}

TEST_F(LimitsTest, IdleConnectionsGiveWayToAPageLoad) {
  // Only making room can let the page in: no idle connection times out.
  Start({.eventStreams = 2, .plainConnections = 4, .requestTimeout = 1h});
  net::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(Connect(ioc, port));

  const HttpReply page = Get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, LivePageHtml());

  EXPECT_EQ(ReadToEnd(*idle.front()), "") << "the longest waiting was closed without an answer";
  net::write(*idle.back(), net::buffer(kGetLast));
  EXPECT_EQ(ParseHead(ReadToEnd(*idle.back())).status, 200) << "the newest still waits for its request";
}

TEST_F(LimitsTest, ARequestThatDoesNotComeIsNotWaitedFor) {
  Start({.requestTimeout = 200ms});
  struct Case {
    const char* what;
    std::string sent;
    int answers;  // before the server closed
  };
  const Case cases[] = {
      {"nothing sent", "", 0},
      {"half a request", "GET / HTTP/1.1\r\nHost: x\r\n", 0},
      {"kept alive after an answer", "GET /api/last HTTP/1.1\r\nHost: x\r\n\r\n", 1},
  };
  for (const Case& c : cases) {
    net::io_context ioc;
    auto socket = Connect(ioc, port);
    if (!c.sent.empty()) net::write(*socket, net::buffer(c.sent));
    const std::string reply = ReadToEnd(*socket);
    EXPECT_EQ(ParseHead(reply).status, c.answers == 0 ? 0 : 200) << c.what << ": " << reply;
    EXPECT_EQ(ParseHead(reply).rest, c.answers == 0 ? "" : "null") << c.what;
  }
}

TEST_F(LimitsTest, FullStreamSlotsLeaveThePagesServedAndSayWhenToRetry) {
  Start({.eventStreams = 3, .plainConnections = 4, .requestTimeout = 1h});
  std::vector<std::unique_ptr<EventClient>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<EventClient>(port));
    for (int k = 0; k < 3; ++k) streams.back()->Next();  // the present state
  }
  const RawAnswer busy =
      ParseHead(Exchange(port, "GET /api/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.Header(http::field::retry_after), "1");
  EXPECT_EQ(busy.Header(http::field::access_control_allow_origin), "*");

  for (const char* address : {"/", "/board", "/start", "/api/current", "/api/standings"}) {
    EXPECT_EQ(Get(port, address).status, 200) << address;
  }

  // A stream that leaves frees its slot with nothing published.
  streams.pop_back();
  EXPECT_TRUE(WaitUntil([this] {
    EventClient again(port);
    return again.status() == 200;
  }));
  // The streams left are served on.
  feed.PublishLast(R"({"bib":3})");
  for (auto& stream : streams) EXPECT_EQ(stream->Next("last").data, R"({"bib":3})");
}

TEST_F(LimitsTest, NoPlaceAndNoneToFreeIsABusyAnswerWithARetry) {
  // No place at all: every connection finds the others busy.
  Start({.plainConnections = 0});
  const RawAnswer busy = ParseHead(Exchange(port, kGetLast));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.Header(http::field::retry_after), "1");
  EXPECT_EQ(busy.Header(http::field::access_control_allow_origin), "*");
  EXPECT_EQ(busy.Header(http::field::connection), "close");
  EXPECT_EQ(busy.Header(http::field::content_length), std::to_string(busy.rest.size()));
}

TEST_F(LimitsTest, ManyStreamsAndPageLoadsAtTheShippedLimits) {
  Start();
  // A control room's worth of pages, each with its stream.
  std::vector<std::unique_ptr<EventClient>> streams;
  for (int i = 0; i < 300; ++i) {
    streams.push_back(std::make_unique<EventClient>(port));
    ASSERT_EQ(streams.back()->status(), 200) << i;
  }
  for (auto& stream : streams) {
    for (int k = 0; k < 3; ++k) stream->Next();  // the present state
  }
  EXPECT_EQ(Get(port, "/").status, 200);
  feed.PublishCurrent(R"({"bib":9})");
  for (auto& stream : streams) EXPECT_EQ(stream->Next("current").data, R"({"bib":9})");
}

}  // namespace
}  // namespace kv::test
