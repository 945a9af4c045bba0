#pragma once
// The built-in pages in headless Chromium, as the browser tests see them:
// what a page shows read the way a viewer sees it, the layout checked
// against the graphics-safe area, and the window that serves them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "browser_rig.h"
#include "files/player_import.h"
#include "live/live_server.h"
#include "text/utf.h"

namespace kv::test {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a page shows, read the way a viewer sees it: a panel counts when it
// is faded in, a field when it is laid out; blanks as nothing. The lower
// third's marks come as [text, struck] pairs.
inline constexpr const char* kShown = R"JS(JSON.stringify((() => {
  const clean = s => s.replace(/\u00a0/g, " ").trim();
  const node = id => document.getElementById(id);
  const shown = id => !!node(id) && node(id).classList.contains("shown");
  const laidOut = id => !!node(id) && node(id).getClientRects().length > 0;
  const text = id => laidOut(id) ? clean(node(id).textContent) : null;
  const rows = id => [...document.querySelectorAll("#" + id + " tr")].map(tr => [...tr.cells].map(td => clean(td.textContent)));
  const marks = () => laidOut("marks")
      ? [...node("marks").querySelectorAll(".mark")].map(m => [clean(m.textContent), m.classList.contains("struck")])
      : null;
  return {
    third: shown("third") ? { phase: node("third").dataset.phase, bib: text("bib"), name: text("name"),
                              country: text("country"), tobeat: text("tobeat"), tobeatPoints: text("tobeat-points"),
                              leader: text("leader"), distance: text("distance"), speed: text("speed"),
                              marks: marks(), judges: text("judges-points"), wind: text("wind"),
                              points: text("points"), total: text("total"), rank: text("rank"),
                              leads: text("leads") } : null,
    top: shown("top") ? rows("top-rows") : null,
    board: shown("board") ? { title: text("title"), page: text("pageno"), rows: rows("rows") } : null,
    lost: shown("lost"),
    frame: !!node("frame") && getComputedStyle(node("frame")).display !== "none"
  };
})()))JS";

// Every box of every panel on screen must lie inside the graphics-safe area
// (5 % of the frame from each edge) and inside its panel; numbers, country
// codes and figures must show whole, only names (the leader's too) may be
// shortened.
inline constexpr const char* kLayout = R"JS(JSON.stringify((() => {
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
    for (const e of panel.querySelectorAll("#bib, .figure b:not(#leader), #detail span, td.num, td.bib, td.cty, td.pts")) {
      if (e.getClientRects().length && (e.scrollWidth > e.clientWidth || e.clientWidth === 0))
        clipped.push(name(e) + " '" + e.textContent + "'");
    }
  }
  return { size: W + "x" + H, panels: panels.map(name), outside, clipped };
})()))JS";

inline constexpr int kSizes[][2] = {{1920, 1080}, {1280, 720}};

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
  // resize false: at whatever size the tab has now.
  testing::AssertionResult InsideTheSafeArea(BrowserTab& tab, bool bothSizes = true, bool resize = true) {
    testing::AssertionResult verdict = testing::AssertionSuccess();
    for (const auto& size : kSizes) {
      if (!bothSizes && size[0] != 1920) continue;
      if (!resize) {
        const std::optional<json> layout = tab.EvaluateJson(kLayout);
        if (!layout) return testing::AssertionFailure() << "no layout";
        if ((*layout)["panels"].empty() || !(*layout)["outside"].empty() || !(*layout)["clipped"].empty()) {
          return testing::AssertionFailure() << layout->dump();
        }
        return testing::AssertionSuccess();
      }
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
  // third's "live-page" at 1280x720 under the given name. Each is checked
  // against the safe area at its size first.
  void Screenshots(BrowserTab& tab, const std::string& name) {
    const char* target = std::getenv("KV_LIVE_SCREENSHOT");
    if (target == nullptr) return;
    const std::filesystem::path given(target);
    for (const auto& size : kSizes) {
      tab.Resize(size[0], size[1]);
      // The fade in is over.
      timers_.RunUntil([] { return false; }, milliseconds(700));
      EXPECT_TRUE(InsideTheSafeArea(tab, false, false)) << name << " at " << size[0] << "x" << size[1];
      const std::string file = name + "-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png";
      const bool theGivenOne = name == "live-page" && size[0] == 1280;
      WriteBytes(theGivenOne ? given : given.parent_path() / file, tab.Screenshot());
    }
    tab.Resize(1920, 1080);
  }

  // Runs the window's timers for a while, as the window would meanwhile.
  void Idle(milliseconds time) { timers_.RunUntil([] { return false; }, time); }

  uint16_t port_ = 0;
  WindowTimers timers_{*controller, view};
};

}  // namespace kv::test
