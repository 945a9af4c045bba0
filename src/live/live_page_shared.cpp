/*
 * Holds the style, markup and script that the built-in pages share, and joins them with a page's
 * own parts into one HTML document. Compose fixes the order: shared style before the page's, the
 * page's body before the shared markup, and the shared script before the page's. The script gives
 * a page its tools: follow() keeps the event stream open and calls the page's handlers, resultRows
 * and startRows pick the rows of a list, and Fader changes what a panel shows. The state lives in
 * the browser, in the Fader objects and in the variables inside follow().
 */
#include "live/live_page_parts.h"

namespace kv::live_page {

namespace {

// Sizes follow the frame (vw/vh), so a page looks the same at 1920x1080 and
// 1280x720. Every panel keeps inside the graphics-safe area: 5 % of the
// width and height from each edge.
constexpr std::string_view kStyle = R"CSS(
  html, body { margin: 0; background: transparent; overflow: hidden; }
  body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; color: #fff; width: 100vw; height: 100vh; }
  .panel { position: absolute; box-sizing: border-box; background: rgba(12, 28, 52, 0.9);
           border-radius: 0.4vw; box-shadow: 0 0.2vw 0.6vw rgba(0, 0, 0, 0.35); }
  .fade { opacity: 0; transition: opacity 0.4s ease; }
  .fade.shown { opacity: 1; }
  .fit { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  table.list { width: 100%; border-collapse: collapse; table-layout: fixed; }
  table.list td, table.list th { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  table.list .num, table.list .bib, table.list .pts { text-align: right; font-variant-numeric: tabular-nums; }
  table.list .pts { font-weight: bold; }
  table.list .cty { opacity: 0.8; letter-spacing: 0.05em; }
  #lost { left: 5.5vw; top: 5.5vh; z-index: 5; padding: 0.25em 0.8em; font-size: max(11px, 0.8vw);
          background: rgba(120, 16, 16, 0.9); border-radius: 1em; }
  #lost::before { content: ""; display: inline-block; width: 0.6em; height: 0.6em; margin-right: 0.5em;
                  border-radius: 50%; background: #ff6b6b; }
  #frame { position: absolute; left: 0; top: 0; width: 100vw; height: 100vh; pointer-events: none;
           display: none; z-index: 10; }
  body.test #frame { display: block; }
  #frame .safe { position: absolute; left: 5vw; top: 5vh; width: 90vw; height: 90vh; box-sizing: border-box;
                 border: 2px dashed rgba(255, 80, 80, 0.95); }
  #frame .centre { position: absolute; top: 0; height: 100vh; left: calc(50vw - 66.667vh); width: 133.333vh;
                   box-sizing: border-box; border-left: 1px dashed rgba(255, 255, 255, 0.6);
                   border-right: 1px dashed rgba(255, 255, 255, 0.6); }
  #frame .label { position: absolute; top: 1.2vh; left: 50vw; transform: translateX(-50%); white-space: nowrap;
                  font-size: max(11px, 0.8vw); background: rgba(120, 16, 16, 0.9); padding: 0.2em 0.8em;
                  border-radius: 1em; }
  #help { left: 6vw; top: 7vh; width: 55vw; max-height: 86vh; overflow: auto; z-index: 20; font-size: 15px;
          color: #0c1c34; background: #fff; padding: 1em 1.5em; display: none; }
  #help code { background: #eef; padding: 0 0.3em; }
  #help.shown { display: block; }
)CSS";

// follow() shows the "lost" mark while the stream is away, and showFrame() reveals the frame by
// giving the body the class "test". At 1920x1080 the safe box starts at 96 and 54 pixels and
// measures 1728 by 972. The centre box is 133.333vh wide, which is 1440 pixels or 4:3 of the
// height, and starts at 960 - 720 = 240. The frame takes no pointer events, so what lies under it
// can still be used.
constexpr std::string_view kMarkup = R"HTML(
<div id="lost" class="panel fade">connection lost</div>
<div id="frame"><div class="safe"></div><div class="centre"></div><div class="label" id="frame-label"></div></div>
)HTML";

// In follow() the pause before a new try grows from 500 to 1000, 2000, 4000 and then 5000 ms, and
// onopen sets it back. LOST_AFTER_MS comes to 2 * 5000 + 1000 = 11000. Both onerror and the
// watchdog lead to lost(), so the flag gone lets it act once per source; otherwise one break could
// start two chains of tries. staleTimer runs from the first loss and is not restarted by failed
// tries: these can come less than 10 s apart and would put off the hiding again and again.
constexpr std::string_view kScript = R"JS(
"use strict";
const query = new URLSearchParams(location.search);
const testMode = query.has("test");
const NBSP = "\u00a0";
// The race and run of the address; null: the window's selection.
const chosen = (() => {
  const race = parseInt(query.get("race"), 10);
  const run = parseInt(query.get("run"), 10);
  return race > 0 ? { race, run: run === 2 ? 2 : 1 } : null;
})();

function el(id) { return document.getElementById(id); }
function setText(node, value) {
  const text = value === null || value === undefined || value === "" ? NBSP : String(value);
  if (node.textContent !== text) node.textContent = text;
}
function runLabel(run) { return run === 2 ? "2nd run \u00b7 total" : "1st run"; }

// A name too long for its box gets a slightly smaller font first, then the
// ellipsis of the "fit" class.
const FIT_STEPS = [0.92, 0.85];
function fit(node) {
  node.style.fontSize = "";
  if (node.scrollWidth <= node.clientWidth) return;
  const base = parseFloat(getComputedStyle(node).fontSize);
  for (const step of FIT_STEPS) {
    node.style.fontSize = (base * step).toFixed(2) + "px";
    if (node.scrollWidth <= node.clientWidth) return;
  }
}
const refits = [];
window.addEventListener("resize", () => refits.forEach(f => f()));

// A table row of [class, text] cells.
function tableRow(cells) {
  const tr = document.createElement("tr");
  for (const [cls, value] of cells) {
    const td = document.createElement("td");
    td.className = cls;
    setText(td, value);
    tr.appendChild(td);
  }
  return tr;
}
function fitNames(container) { container.querySelectorAll(".name").forEach(fit); }

// The ranked rows of a standings list, best first.
function resultRows(s) {
  if (!s || !s.rows) return [];
  if (Array.isArray(s.resultOrder)) return s.resultOrder.map(i => s.rows[i]).filter(Boolean);
  return s.rows.filter(r => r.rank > 0).sort((a, b) => a.rank - b.rank);
}
// The start list of a standings list's run, in start order.
function startRows(s) {
  if (!s || !s.rows) return [];
  if (Array.isArray(s.startOrder)) return s.startOrder.map(i => s.rows[i]).filter(Boolean);
  return s.rows.slice().sort((a, b) => a.pos - b.pos);
}

// A panel showing one thing at a time: something new fades the old out
// first, then fades in; a change of the same thing is written in place.
const FADE_MS = 400;
class Fader {
  constructor(node) { this.node = node; this.key = null; this.pending = null; this.timer = 0; }
  // key null hides the panel; fill writes its content.
  show(key, fill) {
    if (key !== null && key === this.key && !this.timer) { fill(); return; }
    this.pending = { key, fill };
    if (this.timer) return;
    if (this.key === null) { this.apply(); return; }
    this.node.classList.remove("shown");
    this.timer = setTimeout(() => { this.timer = 0; this.apply(); }, FADE_MS);
  }
  apply() {
    const { key, fill } = this.pending;
    this.pending = null;
    this.key = key;
    if (key === null) return;
    fill();
    void this.node.offsetWidth;  // so that the fade in starts from nothing
    this.node.classList.add("shown");
  }
}

// The event stream, reconnected here rather than by the browser: a browser
// gives up for good on an answer that is not 200 (503 when the server is
// full), and never notices a stream that stalls without closing (a frozen
// server, a pulled cable). The server says "alive" every ALIVE_MS; two of
// them missed in a row count as a lost connection. The mark shows while
// the stream is away; after STALE_MS without it the page hides what it
// shows, as that may be long out of date.
const RETRY_FIRST_MS = 500, RETRY_MOST_MS = 5000, STALE_MS = 10000, ALIVE_MS = 5000;
const LOST_AFTER_MS = 2 * ALIVE_MS + 1000;
const STREAM_EVENTS = ["current", "last", "standings", "landed", "result", "leader"];
function follow(handlers) {
  const mark = el("lost");
  let pause = RETRY_FIRST_MS, staleTimer = 0;
  const address = "/api/events" + (chosen ? "?race=" + chosen.race + "&run=" + chosen.run : "");
  function open() {
    const source = new EventSource(address);
    let watchdog = 0, gone = false;
    // Also while connecting: a server that takes the connection and then
    // says nothing is as lost as one that stops.
    const heard = () => {
      clearTimeout(watchdog);
      watchdog = setTimeout(lost, LOST_AFTER_MS);
    };
    function lost() {
      if (gone) return;
      gone = true;
      clearTimeout(watchdog);
      source.close();
      mark.classList.add("shown");
      if (!staleTimer) staleTimer = setTimeout(handlers.stale, STALE_MS);
      setTimeout(open, pause);
      pause = Math.min(pause * 2, RETRY_MOST_MS);
    }
    heard();
    source.onopen = () => {
      heard();
      pause = RETRY_FIRST_MS;
      clearTimeout(staleTimer);
      staleTimer = 0;
      mark.classList.remove("shown");
    };
    source.addEventListener("alive", heard);
    for (const name of STREAM_EVENTS) {
      source.addEventListener(name, e => {
        heard();
        if (!handlers[name]) return;
        let value;
        try { value = JSON.parse(e.data); } catch (error) { return; }
        handlers[name](value);
      });
    }
    source.onerror = lost;
  }
  open();
}

function showFrame() {
  document.body.classList.add("test");
  const label = () => setText(el("frame-label"),
      "TEST \u00b7 safe area 5 % \u00b7 4:3 centre \u00b7 " + innerWidth + "\u00d7" + innerHeight);
  label();
  window.addEventListener("resize", label);
}

// The sample data of "?test", in the shape the server sends: a jumper in
// each phase of his jump in either run.
const SAMPLE_MARKS = (marks, struck) =>
    marks.map((m, i) => ({ mark: m, markText: m.toFixed(1), struck: struck.includes(i) }));
const SAMPLE_JUMPER = {
  bib: 27, pos: 14, name: "Henrik Solbakken", region: "NOR", flag: "nor.png", woman: false, race: 1,
  tcpName: "HENRIK SOLBAKKEN", run: 2, rank: 1, speed: "92.4", distance: "131.5", wind: "-2.1",
  judges: SAMPLE_MARKS([18.5, 19.0, 18.5, 18.0, 19.0], [1, 3]), judgesPoints: 56.0, judgesPointsText: "56.0",
  windPoints: -2.1, windPointsText: "-2.1", points: 142.3, pointsText: "142.3", total: 281.6, totalText: "281.6",
  toBeat: 132.5, toBeatText: "132.5", toBeatDistance: 129.5, toBeatDistanceText: "129.5",
  leader: { bib: 30, name: "Tobias Leitgeb", country: "AUT", flag: "aut.png", points: 279.9, pointsText: "279.9" },
  changed: "2026-01-01T12:00:00.000Z"
};
const SAMPLE_RUN1 = Object.assign({}, SAMPLE_JUMPER, {
  run: 1, rank: 3, speed: "91.8", distance: "127.0", wind: "+4.2",
  judges: SAMPLE_MARKS([17.5, 18.0, 18.0, 18.5, 18.0], [3, 0]), judgesPoints: 54.0, judgesPointsText: "54.0",
  windPoints: 4.2, windPointsText: "+4.2", points: 139.3, pointsText: "139.3", total: null, totalText: null,
  toBeat: 141.7, toBeatText: "141.7", toBeatDistance: null, toBeatDistanceText: null,
  leader: { bib: 30, name: "Tobias Leitgeb", country: "AUT", flag: "aut.png", points: 141.7, pointsText: "141.7" }
});
// [phase, jumper]: on the hill nothing of the jump is known yet.
const onTheHill = j => Object.assign({}, j, { rank: null, speed: "", distance: "", points: null, pointsText: null,
                                             total: null, totalText: null });
const landed = j => Object.assign({}, j, { rank: null, points: null, pointsText: null, total: null, totalText: null });
const SAMPLE_PHASES = [
  ["hill", onTheHill(SAMPLE_RUN1)], ["landed", landed(SAMPLE_RUN1)], ["result", SAMPLE_RUN1],
  ["hill", onTheHill(SAMPLE_JUMPER)], ["landed", landed(SAMPLE_JUMPER)], ["result", SAMPLE_JUMPER]
];
const SAMPLE_STANDINGS = (() => {
  const people = [
    ["Henrik Solbakken", "NOR", 27, "281.6"], ["Tobias Leitgeb", "AUT", 30, "279.9"],
    ["Jonas Feldhammer", "GER", 25, "274.2"], ["Maximilian-Alexander von Hohenfels-Waldstetten", "GER", 22, "270.8"],
    ["Mika Rautavaara", "FIN", 29, "268.5"], ["Piotr Zawadowski", "POL", 24, "266.0"],
    ["Andrej Kosmina", "SLO", 28, "263.4"], ["Yuto Morikawa", "JPN", 21, "261.7"],
    ["Elias Strandberg", "SWE", 26, "258.3"], ["Noah Gerberich", "SUI", 19, "255.1"],
    ["Viktor Halvorsrud", "NOR", 23, "251.9"], ["Lukas Hubmayr", "AUT", 20, "249.6"],
    ["Tomas Kratochvil", "CZE", 18, "246.0"], ["Ryan Mercer", "USA", 17, "240.4"]
  ];
  const rows = people.map(([name, country, bib, pointsText], i) => ({
    pos: 31 - bib, rank: i + 1, bib, name, country, flag: country.toLowerCase() + ".png",
    points: parseFloat(pointsText), pointsText
  }));
  return {
    race: 1, raceName: "Sample HS140", run: 2, changed: "2026-01-01T12:00:00.000Z", rows,
    resultOrder: rows.map((r, i) => i), startOrder: rows.map((r, i) => rows.length - 1 - i)
  };
})();

if (query.has("help")) el("help").classList.add("shown");
)JS";

}  // namespace

// The four texts go in exactly as given, without escaping. They must be finished HTML, CSS or
// script, and neither script may contain a closing script tag, even inside a string, because the
// browser would end the script there.
std::string Compose(std::string_view title, std::string_view style, std::string_view body, std::string_view script) {
  std::string page;
  // The 512 is for the fixed tags and the title, which the sum leaves out. It needs no exact
  // value, as the string grows by itself when more is appended.
  page.reserve(kStyle.size() + kMarkup.size() + kScript.size() + style.size() + body.size() + script.size() + 512);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  // A title with an ampersand or an angle bracket has to arrive already written as an entity.
  page += title;
  page += "</title>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>";
  page += kStyle;
  // Where a shared rule and a page's rule weigh the same, the later one wins in CSS, so a page can
  // override the shared look without stronger selectors.
  page += style;
  page += "</style>\n</head>\n<body>";
  // The markup has to come before the script: the scripts look up elements such as "third" or
  // "help" as soon as they run, and would find nothing if the body came later.
  page += body;
  page += kMarkup;
  page += "<script>";
  page += kScript;
  // Both scripts share one element and thus one scope. "use strict" counts for the page's part
  // too, since it stays the first statement. A page must not declare a top-level name again that
  // the shared script has as a const or class, such as landed, chosen or Fader: that is a syntax
  // error, and then neither part runs. The shared part comes first because a const cannot be used
  // before its line has run.
  page += script;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace kv::live_page
