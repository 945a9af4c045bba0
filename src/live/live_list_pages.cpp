// The full-frame lists: the standings board and the start list. Both are
// one list page, ten rows at a time, told which rows and columns to show.
#include "live/live_page.h"
#include "live/live_page_parts.h"

namespace kv {

namespace {

// Sizes are in frame units, so the board scales with the output: in a 1920 by 1080 frame it starts
// 192 px from the left and is 1536 px wide, which leaves 192 px on the right. The classes num, bib
// and pts come from the column lists in the scripts below; a new column of figures needs its class
// in the right-aligned heading rule too.
constexpr std::string_view kStyle = R"CSS(
  body.full { background: rgba(6, 14, 28, 0.55); }
  #board { left: 10vw; top: 9vh; width: 80vw; font-size: 3.3vh; padding: 1.1em 1.5em 0.9em; }
  #board .head { display: flex; align-items: baseline; padding: 0 2vh; font-size: 1.3em; font-weight: bold;
                 margin-bottom: 0.5em; }
  #title { flex: 1 1 auto; min-width: 0; }
  #pageno { flex: none; margin-left: 1em; font-size: 0.75em; font-weight: normal; opacity: 0.7; }
  #board th { padding: 0 2vh 1vh; font-size: 0.6em; font-weight: normal; text-align: left; text-transform: uppercase;
              letter-spacing: 0.1em; opacity: 0.7; }
  #board th.num, #board th.bib, #board th.pts { text-align: right; }
  /* Padding in frame units: a name's smaller font must not move its cell's text. */
  #board td { padding: 1.05vh 2vh; border-top: 1px solid rgba(255, 255, 255, 0.12); }
)CSS";

// The empty elements are filled by listPage, which finds them by id and replaces all children of
// cols, heads and rows on each fill, so fixed content put there would be lost.
constexpr std::string_view kBody = R"HTML(
<div id="board" class="panel fade">
  <div class="head"><div id="title" class="fit"></div><div id="pageno"></div></div>
  <table class="list">
    <colgroup id="cols"></colgroup>
    <thead><tr id="heads"></tr></thead>
    <tbody id="rows"></tbody>
  </table>
</div>
<div id="help" class="panel">
  <h1>Kestrelview live data</h1>
  <p>See <code>/?help</code> for every address and option.</p>
</div>
)HTML";

// config.rows(standings): the rows in list order; config.columns(standings):
// [class, heading, width] each; config.cells(row, index, standings): [class,
// text] each; config.title(standings).
constexpr std::string_view kListScript = R"JS(
const PER_PAGE = 10;
function listPage(config) {
  document.body.classList.add("full");
  const board = new Fader(el("board"));
  const asked = parseInt(query.get("page"), 10);
  const fixedPage = asked > 0 ? asked - 1 : null;
  const cycleSeconds = parseFloat(query.get("cycle"));
  let page = fixedPage === null ? 0 : fixedPage;
  let standings = null;

  function fill(s, rows, first, pages) {
    const columns = config.columns(s);
    el("cols").replaceChildren(...columns.map(([cls, , width]) => {
      const col = document.createElement("col");
      col.className = cls;
      if (width) col.style.width = width;
      return col;
    }));
    el("heads").replaceChildren(...columns.map(([cls, heading]) => {
      const th = document.createElement("th");
      th.className = cls;
      th.textContent = heading;
      return th;
    }));
    setText(el("title"), config.title(s));
    setText(el("pageno"), pages > 1 ? (first / PER_PAGE + 1) + " / " + pages : "");
    el("rows").replaceChildren(...rows.map((r, i) => tableRow(config.cells(r, first + i, s))));
    fit(el("title"));
    fitNames(el("rows"));
  }

  function show() {
    const s = standings;
    const all = config.rows(s);
    const pages = Math.max(1, Math.ceil(all.length / PER_PAGE));
    if (fixedPage === null) page %= pages;
    const first = page * PER_PAGE;
    const rows = all.slice(first, first + PER_PAGE);
    board.show(rows.length ? s.race + "/" + s.run + "/" + page : null, () => fill(s, rows, first, pages));
  }
  refits.push(() => { fit(el("title")); fitNames(el("rows")); });

  if (fixedPage === null && cycleSeconds > 0) {
    setInterval(() => { page += 1; show(); }, Math.max(1, cycleSeconds) * 1000);
  }
  if (testMode) {
    showFrame();
    standings = SAMPLE_STANDINGS;
    show();
  } else {
    follow({
      standings: s => { standings = s; show(); },
      stale: () => { standings = null; show(); }
    });
  }
}
)JS";

constexpr std::string_view kBoardScript = R"JS(
listPage({
  rows: resultRows,
  columns: s => [["num", "Rank", "3.2em"], ["bib", "Bib", "3.2em"], ["name", "Name"], ["cty", "Country", "5.5em"],
                 ["pts", s.run === 2 ? "Total" : "Points", "5.5em"]],
  cells: r => [["num", r.rank], ["bib", r.bib], ["name", r.name], ["cty", r.country], ["pts", r.pointsText]],
  title: s => s.raceName + " \u00b7 " + runLabel(s.run)
});
)JS";

// The number is the place in the whole start order, not the jumper's rank: listPage passes first +
// i, so the first row of the second page has index 10 and shows 11.
constexpr std::string_view kStartScript = R"JS(
listPage({
  rows: startRows,
  columns: () => [["num", "", "3.2em"], ["bib", "Bib", "3.2em"], ["name", "Name"], ["cty", "Country", "5.5em"]],
  cells: (r, index) => [["num", index + 1], ["bib", r.bib], ["name", r.name], ["cty", r.country]],
  title: s => s.raceName + " \u00b7 start list " + (s.run === 2 ? "2nd" : "1st") + " run"
});
)JS";

// The shared script goes first, since listPage reads the constant PER_PAGE, which must be set
// before the call in script runs. With 23 rows there are three pages, the last with rows 21 to 23,
// and cycling returns to the first after it. A page fixed by the address is not wrapped: page=4
// would then have no rows, and the board is given null to show.
std::string ListPage(std::string_view title, std::string_view script) {
  std::string code(kListScript);
  code += script;
  return live_page::Compose(title, kStyle, kBody, code);
}

}  // namespace

// Composed on the first call and kept until the program ends, so callers may hold the reference.
// The language makes this first initialization happen once even with several threads.
const std::string& LiveBoardHtml() {
  static const std::string page = ListPage("Kestrelview standings", kBoardScript);
  return page;
}

// Differs from the standings board only in title and script, so a change to the shared style, body
// or list script reaches both pages.
const std::string& LiveStartHtml() {
  static const std::string page = ListPage("Kestrelview start list", kStartScript);
  return page;
}

}  // namespace kv
