// The built-in pages in a real browser. Headless Chromium opens them while
// the scoring-feed simulator's two-run competition goes into the window
// record by record; after each jump the test waits until the pages show
// what the simulator's side file says they must: the jumper on the hill,
// then his result, the standings board and the start list. The expectations
// come from the side file, never from the application's code.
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

#include "browser_rig.h"
#include "files/player_import.h"
#include "live/live_server.h"
#include "support/side_file.h"
#include "text/utf.h"

namespace kv::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a page shows, read the way a viewer sees it: a panel counts when it
// is faded in, a field when it is laid out; blanks as nothing.
constexpr const char* kShown = R"JS(JSON.stringify((() => {
  const clean = s => s.replace(/\u00a0/g, " ").trim();
  const node = id => document.getElementById(id);
  const shown = id => !!node(id) && node(id).classList.contains("shown");
  const text = id => node(id) && node(id).getClientRects().length ? clean(node(id).textContent) : null;
  const rows = id => [...document.querySelectorAll("#" + id + " tr")].map(tr => [...tr.cells].map(td => clean(td.textContent)));
  return {
    third: shown("third") ? { phase: node("third").dataset.phase, bib: text("bib"), name: text("name"),
                              country: text("country"), speed: text("speed"), distance: text("distance"),
                              points: text("points"), total: text("total"), rank: text("rank") } : null,
    top: shown("top") ? rows("top-rows") : null,
    board: shown("board") ? { title: text("title"), page: text("pageno"), rows: rows("rows") } : null,
    lost: shown("lost"),
    frame: !!node("frame") && getComputedStyle(node("frame")).display !== "none"
  };
})()))JS";

// Every box of every panel on screen must lie inside the graphics-safe area
// (5 % of the frame from each edge) and inside its panel; numbers, country
// codes and figures must show whole, only names may be shortened.
constexpr const char* kLayout = R"JS(JSON.stringify((() => {
  const W = innerWidth, H = innerHeight, slack = 0.5;
  const name = e => e.id ? "#" + e.id : e.tagName.toLowerCase() + (e.className ? "." + e.className : "");
  const box = r => [r.left, r.top, r.right, r.bottom].map(v => Math.round(v)).join(",");
  const outside = [], clipped = [];
  const panels = [...document.querySelectorAll(".panel.shown")];
  for (const panel of panels) {
    const p = panel.getBoundingClientRect();
    if (p.left < 0.05 * W - slack || p.top < 0.05 * H - slack || p.right > 0.95 * W + slack || p.bottom > 0.95 * H + slack)
      outside.push(name(panel) + " " + box(p));
    for (const e of panel.querySelectorAll("*")) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (r.left < p.left - slack || r.top < p.top - slack || r.right > p.right + slack || r.bottom > p.bottom + slack)
        outside.push(name(e) + " " + box(r) + " beyond its panel " + box(p));
    }
    for (const e of panel.querySelectorAll("#bib, .figure b, td.num, td.bib, td.cty, td.pts")) {
      if (e.getClientRects().length && (e.scrollWidth > e.clientWidth || e.clientWidth === 0))
        clipped.push(name(e) + " '" + e.textContent + "'");
    }
  }
  return { size: W + "x" + H, panels: panels.map(name), outside, clipped };
})()))JS";

constexpr int kSizes[][2] = {{1920, 1080}, {1280, 720}};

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

class LivePageInBrowser : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
#ifdef KV_BROWSER_TEST
    ASSERT_TRUE(std::filesystem::exists(kChromium)) << "no " << kChromium << " (apt-get install chromium)";
#else
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no " << kChromium;
#endif
  }

  void StartServer(const std::filesystem::path& players) {
    std::u16string error;
    ASSERT_TRUE(ImportPlayers(state, Utf8ToUtf16(players.string()), error, [this] { controller->RefreshStandings(); }));
    ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), 0, false, error));
    port_ = controller->Live().Port();
  }

  std::string Address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Runs the window until what the tab shows passes check; the last
  // refusal, with what was shown, when it does not in time.
  testing::AssertionResult WaitFor(BrowserTab& tab, const std::function<testing::AssertionResult(const json&)>& check,
                                   milliseconds patience = seconds(20)) {
    testing::AssertionResult verdict = testing::AssertionFailure() << "the page answered nothing";
    json shown;
    const bool passed = timers_.RunUntil(
        [&] {
          const std::optional<json> now = tab.EvaluateJson(kShown);
          if (!now) return false;
          shown = *now;
          verdict = check(shown);
          return static_cast<bool>(verdict);
        },
        patience);
    if (passed) return verdict;
    return testing::AssertionFailure() << verdict.message() << "\n  the page showed " << shown.dump();
  }

  // The layout at each frame size a browser source may have, or only at
  // the tab's 1920x1080; the tab is left at that.
  testing::AssertionResult InsideTheSafeArea(BrowserTab& tab, bool bothSizes = true) {
    testing::AssertionResult verdict = testing::AssertionSuccess();
    for (const auto& size : kSizes) {
      if (!bothSizes && size[0] != 1920) continue;
      if (bothSizes) tab.Resize(size[0], size[1]);
      const std::optional<json> layout = tab.EvaluateJson(kLayout);
      if (!layout) {
        verdict = testing::AssertionFailure() << "no layout at " << size[0] << "x" << size[1];
        break;
      }
      if ((*layout)["panels"].empty() || !(*layout)["outside"].empty() || !(*layout)["clipped"].empty()) {
        verdict = testing::AssertionFailure() << layout->dump();
        break;
      }
    }
    if (bothSizes) tab.Resize(1920, 1080);
    return verdict;
  }

  // With KV_LIVE_SCREENSHOT=docs/live-page.png, pictures for the
  // documentation beside that one: name-WIDTHxHEIGHT.png, but the lower
  // third at 1280x720 under the given name.
  void Screenshots(BrowserTab& tab, const std::string& name) {
    const char* target = std::getenv("KV_LIVE_SCREENSHOT");
    if (target == nullptr) return;
    const std::filesystem::path given(target);
    for (const auto& size : kSizes) {
      tab.Resize(size[0], size[1]);
      // The fade in is over.
      timers_.RunUntil([] { return false; }, milliseconds(700));
      const std::string file = name + "-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png";
      const bool theGivenOne = name == "live-page" && size[0] == 1280;
      WriteBytes(theGivenOne ? given : given.parent_path() / file, tab.Screenshot());
    }
    tab.Resize(1920, 1080);
  }

  uint16_t port_ = 0;
  WindowTimers timers_{*controller, view};
};

// What the lower third must show of a jumper on the hill.
json OnTheHill(const SidePlay& play, const SideJump& jump) {
  const SideJumper& who = play.Jumper(jump.bib);
  return {{"phase", "hill"},     {"bib", std::to_string(jump.bib)}, {"name", who.name},  {"country", who.region},
          {"speed", jump.speed}, {"distance", jump.distance},       {"points", nullptr}, {"total", nullptr},
          {"rank", nullptr}};
}

// ...and of his result: the points of the run, in run 2 the total, and his
// rank in the list at that moment.
json ResultOf(const SidePlay& play, size_t k) {
  const SideJump& jump = play.jumps[k];
  const SideJumper& who = play.Jumper(jump.bib);
  return {{"phase", "result"},
          {"bib", std::to_string(jump.bib)},
          {"name", who.name},
          {"country", who.region},
          {"speed", nullptr},
          {"distance", jump.distance},
          {"points", jump.points},
          {"total", jump.run == 2 ? json(jump.total) : json(nullptr)},
          {"rank", std::to_string(play.RankAfter(k))}};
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
                            "0", "--side-file", side.string()});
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
  // Every state the lower third fades in, in turn.
  ASSERT_TRUE(lower->Evaluate(R"JS(window.seen = [];
    new MutationObserver(() => {
      const third = document.getElementById("third");
      if (!third.classList.contains("shown")) return;
      const state = third.dataset.phase + " " + document.getElementById("bib").textContent;
      if (seen[seen.length - 1] !== state) seen.push(state);
    }).observe(document.getElementById("third"), { attributes: true, attributeFilter: ["class"] }); true)JS"));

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

    // On the hill, up to his marks.
    do feedLine();
    while (line < lines.size() && !isResultStart(lines[line]));
    ASSERT_TRUE(WaitFor(*lower, [&](const json& shown) { return ShowsJumper(shown, OnTheHill(play, jump)); }));
    EXPECT_TRUE(InsideTheSafeArea(*lower, longName));
    wantedSeen.push_back("hill " + std::to_string(jump.bib));
    if (k == play.LastOfRun(1) + 12) Screenshots(*lower, "live-page");

    // The result list: his result until the next jumper, the board and the
    // top ten with him in.
    while (line < lines.size() && !isJumpStart(lines[line])) feedLine();
    ASSERT_TRUE(WaitFor(*lower, [&](const json& shown) { return ShowsJumper(shown, ResultOf(play, k)); }));
    wantedSeen.push_back("result " + std::to_string(jump.bib));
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
      << "each jumper on the hill, then his result, then the next one, and nothing between";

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

// A browser's own reconnecting gives up for good on an answer other than
// 200; the page must not. While the stream is away it shows a mark, and
// after a while nothing of what may be stale.
TEST_F(LivePageInBrowser, ComesBackAfterTheServerWasAwayOrFull) {
  ASSERT_NO_FATAL_FAILURE(StartServer(std::filesystem::path(KV_SOURCE_DIR) / "samples" / "players.csv"));
  FeedText("$BibCurrent:31;\r\n$NameCurrent:TOMAS LINDQVIST;\r\n$R1SpeedCurrent:91.5;\r\n");
  auto jumperShown = [](const json& shown) -> testing::AssertionResult {
    const bool shows = !shown["third"].is_null() && shown["third"]["bib"] == "31" && !shown["lost"];
    return shows ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted bib 31 on the hill and no mark";
  };

  HeadlessChromium chromium(dir.path() / "chromium");
  auto tab = chromium.Open(Address("/"));
  ASSERT_TRUE(tab) << "the browser did not start within 120 s";
  ASSERT_TRUE(WaitFor(*tab, jumperShown, seconds(60)));
  tab->Call("Network.enable");

  controller->Live().Stop();
  ASSERT_TRUE(WaitFor(*tab, [](const json& shown) {
    return shown["lost"] ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted the mark";
  }));
  EXPECT_FALSE(tab->EvaluateJson(kShown).value()["third"].is_null()) << "hidden at once: a short break blanks the page";
  EXPECT_TRUE(WaitFor(
      *tab,
      [](const json& shown) {
        return shown["third"].is_null() && shown["lost"] ? testing::AssertionSuccess()
                                                         : testing::AssertionFailure() << "wanted only the mark";
      },
      seconds(40)));

  // Back, but full: every attempt of the page's is turned away with a 503.
  // Should the page slip in before the server is full, it is tried again.
  net::io_context ioc;
  std::vector<tcp::socket> others;
  auto fill = [&] {
    for (;;) {
      tcp::socket& stream = others.emplace_back(ioc);
      stream.connect(Loopback(port_));
      net::write(stream, net::buffer(std::string("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
      std::string head;
      net::read_until(stream, net::dynamic_buffer(head), "\r\n\r\n");
      if (head.rfind("HTTP/1.1 200", 0) != 0) {
        others.pop_back();
        return;
      }
    }
  };
  for (int attempt = 0; attempt < 3 && others.size() != static_cast<size_t>(kLiveMaxEventStreams); ++attempt) {
    controller->Live().Stop();
    others.clear();
    std::u16string error;
    ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), port_, false, error)) << Utf16ToUtf8(error);
    fill();
  }
  ASSERT_EQ(others.size(), static_cast<size_t>(kLiveMaxEventStreams));
  auto turnedAway = [&tab] {
    for (const json& event : tab->Events()) {
      if (event.value("method", "") != "Network.responseReceived") continue;
      const json& response = event["params"]["response"];
      if (response.value("status", 0) == 503 && response.value("url", "").find("/api/events") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(WaitFor(*tab, [&](const json& shown) -> testing::AssertionResult {
    if (!turnedAway()) return testing::AssertionFailure() << "no 503 yet";
    return shown["third"].is_null() && shown["lost"] ? testing::AssertionSuccess()
                                                     : testing::AssertionFailure() << "wanted only the mark";
  }));

  others.clear();
  EXPECT_TRUE(WaitFor(*tab, jumperShown));
}

// ?test needs no data: a sample jumper and list and the outline of the safe
// area, on each page, inside the safe area at either size.
TEST_F(LivePageInBrowser, TestModeShowsSamplesWithoutData) {
  std::u16string error;
  ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), 0, false, error));
  port_ = controller->Live().Port();

  HeadlessChromium chromium(dir.path() / "chromium");
  auto lower = chromium.Open(Address("/?test"));
  ASSERT_TRUE(lower) << "the browser did not start within 120 s";
  EXPECT_TRUE(WaitFor(
      *lower,
      [](const json& shown) {
        return shown["frame"] && !shown["third"].is_null() && !shown["third"]["name"].get<std::string>().empty() &&
                       shown["top"].size() == 10
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "wanted the frame, a jumper and a top ten";
      },
      seconds(60)));
  EXPECT_TRUE(InsideTheSafeArea(*lower));
  Screenshots(*lower, "live-test");

  for (const std::string page : {"/board?test", "/start?test"}) {
    SCOPED_TRACE(page);
    auto tab = chromium.Open(Address(page));
    ASSERT_TRUE(tab);
    EXPECT_TRUE(WaitFor(*tab, [](const json& shown) {
      return shown["frame"] && !shown["board"].is_null() && shown["board"]["rows"].size() == 10
                 ? testing::AssertionSuccess()
                 : testing::AssertionFailure() << "wanted the frame and ten rows";
    }));
    EXPECT_TRUE(InsideTheSafeArea(*tab));
  }
}

}  // namespace
}  // namespace kv::test
