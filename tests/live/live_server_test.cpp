// The live-data server on loopback with a real HTTP client, driven through
// the window's controller: what a graphics page reads is what the window
// shows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live_server_fixture.h"
#include "model/points.h"
#include "ui_core/fake_view.h"

namespace kv::test {
namespace {

using nlohmann::json;

// Carries run 1 fields only, for bib 17: speed 92.5, distance 101.5, wind -1.2 and the five marks
// 18.5, 18.0, 17.5, 18.0 and 18.5. Tests further down rely on the bib, the speed and the distance,
// so a change here must be carried over to them.
constexpr const char* kJumpOfDoe =
    "$BibCurrent:17;$NameCurrent:DOE JOHN;$R1SpeedCurrent:92.5;$R1DistanceCurrent:101.5;"
    "$R1WindPointCurrent:-1.2;$R1ACurrent:18.5;$R1BCurrent:18.0;$R1CCurrent:17.5;$R1DCurrent:18.0;"
    "$R1ECurrent:18.5;";

class LiveServerTest : public ControllerTest {
 protected:
  // The competitors go in before Start, which is handed the state. Port 0 lets the system pick a
  // free port, so tests don't collide, and the real number can be read only once Start has
  // succeeded.
  void SetUp() override {
    ControllerTest::SetUp();
    AddCompetitors();
    std::u16string error;
    ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), 0, false, error)) << Utf16ToUtf8(error);
    port = controller->Live().Port();
  }

  // A jump of Doe, shown by the next tick.
  void JumpOfDoe() {
    FeedText(kJumpOfDoe);
    Tick();
  }

  // Stays 0 until SetUp has stored the port the server really listens on.
  uint16_t port = 0;
};

// The record as the page must find it: every field, texts in UTF-8.
void ExpectJumper(const json& j, const PlayerRecord& r, int run) {
  // Fatal because the lookups below need an object: on "null" a const lookup by key has no defined
  // result. ASSERT leaves only this helper, so the calling test carries on.
  ASSERT_TRUE(j.is_object()) << j;
  EXPECT_EQ(j["bib"], r.Bip);
  EXPECT_EQ(j["pos"], r.Pos);
  EXPECT_EQ(j["name"], Utf16ToUtf8(r.Name));
  EXPECT_EQ(j["region"], Utf16ToUtf8(r.Region));
  EXPECT_EQ(j["flag"], Utf16ToUtf8(r.Flag));
  EXPECT_EQ(j["woman"], r.Woman);
  EXPECT_EQ(j["race"], r.Race);
  EXPECT_EQ(j["tcpName"], Utf16ToUtf8(r.TcpName));
  // Runs count from 0 in the record and from 1 in the JSON: run 0 here is "run":1 there.
  EXPECT_EQ(j["run"], run + 1);
  // A rank of 0 means the run has no rank yet, and the page gets null rather than a 0 it might
  // display.
  EXPECT_EQ(j["rank"], r.Rank[run] > 0 ? json(r.Rank[run]) : json(nullptr));
  EXPECT_EQ(j["speed"], Utf16ToUtf8(r.Speed[run]));
  EXPECT_EQ(j["distance"], Utf16ToUtf8(r.Distance[run]));
  EXPECT_EQ(j["wind"], Utf16ToUtf8(r.Wind[run]));
  for (int i = 0; i < 2; ++i) {
    // Both runs are always present in "runs", whichever run the fields at the top level show.
    const json& one = j["runs"][i];
    EXPECT_EQ(one["speed"], Utf16ToUtf8(r.Speed[i]));
    EXPECT_EQ(one["distance"], Utf16ToUtf8(r.Distance[i]));
    EXPECT_EQ(one["wind"], Utf16ToUtf8(r.Wind[i]));
    EXPECT_EQ(one["rank"], r.Rank[i] > 0 ? json(r.Rank[i]) : json(nullptr));
    // Each run's own points: run 2's are the total less run 1's.
    if (r.Rank[i] > 0) {
      // Points[1] is the total after both runs: with totals of 120.0 and 230.5, the second entry
      // has to read 110.5.
      EXPECT_EQ(one["pointsText"], Utf16ToUtf8(PointsToText(i == 0 ? r.Points[0] : r.Points[1] - r.Points[0])));
    } else {
      EXPECT_TRUE(one["points"].is_null());
    }
    for (int k = 0; k < 5; ++k) {
      // A mark is a text in the record but a number or null in the JSON. std::stod throws on a
      // text that is no number, so records checked here need numeric or empty marks.
      const std::string mark = Utf16ToUtf8(r.Referee[i][k]);
      if (mark.empty()) {
        EXPECT_TRUE(one["judges"][k]["mark"].is_null());
      } else {
        EXPECT_DOUBLE_EQ(one["judges"][k]["mark"].get<double>(), std::stod(mark));
      }
    }
  }
  // The marks at the top level repeat those of the run being shown, so a page needs no index of
  // its own.
  EXPECT_EQ(j["judges"], j["runs"][run]["judges"]);
}

TEST_F(LiveServerTest, CurrentAndLastFollowTheWindowFieldByField) {
  // Before any jump both addresses answer 200-style content, the bare JSON word null, compared
  // here as raw text.
  EXPECT_EQ(Get(port, "/api/current").body, "null");
  EXPECT_EQ(Get(port, "/api/last").body, "null");

  JumpOfDoe();
  const HttpReply current = Get(port, "/api/current");
  EXPECT_EQ(current.status, 200);
  EXPECT_EQ(current.Header(http::field::content_type), "application/json; charset=utf-8");
  EXPECT_EQ(current.Header(http::field::access_control_allow_origin), "*");
  ASSERT_NE(state.Current, nullptr);
  ExpectJumper(current.Json(), *state.Current, 0);
  EXPECT_EQ(Get(port, "/api/last").body, "null") << "the jump has not ended";

  FeedText("$ClearList;");
  // The timer is fired by hand, so the test needn't wait for it. The comparison with the front of
  // Players relies on AddCompetitors putting Doe first.
  controller->OnTimer(kLastTimer);  // the moment Last.csv is written
  ExpectJumper(Get(port, "/api/last").Json(), state.Players.front(), 0);

  Tick();
  EXPECT_EQ(Get(port, "/api/current").body, "null") << "ClearList leaves no one on the hill";

  // Saves the same jumper again with run 2 selected: the answer must now say "run":2 and take its
  // top-level speed, distance and wind from index 1.
  view.run2 = true;
  controller->OnSaveAsLast();
  ExpectJumper(Get(port, "/api/last").Json(), state.Players.front(), 1);
}

TEST_F(LiveServerTest, StandingsOfAnyRaceAndRunAndTheWindowsByDefault) {
  controller->RefreshStandings();
  struct Case {
    std::string target;
    int status;
    int race;  // of the answer; 0 for an error
    int run;
    std::vector<int> bibs;
  };
  // A parameter left out falls back to the window's selection, here race 1 and run 1, so "?race=2"
  // means run 1 of race 2. A well-formed race that doesn't exist gives 404; a run outside 1 and 2,
  // or a race that is no number, gives 400.
  const Case cases[] = {
      {"/api/standings", 200, 1, 1, {17, 5}},
      {"/api/standings?race=1&run=2", 200, 1, 2, {17, 5}},
      {"/api/standings?race=2", 200, 2, 1, {17}},
      {"/api/standings?run=2", 200, 1, 2, {17, 5}},
      {"/api/standings?race=9&run=1", 404, 0, 0, {}},
      {"/api/standings?race=1&run=3", 400, 0, 0, {}},
      {"/api/standings?race=x", 400, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const HttpReply reply = Get(port, c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    // Error answers carry no race, run or rows to compare.
    if (c.status != 200) continue;
    const json j = reply.Json();
    EXPECT_EQ(j["race"], c.race) << c.target;
    EXPECT_EQ(j["run"], c.run) << c.target;
    std::vector<int> bibs;
    // Collected in the order sent, so the comparison checks the ranking too: 5 before 17 would
    // fail.
    for (const json& row : j["rows"]) bibs.push_back(row["bib"].get<int>());
    EXPECT_EQ(bibs, c.bibs) << c.target;
  }
  // Row by row what the window's list shows.
  const json rows = Get(port, "/api/standings?race=1&run=2").Json()["rows"];
  // The window turns to run 2 only after the rows were fetched, so the server had to answer for a
  // run the window was not showing.
  view.run2 = true;
  controller->RefreshStandings();
  // Fatal, since the loop uses one index for both lists.
  ASSERT_EQ(rows.size(), view.rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const StandingsRowTexts shown = FormatStandingsRow(view.rows[i]);
    // Position, rank and bib are numbers in the JSON and texts in the window, so they are turned
    // into text first. The indices 0 to 5 are the window's columns from left to right.
    EXPECT_EQ(std::to_string(rows[i]["pos"].get<int>()), Utf16ToUtf8(shown[0]));
    EXPECT_EQ(std::to_string(rows[i]["rank"].get<int>()), Utf16ToUtf8(shown[1]));
    EXPECT_EQ(std::to_string(rows[i]["bib"].get<int>()), Utf16ToUtf8(shown[2]));
    EXPECT_EQ(rows[i]["name"], Utf16ToUtf8(shown[3]));
    EXPECT_EQ(rows[i]["country"], Utf16ToUtf8(shown[4]));
    EXPECT_EQ(rows[i]["pointsText"], Utf16ToUtf8(shown[5]));
  }
}

TEST_F(LiveServerTest, PageAndUnknownAddresses) {
  const HttpReply page = Get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header(http::field::content_type), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("new EventSource("), std::string::npos) << "the page follows the event stream";
  // The search runs over the HTML source, where the ampersand between the parameters is written as
  // an entity.
  for (const char* address : {"/api/current", "/api/last", "/api/standings?race=N&amp;run=1|2", "/api/events"}) {
    EXPECT_NE(page.body.find(address), std::string::npos) << "the page documents " << address;
  }
  for (const char* outside : {"src=", "href=", "@import", "url("}) {
    EXPECT_EQ(page.body.find(outside), std::string::npos) << "nothing is loaded from elsewhere: " << outside;
  }
  EXPECT_EQ(Get(port, "/api/nothing").status, 404);
  EXPECT_EQ(Get(port, "/../etc/passwd").status, 404);
}

TEST_F(LiveServerTest, EveryOtherMethodIsRefused) {
  // Includes the stream's address: a refused method must get a complete answer there too, not an
  // open stream.
  for (const http::verb verb : {http::verb::post, http::verb::put, http::verb::delete_, http::verb::patch}) {
    for (const char* target : {"/", "/api/current", "/api/events"}) {
      const HttpReply reply = Request(port, verb, target, "{\"bib\":1}");
      EXPECT_EQ(reply.status, 405) << http::to_string(verb) << " " << target;
      EXPECT_EQ(reply.Header(http::field::allow), "GET, HEAD");
      // Without this header a browser would hide the refusal from a script of another origin.
      EXPECT_EQ(reply.Header(http::field::access_control_allow_origin), "*");
    }
  }
  EXPECT_EQ(Get(port, "/api/current").body, "null") << "nothing was changed";
}

TEST_F(LiveServerTest, EventStreamSendsThePresentStateAtOnce) {
  JumpOfDoe();
  controller->RefreshStandings();
  EventClient client(port);
  EXPECT_EQ(client.status(), 200);
  EXPECT_EQ(client.contentType(), "text/event-stream; charset=utf-8");
  EXPECT_EQ(client.origin(), "*");
  // Keyed by event name, so the test doesn't depend on the order in which the three topics arrive.
  std::map<std::string, json> first;
  for (int i = 0; i < 3; ++i) {
    const Event event = client.Next();
    first[event.name] = event.Json();
  }
  ExpectJumper(first["current"], *state.Current, 0);
  EXPECT_TRUE(first["last"].is_null());
  // Race 1 has two competitors, bibs 17 and 5.
  EXPECT_EQ(first["standings"]["rows"].size(), 2u);

  // A client that comes back later finds the state of then at once.
  FeedText("$ClearList;");
  Tick();
  EventClient again(port);
  EXPECT_TRUE(again.Next("current").Json().is_null());
}

TEST_F(LiveServerTest, FiftyClientsReceiveEachChangeInOrder) {
  std::vector<std::unique_ptr<EventClient>> clients;
  for (int i = 0; i < 50; ++i) {
    clients.push_back(std::make_unique<EventClient>(port));
    // Taking the three opening events proves that the client is subscribed before the changes
    // start; what it reads later is news.
    for (int k = 0; k < 3; ++k) clients.back()->Next();  // the present state
  }
  JumpOfDoe();                  // current: Doe on the hill
  FeedText("$ClearList;");      // current: nobody; last: Doe
  view.run2 = true;
  controller->OnRun2Clicked();  // standings of run 2

  // A client may skip states it was too slow for, never the newest, and
  // never takes a change before one that came earlier.
  for (auto& client : clients) {
    json current;
    json last;
    int standingsRun = 0;
    // Ends once the client holds the newest state of all three topics. An empty json counts as
    // null, so a client that skipped Doe's jump altogether still passes, while "last" has to
    // arrive as an object.
    while (!(current.is_null() && last.is_object() && standingsRun == 2)) {
      const Event event = client->Next();
      if (event.name == "current") {
        current = event.Json();
        if (current.is_object()) {
          EXPECT_EQ(current["speed"], "92.5");
        }
      } else if (event.name == "last") {
        last = event.Json();
        ASSERT_TRUE(last.is_object());
        EXPECT_EQ(last["bib"], 17);
        // Checks the order across topics: if Doe was seen on the hill, the empty hill must reach
        // the client before his result does.
        EXPECT_TRUE(current.is_null()) << "the hill is empty before his result is news";
      } else if (event.name == "standings") {
        // Standings of run 1 may come first; they are noted and the loop goes on until run 2
        // arrives.
        standingsRun = event.Json()["run"].get<int>();
      }
    }
  }
}

TEST_F(LiveServerTest, AStalledClientHoldsUpNeitherTheWindowNorOthers) {
  // Asks for the stream, then never reads: the server's writes to it stall
  // once the small buffers are full.
  net::io_context ioc;
  tcp::socket stalled(ioc);
  stalled.open(tcp::v4());
  // Set between open and connect, because TCP settles the window scaling during the handshake. A
  // small buffer fills after little data.
  stalled.set_option(net::socket_base::receive_buffer_size(1024));
  stalled.connect(Loopback(port));
  net::write(stalled, net::buffer(std::string("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n")));
  EventClient reader(port);
  for (int k = 0; k < 3; ++k) reader.Next();

  // Neighbouring rounds give different texts, so each tick has a change to send: 1 gives 101.1, 39
  // gives 139.9 and 1000 gives 100.0.
  auto distance = [](int i) { return std::to_string(100 + i % 40) + "." + std::to_string(i % 10); };
  // Runs on the test's own thread, as the window would: if a write to the stalled client blocked
  // the controller, this loop would not finish.
  for (int i = 1; i <= 1000; ++i) {
    FeedText("$BibCurrent:17;$R1DistanceCurrent:" + distance(i) + ";");
    controller->RefreshStandings();
    Tick();
  }
  // The reading client ends on the newest state; it may skip states it was
  // too slow for, never the last one.
  const std::string newest = distance(1000);
  json current;
  do {
    current = reader.Next("current").Json();
  } while (current["distance"] != newest);
  EXPECT_EQ(Get(port, "/api/current").Json()["distance"], newest);
}

TEST_F(LiveServerTest, StopEndsTheStreamsAndTheSamePortServesAgain) {
  EventClient client(port);
  // One event read shows that the stream is running before the server is stopped.
  client.Next();
  controller->Live().Stop();
  boost::system::error_code ec;
  char byte;
  for (;;) {
    // What was already sent may still be read; then the end.
    client.socket().read_some(net::buffer(&byte, 1), ec);
    if (ec) break;
  }
  // End of file means an orderly close; a connection reset would arrive as a different error.
  EXPECT_EQ(ec, net::error::eof);

  std::u16string error;
  // Asks for the old port by number, not 0, so the stopped server must have released it.
  ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), port, false, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(Get(port, "/api/current").status, 200);
}

TEST_F(LiveServerTest, APortInUseIsToldAndTheWindowWorksOn) {
  // Another program holds a port.
  net::io_context ioc;
  // Stays open until the test ends, so the port remains taken through both cases.
  tcp::acceptor other(ioc, Loopback(0));
  const uint16_t taken = other.local_endpoint().port();
  const std::u16string takenText = AsciiToUtf16(std::to_string(taken));
  const std::u16string servingText = AsciiToUtf16(std::to_string(port));
  struct Case {
    bool running;  // before the dialog
    std::u16string message;
    std::u16string status;  // in the dialog after
  };
  // The order matters: the second case stops the server and nothing starts it again.
  const Case cases[] = {
      {true,
       u"Port " + takenText + u" is in use by another program.\r\nLive data stays on port " + servingText +
           u"; choose another port under \"Live Data...\".",
       u"Serving at http://127.0.0.1:" + servingText + u"/"},
      {false,
       u"Port " + takenText +
           u" is in use by another program.\r\nLive data is off; choose another port under \"Live Data...\".",
       u"Off"},
  };
  for (const Case& c : cases) {
    if (!c.running) controller->Live().Stop();
    view.messages.clear();
    // The stored setting is brought in line with the server's state; 0 stands for switched off.
    settings.LiveDataPort = c.running ? port : 0;
    LiveDataSettings shown;
    // Plays a user who enters the taken port and confirms. The parameter hides the fixture's own
    // settings, so the assignment changes only the dialog's values.
    view.liveDataSettings = [&](LiveDataSettings& settings) {
      shown = settings;
      settings.Port = taken;
      return true;
    };

    controller->OnLiveData();

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].caption, u"Live Data");
    EXPECT_EQ(view.messages[0].text, c.message);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Warning);
    // Only the port that serves is stored: the refused one would show in
    // the dialog and leave the next start without live data.
    const int32_t serving = c.running ? port : 0;
    EXPECT_EQ(settings.LiveDataPort, serving);
    EXPECT_EQ(controller->Live().Running(), c.running);

    // Opens the dialog again and cancels, just to see which status and port it now offers.
    view.liveDataSettings = [&](LiveDataSettings& settings) {
      shown = settings;
      return false;
    };
    controller->OnLiveData();
    EXPECT_EQ(shown.Status, c.status);
    EXPECT_EQ(shown.Port, serving);
  }

  // Live data is off by now, yet the jump must still reach the window and Current.csv.
  JumpOfDoe();
  EXPECT_EQ(view.currentText, u"BIP:17  Speed=92.5/  Distance=101.5/  Score=0.0/0.0");
  EXPECT_NE(ResultFile("Current.csv").size(), 0u);
}

TEST_F(LiveServerTest, TheDialogSwitchesTheServerOnAndOff) {
  controller->Live().Stop();
  LiveDataSettings answer;
  LiveDataSettings shown;
  // Both variables are captured by reference, so changing answer before a call decides what the
  // user enters next.
  view.liveDataSettings = [&](LiveDataSettings& settings) {
    shown = settings;
    settings = answer;
    return true;
  };
  // A free port: ask the system for one, then let it go.
  uint16_t free = 0;
  {
    net::io_context ioc;
    tcp::acceptor probe(ioc, Loopback(0));
    // The acceptor closes at the end of this block, which must come before the server tries the
    // port.
    free = probe.local_endpoint().port();
  }
  answer.Port = free;
  controller->OnLiveData();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(Get(free, "/api/last").status, 200);

  answer.Port = 0;
  controller->OnLiveData();
  // The status is copied as the dialog opens, before port 0 takes effect, so it still names the
  // old address. "Off" shows only at the next opening.
  EXPECT_EQ(shown.Status, u"Serving at http://127.0.0.1:" + AsciiToUtf16(std::to_string(free)) + u"/");
  EXPECT_FALSE(controller->Live().Running());
  EXPECT_EQ(settings.LiveDataPort, 0);
  controller->OnLiveData();
  EXPECT_EQ(shown.Status, u"Off");
}

}  // namespace
}  // namespace kv::test
