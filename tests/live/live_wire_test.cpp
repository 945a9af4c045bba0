// The live-data server's HTTP over a real socket, fed by hand: what tools
// and browsers send besides a plain GET, requests beyond the limits, and
// event streams of a chosen race.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/live_page.h"
#include "live_server_fixture.h"

namespace kv::test {
namespace {

using WireTest = LiveServerOnly;

// Race 1 and race 2 in run 1; the window shows race 1.
LiveStandings TwoRaces(const std::string& race2) {
  LiveStandings standings;
  standings.lists[{1, 1}] = R"({"race":1,"run":1})";
  standings.lists[{1, 2}] = R"({"race":1,"run":2})";
  standings.lists[{2, 1}] = race2;
  standings.selected = {{1, 1}};
  return standings;
}

TEST_F(WireTest, HeadAndPreflightAnswersLeaveTheConnectionInStep) {
  Start();
  // One connection, the requests sent at once: a body after a HEAD or 204
  // answer would be read as the start of the next answer.
  const std::string replies = Exchange(port,
                                       "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "HEAD /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "OPTIONS /api/current HTTP/1.1\r\nHost: x\r\nOrigin: http://gfx\r\n"
                                       "Access-Control-Request-Method: GET\r\n"
                                       "Access-Control-Request-Headers: x-token, content-type\r\n\r\n"
                                       "HEAD /api/events HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "GET /api/last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const RawAnswer page = ParseHead(replies);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header(http::field::content_type), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header(http::field::content_length), std::to_string(LivePageHtml().size()));
  EXPECT_EQ(page.Header(http::field::access_control_allow_origin), "*");

  const RawAnswer missing = ParseHead(page.rest);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.Header(http::field::content_length), "0") << "the length of the JSON it would send";

  const RawAnswer preflight = ParseHead(missing.rest);
  EXPECT_EQ(preflight.status, 204);
  EXPECT_FALSE(preflight.Has(http::field::content_length));
  EXPECT_EQ(preflight.Header(http::field::access_control_allow_origin), "*");
  EXPECT_EQ(preflight.Header(http::field::access_control_allow_methods), "GET, HEAD");
  EXPECT_EQ(preflight.Header(http::field::access_control_allow_headers), "x-token, content-type");
  EXPECT_FALSE(preflight.Header(http::field::access_control_max_age).empty());

  const RawAnswer streamHead = ParseHead(preflight.rest);
  EXPECT_EQ(streamHead.status, 200);
  EXPECT_EQ(streamHead.Header(http::field::content_type), "text/event-stream; charset=utf-8");

  const RawAnswer last = ParseHead(streamHead.rest);
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.rest, "null") << "and nothing before it";
}

TEST_F(WireTest, OversizedRequestsAreRefusedAndTheConnectionClosed) {
  Start();
  std::string manyFields = "GET /api/current HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 100; ++i) manyFields += "X-" + std::to_string(i) + ": y\r\n";
  manyFields += "\r\n";
  const auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; };
  const std::string longest = "/api/current?x=" + std::string(kLiveMaxTargetBytes - 15, 'a');
  ASSERT_EQ(longest.size(), kLiveMaxTargetBytes);
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"long header", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"many fields", manyFields, 431},
      {"target one byte too long", get(longest + "a"), 414},
      {"target longer than the header limit", get("/" + std::string(20000, 'a')), 414},
      {"big body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'), 413},
      {"garbage", "HELLO\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    const RawAnswer answer = ParseHead(Exchange(port, c.request));
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(answer.Header(http::field::connection), "close") << c.what;
    EXPECT_EQ(answer.Header(http::field::access_control_allow_origin), "*") << c.what;
    EXPECT_EQ(answer.Header(http::field::content_length), std::to_string(answer.rest.size())) << c.what;
  }
  // The longest target still served, kept alive; the server serves on.
  const RawAnswer longestAnswer = ParseHead(Exchange(port, get(longest) + get("/api/last") + "QUIT\r\n\r\n"));
  EXPECT_EQ(longestAnswer.status, 200);
  EXPECT_EQ(ParseHead(longestAnswer.AfterBody()).status, 200);
}

TEST_F(WireTest, AStreamOfAChosenRaceFollowsThatRaceNotTheWindow) {
  feed.PublishStandings(TwoRaces(R"({"race":2,"v":1})"));
  Start();
  EventClient race2(port, "/api/events?race=%32&run=1");
  EventClient window(port);
  EXPECT_EQ(race2.status(), 200);
  EXPECT_EQ(race2.Next("standings").data, R"({"race":2,"v":1})");
  EXPECT_EQ(window.Next("standings").data, R"({"race":1,"run":1})");

  // The window turns to run 2 while race 2 changes.
  LiveStandings next = TwoRaces(R"({"race":2,"v":2})");
  next.selected = {{1, 2}};
  feed.PublishStandings(next);
  EXPECT_EQ(race2.Next("standings").data, R"({"race":2,"v":2})");
  EXPECT_EQ(window.Next("standings").data, R"({"race":1,"run":2})");

  // Race 2 is gone from the competition: its stream shows no list.
  next.lists.erase({2, 1});
  feed.PublishStandings(next);
  EXPECT_EQ(race2.Next("standings").data, LiveStandings().Selected());

  EXPECT_EQ(Get(port, "/api/events?race=2&run=1").status, 404) << "no longer there";
  EXPECT_EQ(Get(port, "/api/events?race=2&run=5").status, 400);
  // The other topics reach it as they reach every stream.
  feed.PublishCurrent(R"({"bib":5})");
  EXPECT_EQ(race2.Next("current").data, R"({"bib":5})");
}

}  // namespace
}  // namespace kv::test
