// What the live-data server answers, without a socket: every address, the
// query values, the methods and the errors as plain values.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "live/live_page.h"
#include "live/live_routes.h"

namespace kv {
namespace {

using List = std::pair<int32_t, int>;

// Two races; the window shows race 1, run 1.
LiveSnapshot Snapshot(std::optional<List> selected = List{1, 1}) {
  LiveSnapshot s;
  s.current = std::make_shared<const std::string>(R"({"bib":17})");
  // The body here is the four characters null, which is valid JSON and not an empty string, so
  // /api/last answers 200 with a body and still needs a Content-Type.
  s.last = std::make_shared<const std::string>("null");
  auto standings = std::make_shared<LiveStandings>();
  standings->lists[{1, 1}] = R"({"race":1,"run":1})";
  standings->lists[{1, 2}] = R"({"race":1,"run":2})";
  // Race 2 has no run 2 on purpose: race=2&run=2 is well formed but names a list that isn't there,
  // which the stream test expects to be a 404.
  standings->lists[{2, 1}] = R"({"race":2,"run":1})";
  // The selection fills in what a query leaves out: with {1, 1}, run=2 alone means race 1, run 2.
  // Passing std::nullopt takes that fallback away.
  standings->selected = selected;
  s.standings = std::move(standings);
  return s;
}

// The default snapshot is a temporary that lives until the end of the calling expression; the
// response is returned by value, so callers may keep it afterwards.
LiveResponse Route(std::string_view method, std::string_view target, std::string_view askedHeaders = {},
                   const LiveSnapshot& snapshot = Snapshot()) {
  return RouteLiveRequest({method, target, askedHeaders}, snapshot);
}

// What every answer carries, whatever it is.
void ExpectCommonFields(const LiveResponse& r, std::string_view what) {
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*") << what;
  EXPECT_EQ(r.Header("access-control-allow-origin"), "*") << what << ": names are matched in any case";
  EXPECT_EQ(r.Header("Cache-Control"), "no-store") << what;
  // Answers without a body, such as the 204 to a preflight, are exempt; event streams also have an
  // empty body here, so their test checks the type itself.
  if (!r.body.empty()) {
    EXPECT_FALSE(r.Header("Content-Type").empty()) << what;
  }
}

TEST(LiveRoutes, AddressesAnswerGetAndHeadAlike) {
  const std::string html = "text/html; charset=utf-8";
  const std::string json = "application/json; charset=utf-8";
  struct Case {
    std::string target;
    int status;
    std::string type;
    std::string body;  // empty: a JSON error
  };
  // A query is judged in two steps. Values that are no number or out of range give 400, as run=3
  // does; a well-formed pair without a list gives 404, as race=9 does. In race=+2 the plus decodes
  // to a space, so the value is " 2" and is refused. When race is given twice the first counts,
  // hence race 2 for race=2&run=1&race=1.
  const Case cases[] = {
      {"/", 200, html, LivePageHtml()},
      {"/?help", 200, html, LivePageHtml()},
      {"/index.html", 200, html, LivePageHtml()},
      {"/board?race=2&run=1", 200, html, LiveBoardHtml()},
      {"/start", 200, html, LiveStartHtml()},
      {"/api/current", 200, json, R"({"bib":17})"},
      {"/api/last", 200, json, "null"},
      {"/api/standings", 200, json, R"({"race":1,"run":1})"},
      {"/api/standings?race=%31&run=%32", 200, json, R"({"race":1,"run":2})"},
      {"/api/standings?%72ace=2", 200, json, R"({"race":2,"run":1})"},
      {"/api/standings?run=2", 200, json, R"({"race":1,"run":2})"},
      {"/api/standings?race=2&run=1&race=1", 200, json, R"({"race":2,"run":1})"},
      {"/api/standings?race=9&run=1", 404, json, ""},
      {"/api/standings?race=1&run=3", 400, json, ""},
      {"/api/standings?race=x", 400, json, ""},
      {"/api/standings?race=+2", 400, json, ""},
      {"/api/standings?race=%zz", 400, json, ""},
      {"/api/standings?race=", 400, json, ""},
      {"/api/nothing", 404, json, ""},
      {"/../etc/passwd", 404, json, ""},
      {"/board/../api/current", 404, json, ""},
  };
  for (const Case& c : cases) {
    const LiveResponse get = Route("GET", c.target);
    EXPECT_EQ(get.status, c.status) << c.target;
    EXPECT_EQ(get.Header("Content-Type"), c.type) << c.target;
    EXPECT_FALSE(get.headOnly) << c.target;
    EXPECT_FALSE(get.eventStream) << c.target;
    EXPECT_TRUE(get.HasContentLength()) << c.target;
    if (c.body.empty()) {
      // The parser throws on malformed text, so an error sent as plain text or HTML fails the test
      // here too.
      EXPECT_TRUE(nlohmann::json::parse(get.body).contains("error")) << c.target << ": " << get.body;
    } else {
      EXPECT_EQ(get.body, c.body) << c.target;
    }
    ExpectCommonFields(get, c.target);

    // HEAD: the same head and the same length, and the writer is told to
    // send no body.
    const LiveResponse head = Route("HEAD", c.target);
    EXPECT_TRUE(head.headOnly) << c.target;
    EXPECT_EQ(head.status, get.status) << c.target;
    EXPECT_EQ(head.headers, get.headers) << c.target;
    // The routing still builds the whole body for HEAD, as the length is taken from it; leaving it
    // out is up to whoever writes the answer, going by headOnly.
    EXPECT_EQ(head.body.size(), get.body.size()) << c.target;
  }
}

TEST(LiveRoutes, EventStreamsCarryTheListTheyAskFor) {
  struct Case {
    std::string target;
    int status;
    std::optional<List> list;  // none: the window's
  };
  // With no query the list stays unset instead of becoming {1, 1}, so the stream is not tied to
  // the list selected when it was opened. As soon as race or run is named, the missing half is
  // filled in and the pair is fixed: run=%32 gives {1, 2}.
  const Case cases[] = {
      {"/api/events", 200, std::nullopt},
      {"/api/events?race=2", 200, List{2, 1}},
      {"/api/events?race=1&run=2", 200, List{1, 2}},
      {"/api/events?run=%32", 200, List{1, 2}},
      {"/api/events?race=9&run=1", 404, std::nullopt},
      {"/api/events?race=2&run=2", 404, std::nullopt},
      {"/api/events?run=0", 400, std::nullopt},
      {"/api/events?race=one", 400, std::nullopt},
  };
  for (const Case& c : cases) {
    const LiveResponse r = Route("GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.eventStream, c.status == 200) << c.target;
    EXPECT_EQ(r.standings, c.list) << c.target;
    ExpectCommonFields(r, c.target);
    // Refusals end here: they are ordinary answers with a JSON body, so the stream's header checks
    // don't apply to them.
    if (!r.eventStream) continue;
    EXPECT_EQ(r.Header("Content-Type"), "text/event-stream; charset=utf-8") << c.target;
    EXPECT_EQ(r.Header("X-Accel-Buffering"), "no") << c.target;
    EXPECT_FALSE(r.HasContentLength()) << c.target << ": a stream has no length";
    EXPECT_TRUE(r.body.empty()) << c.target;
  }
  // HEAD asks for the stream's head only: no stream is opened.
  const LiveResponse head = Route("HEAD", "/api/events");
  // Both flags are set together, so eventStream alone is not enough to decide that a stream is to
  // be opened; headOnly has to be looked at as well.
  EXPECT_TRUE(head.eventStream);
  EXPECT_TRUE(head.headOnly);

  // Without a race in the window only a named race can be streamed.
  const LiveSnapshot none = Snapshot(std::nullopt);
  // A lone run has no race to belong to and gives 404, while a lone race falls back to run 1 and
  // still finds {2, 1}. With no query at all, the standings answer is what an empty LiveStandings
  // returns, not an error.
  EXPECT_EQ(Route("GET", "/api/events?run=2", {}, none).status, 404);
  EXPECT_EQ(Route("GET", "/api/events?race=2", {}, none).standings, (List{2, 1}));
  EXPECT_EQ(Route("GET", "/api/standings?run=2", {}, none).status, 404);
  EXPECT_EQ(Route("GET", "/api/standings", {}, none).body, LiveStandings().Selected());
}

TEST(LiveRoutes, PreflightAllowsReadsAndEchoesTheAskedHeaders) {
  struct Case {
    std::string asked;
    std::string allowed;  // empty: the field is left out
  };
  // The asked headers are echoed unchanged or not at all: one control character, or a semicolon or
  // equals sign, drops the whole field and not just the offending name. The preflight itself still
  // succeeds with 204.
  const Case cases[] = {
      {"content-type", "content-type"},
      {"Content-Type, X-Token,last-event-id", "Content-Type, X-Token,last-event-id"},
      {"", ""},
      {"x-a\x01", ""},
      {"x-a; evil=1", ""},
  };
  for (const Case& c : cases) {
    // The target plays no part in a preflight: an unknown path and the bare * get the same 204 as
    // a real address.
    for (const char* target : {"/api/current", "/api/events", "/nothing", "*"}) {
      const LiveResponse r = Route("OPTIONS", target, c.asked);
      EXPECT_EQ(r.status, 204) << target;
      EXPECT_TRUE(r.body.empty());
      EXPECT_FALSE(r.HasContentLength()) << "a 204 answer has no Content-Length";
      EXPECT_FALSE(r.eventStream) << target;
      EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET, HEAD");
      EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), c.allowed) << c.asked;
      EXPECT_FALSE(r.Header("Access-Control-Max-Age").empty());
      ExpectCommonFields(r, target);
    }
  }
}

TEST(LiveRoutes, EveryOtherMethodIsRefusedWithTheAllowedOnes) {
  // Method names are case-sensitive, so lowercase get is refused like an invented one. The method
  // is judged before the address, which is why /nothing gives 405 here and not 404.
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "TRACE", "CONNECT", "get", "BREW"}) {
    for (const char* target : {"/", "/api/current", "/api/events", "/nothing"}) {
      const LiveResponse r = Route(method, target);
      EXPECT_EQ(r.status, 405) << method << " " << target;
      EXPECT_EQ(r.Header("Allow"), "GET, HEAD") << method;
      EXPECT_FALSE(r.eventStream) << method << " " << target;
      EXPECT_FALSE(r.headOnly);
      ExpectCommonFields(r, method);
    }
  }
}

TEST(LiveRoutes, QueryValuesArePercentDecoded) {
  struct Case {
    std::string query;
    std::string name;
    std::optional<std::string> value;
  };
  // A name without a value yields an empty string, a name that is absent yields nullopt, and
  // racecar does not count as race. Names are decoded before they are compared, so %72un matches
  // run. Broken escapes stay as they were written: %4, %g1 and a trailing % come back unchanged,
  // which lets the number check refuse them later.
  const Case cases[] = {
      {"race=1&run=2", "run", "2"},
      {"race=%31", "race", "1"},
      {"name=a+b%20c", "name", "a b c"},
      {"name=%e2%82%AC", "name", "\xe2\x82\xac"},
      {"%72un=2", "run", "2"},
      {"race", "race", ""},
      {"race=", "race", ""},
      {"x=1&&race=3", "race", "3"},
      {"race=1&race=2", "race", "1"},
      {"race=%4", "race", "%4"},
      {"race=%g1", "race", "%g1"},
      {"race=50%", "race", "50%"},
      {"racecar=1", "race", std::nullopt},
      {"", "race", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LiveQueryValue(c.query, c.name), c.value) << c.query;
}

TEST(LiveRoutes, ErrorAnswersAreJsonAndBusyOnesSayWhenToComeBack) {
  for (const int status : {400, 404, 405, 413, 414, 431, 503}) {
    const LiveResponse r = LiveErrorResponse(status, "what went wrong");
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(nlohmann::json::parse(r.body)["error"], "what went wrong");
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    // Header gives an empty string for a field that isn't there, so this also checks that statuses
    // other than 503 name no waiting time.
    EXPECT_EQ(r.Header("Retry-After"), status == 503 ? "1" : "") << status;
    ExpectCommonFields(r, std::to_string(status));
  }
}

}  // namespace
}  // namespace kv
