// The built-in pages in a real browser. Headless Chromium opens them while
// the scoring-feed simulator's two-run competition goes into the window
// record by record; at each phase of each jump the test waits until the
// pages show what the simulator's side file says they must: the jumper on
// the hill with what he needs to take the lead, landed, then his result
// with the judges' marks, the standings board and the start list, and the
// events a graphic reacts to. The expectations come from the side file,
// never from the application's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live_page_rig.h"
#include "support/side_file.h"

namespace kv::test {
namespace {

// The start list the simulator plays: the sample one with a name of fifty
// characters for its strongest jumper (the last to start) and one beyond
// ASCII.
constexpr std::string_view kLongName = "Maximilian-Alexander von Hohenfels-Waldstetten Jr.";
static_assert(kLongName.size() == 50);

std::string StartListWithHardNames() {
  std::string list = ReadBytes(std::filesystem::path(KV_SOURCE_DIR) / "samples" / "players.csv");
  auto replace = [&list](std::string_view from, std::string_view to) {
    const size_t at = list.find(from);
    if (at != std::string::npos) list.replace(at, from.size(), to);
  };
  replace("Taro Ito", kLongName);
  replace("Ziga Novak", "\u017Diga Nov\u00E1\u010Dek");
  return list;
}

// ------------------------------------------------------------ the side file

int Tenths(const std::string& text) { return static_cast<int>(std::lround(std::stod(text) * 10)); }

// Competition 0 as `play --side-file` describes it.
struct SidePlay : SideCompetition {
  static SidePlay Read(const std::filesystem::path& path) {
    SideFile side;
    SidePlay play;
    if (side.Read(path) && side.competitions.count(0) == 1) {
      static_cast<SideCompetition&>(play) = side.competitions.at(0);
    }
    return play;
  }

  // The result list of jump k's run once k's result is in: best first, a
  // tie sharing the better rank, as the scoring server ranks.
  struct Placed {
    int bib = 0;
    int rank = 0;
    std::string points;
  };
  std::vector<Placed> ResultListAfter(size_t k) const {
    std::vector<const SideJump*> done;
    for (size_t i = 0; i <= k; ++i) {
      if (jumps[i].run == jumps[k].run) done.push_back(&jumps[i]);
    }
    std::stable_sort(done.begin(), done.end(), [](auto* a, auto* b) { return Tenths(a->total) > Tenths(b->total); });
    std::vector<Placed> list;
    for (size_t i = 0; i < done.size(); ++i) {
      const int rank =
          i > 0 && Tenths(done[i]->total) == Tenths(done[i - 1]->total) ? list.back().rank : static_cast<int>(i) + 1;
      list.push_back({done[i]->bib, rank, done[i]->total});
    }
    return list;
  }
  int RankAfter(size_t k) const {
    for (const Placed& p : ResultListAfter(k)) {
      if (p.bib == jumps[k].bib) return p.rank;
    }
    return 0;
  }
  size_t LastOfRun(int run) const {
    size_t last = 0;
    for (size_t i = 0; i < jumps.size(); ++i) {
      if (jumps[i].run == run) last = i;
    }
    return last;
  }
};

// ------------------------------------------------------------ rows

// A row as a list should show it; rows of one tie may come in either order.
struct Expected {
  std::vector<std::string> cells;
  std::string tie;
};
using Rows = std::vector<std::vector<std::string>>;

Rows RowsOf(const json& rows) {
  Rows out;
  for (const json& row : rows) out.push_back(row.get<std::vector<std::string>>());
  return out;
}

std::string Describe(const Rows& rows) {
  std::string text;
  for (const auto& row : rows) {
    text += "\n   ";
    for (const std::string& cell : row) text += " | " + cell;
  }
  return text;
}

// Rows first.. of all, as many as a page of `count` holds. In a numbered
// list the first cell is the place in the list.
testing::AssertionResult ShowsRows(const Rows& shown, const std::vector<Expected>& all, size_t first, size_t count,
                                   bool numbered = false) {
  const size_t end = std::min(all.size(), first + count);
  Rows wanted;
  for (size_t p = first; p < end; ++p) wanted.push_back(all[p].cells);
  auto failure = [&] {
    return testing::AssertionFailure() << "shown:" << Describe(shown)
                                       << "\n  wanted (ties in any order):" << Describe(wanted);
  };
  if (shown.size() != wanted.size()) return failure();
  for (size_t i = 0; i < shown.size(); ++i) {
    const size_t p = first + i;
    bool found = false;
    for (const Expected& e : all) {
      if (e.tie != all[p].tie) continue;
      std::vector<std::string> cells = e.cells;
      if (numbered) cells[0] = std::to_string(p + 1);
      found = found || cells == shown[i];
    }
    if (!found || std::count(shown.begin(), shown.end(), shown[i]) != 1) return failure();
  }
  return testing::AssertionSuccess();
}

// The K-point the simulator plays and the operator gives Kestrelview: not
// the simulator's default, so that both must have been told.
constexpr int kKPoint = 98;

// The lower third with nothing shown but the jumper: every part null.
json Nothing(const SidePlay& play, const SideJump& jump, const char* phase) {
  const SideJumper& who = play.Jumper(jump.bib);
  json third = {{"phase", phase},   {"bib", std::to_string(jump.bib)}, {"name", who.name}, {"country", who.region}};
  for (const char* part : {"tobeat", "tobeatPoints", "leader", "distance", "speed", "marks", "judges", "wind",
                           "points", "total", "rank", "leads"}) {
    third[part] = nullptr;
  }
  return third;
}

// On the hill: what it takes to draw level (the distance, the hill being
// known, with the points under it) and who leads; nothing before anyone
// has a result in the run.
json OnTheHill(const SidePlay& play, const SideJump& jump) {
  json third = Nothing(play, jump, "hill");
  if (jump.leaderBefore != 0) {
    third["leader"] = play.Jumper(jump.leaderBefore).name;
    if (!jump.toBeatDistance.empty()) {
      third["tobeat"] = "TO BEAT " + jump.toBeatDistance + " m";
      third["tobeatPoints"] = jump.toBeat + " points";
    } else {
      third["tobeat"] = "TO BEAT " + jump.toBeat;
      third["tobeatPoints"] = "points";
    }
  }
  return third;
}

// Landed: the distance and the speed.
json Landed(const SidePlay& play, const SideJump& jump) {
  json third = Nothing(play, jump, "landed");
  third["distance"] = jump.distance;
  third["speed"] = jump.speed;
  return third;
}

// His result: the marks with the two that do not count struck, their sum,
// the wind, the points of the run, in run 2 the total, his rank then, and
// "LEADER" when he leads.
json ResultOf(const SidePlay& play, const SideJump& jump) {
  json third = Nothing(play, jump, "result");
  third["distance"] = jump.distance;
  json marks = json::array();
  for (int i = 0; i < 5; ++i) marks.push_back({jump.marks[i], i == jump.struckHighest || i == jump.struckLowest});
  third["marks"] = marks;
  third["judges"] = jump.judgesPoints;
  third["wind"] = jump.windText;
  third["points"] = jump.points;
  if (jump.run == 2) third["total"] = jump.total;
  third["rank"] = std::to_string(jump.rankAfter);
  if (jump.rankAfter == 1) third["leads"] = "LEADER";
  return third;
}

testing::AssertionResult ShowsJumper(const json& shown, const json& wanted) {
  if (shown["third"] == wanted) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "wanted the lower third " << wanted.dump();
}

// The board's rows of a result list: rank, bib, name, country, points.
std::vector<Expected> BoardRows(const SidePlay& play, const std::vector<SidePlay::Placed>& list) {
  std::vector<Expected> rows;
  for (const SidePlay::Placed& p : list) {
    const SideJumper& c = play.Jumper(p.bib);
    rows.push_back(
        {{std::to_string(p.rank), std::to_string(p.bib), c.name, c.region, p.points}, std::to_string(p.rank)});
  }
  return rows;
}

// The top ten: the board without the bib.
std::vector<Expected> TopTenRows(std::vector<Expected> board) {
  for (Expected& row : board) row.cells.erase(row.cells.begin() + 1);
  return board;
}

// Start lists: place, bib, name, country. Run 2 starts in reverse order of
// run 1, so a tie of run 1 may start either way round.
std::vector<Expected> StartRows(const SidePlay& play, int run) {
  std::map<int, std::string> run1Total;
  for (const SideJump& jump : play.jumps) {
    if (jump.run == 1) run1Total[jump.bib] = jump.total;
  }
  std::vector<Expected> rows;
  auto add = [&](int bib, std::string tie) {
    const SideJumper& c = play.Jumper(bib);
    rows.push_back({{std::to_string(rows.size() + 1), std::to_string(bib), c.name, c.region}, std::move(tie)});
  };
  if (run == 1) {
    for (const SideJumper& c : play.jumpers) add(c.bib, std::to_string(c.bib));
  } else {
    for (const SideJump& jump : play.jumps) {
      if (jump.run == 2) add(jump.bib, run1Total[jump.bib]);
    }
  }
  return rows;
}

std::function<testing::AssertionResult(const json&)> BoardPage(const std::vector<Expected>& all, size_t page,
                                                               bool numbered = false) {
  return [all, page, numbered](const json& shown) -> testing::AssertionResult {
    if (shown["board"].is_null()) return testing::AssertionFailure() << "no list on the page";
    const size_t pages = std::max<size_t>(1, (all.size() + 9) / 10);
    const std::string pageText = pages > 1 ? std::to_string(page + 1) + " / " + std::to_string(pages) : "";
    if (shown["board"]["page"] != pageText) return testing::AssertionFailure() << "not page '" << pageText << "'";
    return ShowsRows(RowsOf(shown["board"]["rows"]), all, page * 10, 10, numbered);
  };
}

// Feed bytes split where one record line ends and the next begins.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    end = end == std::string::npos ? bytes.size() : end + 2;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return lines;
}

TEST_F(LivePageInBrowser, ShowsEveryJumpOfATwoRunCompetition) {
  const std::filesystem::path players = dir.path() / "players.csv";
  WriteBytes(players, StartListWithHardNames());
  ASSERT_NO_FATAL_FAILURE(StartServer(players));

  // The whole competition at top speed, fed to the window below record by
  // record, as fast as the pages follow.
  const std::filesystem::path side = dir.path() / "side.tsv";
  const uint16_t feedPort = FreePort();
  std::string feed;
  {
    ChildProcess simulator({KV_FEED_SIMULATOR, "play", "--quiet", "--bind", "127.0.0.1", "--port",
                            std::to_string(feedPort), "--players", players.string(), "--pace-ms", "0", "--run-gap-ms",
                            "0", "--k-point", std::to_string(kKPoint), "--side-file", side.string()});
    feed = ReadAll(feedPort);
  }
  const SidePlay play = SidePlay::Read(side);
  ASSERT_EQ(play.jumpers.size(), 20u);
  ASSERT_EQ(play.jumps.size(), 40u) << "both runs, everyone in the second";
  ASSERT_GT(play.run2At, 0);
  ASSERT_TRUE(std::any_of(play.jumpers.begin(), play.jumpers.end(),
                          [](const SideJumper& c) { return c.name == kLongName; }))
      << "the long name is in the start list";
  ASSERT_EQ(static_cast<int64_t>(feed.size()), play.bytes) << "the whole competition came";
  ASSERT_EQ(play.kPoint, kKPoint);
  ASSERT_EQ(play.metrePoints, "2.0") << "the table's points per metre for K " << kKPoint;
  // The operator gives the hill's K-point for the race.
  controller->Live().SetHills(state, ReadSelection(state, view), {{1, HillSetting{kKPoint, 0}}});

  HeadlessChromium chromium(dir.path() / "chromium");
  auto lower = chromium.Open(Address("/"));
  ASSERT_TRUE(lower) << "the browser did not start within 120 s";
  auto board = chromium.Open(Address("/board"));
  auto start = chromium.Open(Address("/start"));
  ASSERT_TRUE(board && start);

  // Before the first jump: the start list of run 1, nothing else.
  const std::vector<Expected> startList1 = StartRows(play, 1);
  EXPECT_TRUE(WaitFor(*start, BoardPage(startList1, 0, true), seconds(60)));
  ASSERT_TRUE(WaitFor(*lower, [](const json& shown) {
    return shown["third"].is_null() && shown["top"].is_null() && !shown["lost"]
               ? testing::AssertionSuccess()
               : testing::AssertionFailure() << "wanted an empty page";
  }));
  EXPECT_TRUE(WaitFor(*board, [](const json& shown) {
    return shown["board"].is_null() ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted no board";
  }));
  EXPECT_TRUE(InsideTheSafeArea(*start));
  // Every state the lower third shows, in turn, and each fade out.
  ASSERT_TRUE(lower->Evaluate(R"JS(window.seen = [];
    new MutationObserver(() => {
      const third = document.getElementById("third");
      const state = third.classList.contains("shown")
          ? third.dataset.phase + " " + document.getElementById("bib").textContent : "faded";
      if (seen[seen.length - 1] !== state) seen.push(state);
    }).observe(document.getElementById("third"), { attributes: true, attributeFilter: ["class", "data-phase"] });
    true)JS"));

  // The moments a graphic reacts to, as a page of its own hears them.
  ASSERT_TRUE(lower->Evaluate(R"JS(window.moments = [];
    const source = new EventSource("/api/events");
    for (const name of ["landed", "result", "leader"]) {
      source.addEventListener(name, e => {
        const j = JSON.parse(e.data);
        moments.push(name + " " + j.bib + (name === "landed" ? " " + j.distance : "") +
                     (name === "result" ? " " + j.pointsText + " " + j.rank : ""));
      });
    }
    true)JS"));
  std::vector<std::string> wantedMoments;

  const std::vector<std::string> lines = Lines(feed);
  size_t line = 0;
  int64_t fed = 0;
  auto feedLine = [&] {
    FeedText(lines[line]);
    fed += static_cast<int64_t>(lines[line++].size());
  };
  auto isJumpStart = [](const std::string& record) { return record.rfind("$BibCurrent:", 0) == 0; };
  auto isResultStart = [](const std::string& record) { return record.rfind("$ClearList;", 0) == 0; };

  std::vector<std::string> wantedSeen;
  for (size_t k = 0; k < play.jumps.size(); ++k) {
    const SideJump& jump = play.jumps[k];
    SCOPED_TRACE("run " + std::to_string(jump.run) + ", jump " + std::to_string(k + 1) + ", bib " +
                 std::to_string(jump.bib));
    const bool longName = play.Jumper(jump.bib).name == kLongName;
    ASSERT_LT(line, lines.size());
    ASSERT_TRUE(isJumpStart(lines[line])) << lines[line];
    ASSERT_EQ(lines[line], "$BibCurrent:" + std::to_string(jump.bib) + ";\r\n") << "the side file's order";

    if (fed == play.run2At) {
      // The operator ticks "Run2" when the simulator says run 2 begins.
      view.run2 = true;
      controller->OnRun2Clicked();
      EXPECT_TRUE(WaitFor(*start, BoardPage(StartRows(play, 2), 0, true)));
      EXPECT_TRUE(WaitFor(*board, [](const json& shown) {
        return shown["board"].is_null() ? testing::AssertionSuccess()
                                        : testing::AssertionFailure() << "no one has a result of run 2 yet";
      }));
    }

    // On the hill, up to his distance.
    const std::string distanceKey = "$R" + std::to_string(jump.run) + "DistanceCurrent:";
    while (line < lines.size() && lines[line].rfind(distanceKey, 0) != 0) feedLine();
    ASSERT_TRUE(WaitFor(*lower, [&](const json& shown) { return ShowsJumper(shown, OnTheHill(play, jump)); }));
    EXPECT_TRUE(InsideTheSafeArea(*lower, longName));
    const bool pictures = k == play.LastOfRun(1) + 12;
    if (pictures) Screenshots(*lower, "live-hill");
    // The one before faded out first (the first has none).
    if (!wantedSeen.empty()) wantedSeen.push_back("faded");
    wantedSeen.push_back("hill " + std::to_string(jump.bib));

    // Landed, up to the result list: his distance and speed.
    feedLine();
    ASSERT_TRUE(WaitFor(*lower, [&](const json& shown) { return ShowsJumper(shown, Landed(play, jump)); }));
    wantedSeen.push_back("landed " + std::to_string(jump.bib));
    wantedMoments.push_back("landed " + std::to_string(jump.bib) + " " + jump.distance);
    if (pictures) Screenshots(*lower, "live-landed");
    while (line < lines.size() && !isResultStart(lines[line])) feedLine();
    ASSERT_TRUE(WaitFor(*lower, [&](const json& shown) { return ShowsJumper(shown, Landed(play, jump)); }))
        << "his marks alone are no result";

    // The result list: his result until the next jumper, the board and the
    // top ten with him in.
    while (line < lines.size() && !isJumpStart(lines[line])) feedLine();
    ASSERT_TRUE(WaitFor(*lower, [&](const json& shown) { return ShowsJumper(shown, ResultOf(play, jump)); }));
    EXPECT_EQ(jump.rankAfter, play.RankAfter(k)) << "the simulator ranks as its result list says";
    wantedSeen.push_back("result " + std::to_string(jump.bib));
    wantedMoments.push_back("result " + std::to_string(jump.bib) + " " + jump.points + " " +
                            std::to_string(jump.rankAfter));
    const int leaderBefore = k > 0 && play.jumps[k - 1].run == jump.run ? play.jumps[k - 1].leaderAfter : 0;
    if (jump.leaderAfter != leaderBefore) wantedMoments.push_back("leader " + std::to_string(jump.leaderAfter));
    if (pictures) Screenshots(*lower, "live-page");
    const std::vector<Expected> results = BoardRows(play, play.ResultListAfter(k));
    EXPECT_TRUE(WaitFor(*board, BoardPage(results, 0)));
    EXPECT_TRUE(WaitFor(*lower, [&](const json& shown) -> testing::AssertionResult {
      if (shown["top"].is_null()) return testing::AssertionFailure() << "no top ten";
      return ShowsRows(RowsOf(shown["top"]), TopTenRows(results), 0, 10);
    }));
    EXPECT_TRUE(InsideTheSafeArea(*lower, longName));
    if (k == play.LastOfRun(1)) {
      EXPECT_TRUE(InsideTheSafeArea(*board));
      Screenshots(*board, "live-board");
      Screenshots(*start, "live-start");
    }
  }
  EXPECT_EQ(line, lines.size());

  const std::optional<json> seen = lower->Evaluate("window.seen");
  ASSERT_TRUE(seen);
  auto oneALine = [](const std::vector<std::string>& states) {
    std::string text;
    for (const std::string& state : states) text += state + "\n";
    return text;
  };
  EXPECT_EQ(oneALine(seen->get<std::vector<std::string>>()), oneALine(wantedSeen))
      << "each jumper on the hill, landed, his result, changing in place; a fade only to the next one";
  const std::optional<json> moments = lower->Evaluate("window.moments");
  ASSERT_TRUE(moments);
  EXPECT_EQ(oneALine(moments->get<std::vector<std::string>>()), oneALine(wantedMoments))
      << "landed and result at every jump, leader when the lead changed hands";

  // Other pages of the lists, and the lists of a race and run of the
  // address rather than the window's.
  const std::vector<Expected> run1 = BoardRows(play, play.ResultListAfter(play.LastOfRun(1)));
  board->Navigate(Address("/board?race=1&run=1&page=2"));
  EXPECT_TRUE(WaitFor(*board, BoardPage(run1, 1)));
  board->Navigate(Address("/board?race=1&run=1&cycle=1"));
  EXPECT_TRUE(WaitFor(*board, BoardPage(run1, 1)));
  EXPECT_TRUE(WaitFor(*board, BoardPage(run1, 0)));
  start->Navigate(Address("/start?race=1&run=2&page=2"));
  EXPECT_TRUE(WaitFor(*start, BoardPage(StartRows(play, 2), 1, true)));
  start->Navigate(Address("/start?race=1&run=1&page=2"));
  EXPECT_TRUE(WaitFor(*start, BoardPage(startList1, 1, true)));
  EXPECT_TRUE(InsideTheSafeArea(*start));
  lower->Navigate(Address("/?race=1&run=1"));
  EXPECT_TRUE(WaitFor(*lower, [&](const json& shown) -> testing::AssertionResult {
    if (shown["top"].is_null()) return testing::AssertionFailure() << "no top ten";
    return ShowsRows(RowsOf(shown["top"]), TopTenRows(run1), 0, 10);
  }));
}

}  // namespace
}  // namespace kv::test
