/*
 * Builds the page that shows one jumper in a lower third and the top ten in a second panel.
 * LivePageHtml joins the style, markup and script below with the shared parts through
 * live_page::Compose. In the browser, follow() passes "current", "last" and "standings" to small
 * handlers that store the value and then call showThird or showTop. These two choose what to show
 * from the stored state (current, last, onHill, standings) and hand it to a Fader, which decides
 * when fillThird or the table code may write. The script relies on the shared one having run
 * before it.
 */
#include "live/live_page.h"

#include "live/live_page_parts.h"

namespace kv {

namespace {

// The lower third: the jumper on the hill at the bottom left in three
// phases (on the hill, landed, his result), changing in place, and the top
// ten at the top right, on a transparent page. Opened with ?help it also
// lists the addresses. Nothing is loaded from elsewhere.
constexpr std::string_view kStyle = R"CSS(
  #third { left: 6vw; bottom: 7vh; min-width: 50vw; max-width: 88vw; font-size: 2vw; }
  #main { display: flex; align-items: stretch; }
  #bib { flex: none; display: flex; align-items: center; justify-content: center; min-width: 1.6em;
         padding: 0 0.6em; background: #e8b400; color: #0c1c34; font-weight: bold; border-radius: 0.4vw 0 0 0.4vw; }
  #who { flex: 1 1 auto; min-width: 0; padding: 0.35em 0.9em; }
  #name { font-weight: bold; font-size: 1.15em; }
  #country { opacity: 0.8; font-size: 0.7em; letter-spacing: 0.1em; }
  #figures { flex: none; display: flex; gap: 1.1em; align-items: center; padding: 0.35em 0.9em;
             background: rgba(255, 255, 255, 0.1); border-radius: 0 0.4vw 0.4vw 0; }
  .figure { text-align: center; min-width: 2.4em; }
  .figure b { display: block; font-size: 1.05em; font-variant-numeric: tabular-nums; white-space: nowrap; }
  .figure span { display: block; font-size: 0.5em; opacity: 0.75; text-transform: uppercase; letter-spacing: 0.1em;
                 white-space: nowrap; }
  #f-rank b { color: #e8b400; }
  #f-leader { max-width: 12em; }
  #f-leader b { overflow: hidden; text-overflow: ellipsis; font-size: 0.8em; }
  #tobeat { color: #e8b400; }
  #detail { display: flex; align-items: center; gap: 0.8em; padding: 0.25em 0.9em; font-size: 0.75em;
            border-top: 1px solid rgba(255, 255, 255, 0.15); font-variant-numeric: tabular-nums; white-space: nowrap; }
  #detail .label { font-size: 0.65em; opacity: 0.75; text-transform: uppercase; letter-spacing: 0.1em; }
  #marks { display: flex; gap: 0.55em; }
  #marks .mark.struck { text-decoration: line-through; opacity: 0.45; }
  #judges-points, #wind { font-weight: bold; }
  #leads { margin-left: auto; padding: 0.05em 0.6em; background: #e8b400; color: #0c1c34; font-weight: bold;
           letter-spacing: 0.1em; border-radius: 0.3em; }
  /* Each phase shows its own parts; a part without a value never shows. */
  #third[data-phase="hill"] .ph:not(.hill), #third[data-phase="landed"] .ph:not(.landed),
  #third[data-phase="result"] .ph:not(.result), #third:not(.run2) .run2, #third .empty { display: none; }
  #top { right: 6vw; top: 7vh; width: 28vw; font-size: 1.2vw; padding: 0.6em 0; }
  #top-title { margin: 0 0.7vw 0.3em; opacity: 0.8; }
  /* Padding in frame units: a name's smaller font must not move its cell's text. */
  #top td { padding: 0.2vw 0.7vw; }
  #top col.num { width: 2.6em; }
  #top col.cty { width: 4em; }
  #top col.pts { width: 4.6em; }
)CSS";

// The script finds these elements by id, and a missing one stops it with an error, so an id is
// renamed in the style, the markup and the script together. The classes hill, landed and result
// after "ph" name the phases a part shows in: the distance carries two and so stays when the
// result comes. The labels "=" and "wind" must stand directly before their values, because
// fillThird hides a label as the previousElementSibling of its value.
constexpr std::string_view kBody = R"HTML(
<!--
  Kestrelview live data. Addresses on this server:
    GET /                          this page (a browser source, 1920x1080 or 1280x720)
    GET /?race=N&run=1|2           the same with the top ten of that race and run
    GET /board                     the standings of a race and run, ten to a page
                                   (?race=N&run=R, ?page=N or ?cycle=SECONDS)
    GET /start                     the start list of a race and run (the same options)
    GET ...?test                   any page with sample data and the safe-area frame
    GET /?help                     this page with the list of addresses
    GET /api/current               the jumper on the hill (JSON, null when none)
    GET /api/last                  the last jumper (JSON, null when none)
    GET /api/standings?race=N&run=1|2
                                   the standings list of a race and run; the
                                   window's race and run when left out
    GET /api/events[?race=N&run=R] Server-Sent Events "current", "last" and
                                   "standings" with the same JSON; "landed",
                                   "result" and "leader" with the jumper;
                                   "alive" every 5 s
-->
<div id="third" class="panel fade" data-phase="hill">
  <div id="main">
    <div id="bib"></div>
    <div id="who"><div id="name" class="fit"></div><div id="country" class="fit"></div></div>
    <div id="figures">
      <div class="figure ph hill"><b id="tobeat"></b><span id="tobeat-points"></span></div>
      <div class="figure ph hill" id="f-leader"><b id="leader"></b><span>leader</span></div>
      <div class="figure ph landed result"><b id="distance"></b><span>m</span></div>
      <div class="figure ph landed"><b id="speed"></b><span>km/h</span></div>
      <div class="figure ph result"><b id="points"></b><span id="points-label">points</span></div>
      <div class="figure ph result run2"><b id="total"></b><span>total</span></div>
      <div class="figure ph result" id="f-rank"><b id="rank"></b><span>rank</span></div>
    </div>
  </div>
  <div id="detail" class="ph result">
    <span class="label">judges</span><span id="marks"></span>
    <span class="label">=</span><span id="judges-points"></span>
    <span class="label">wind</span><span id="wind"></span>
    <span id="leads">LEADER</span>
  </div>
</div>
<div id="top" class="panel fade">
  <div id="top-title" class="fit"></div>
  <table class="list">
    <colgroup><col class="num"><col><col class="cty"><col class="pts"></colgroup>
    <tbody id="top-rows"></tbody>
  </table>
</div>
<div id="help" class="panel">
  <h1>Kestrelview live data</h1>
  <p>Use these pages as browser sources (1920&times;1080 or 1280&times;720) as they are: transparent,
  everything inside the graphics-safe area. Every address answers GET only and may be read from any origin.</p>
  <ul>
    <li><code>/</code>: the jumper on the hill, then his result, and the top ten of the window's race and run;
        <code>/?race=N&amp;run=1|2</code> the top ten of that race and run</li>
    <li><code>/board</code>: the standings of the window's race and run, ten rows to a page;
        <code>?race=N&amp;run=1|2</code> another race or run, <code>?page=2</code> the second page,
        <code>?cycle=8</code> every page in turn for 8 s each</li>
    <li><code>/start</code>: the start list of the run, with the same options</li>
    <li><code>?test</code> on any of them: sample data and the outline of the safe area, without the server's
        data, for setting up a browser source</li>
    <li><code>/api/current</code>: the jumper on the hill, <code>null</code> when there is none</li>
    <li><code>/api/last</code>: the last jumper, <code>null</code> when there is none</li>
    <li><code>/api/standings?race=N&amp;run=1|2</code>: the standings list of race N (its number in
        race.csv) and run; the window's race and run when left out</li>
    <li><code>/api/events</code> (also <code>?race=N&amp;run=1|2</code>): Server-Sent Events
        <code>current</code>, <code>last</code> and <code>standings</code> carrying the same JSON; the present
        state comes at once on every (re)connection, and an <code>alive</code> event every 5 s keeps the stream
        open; <code>landed</code>, <code>result</code> and <code>leader</code> with the jumper when each
        happens</li>
  </ul>
  <p>A jumper carries every field of the competitor, the run (1 or 2), its rank, speed, distance, wind and
  marks (<code>judges</code>, the two that do not count <code>struck</code>; <code>judgesPoints</code>,
  <code>windPoints</code>), the points of the run (<code>points</code>, <code>pointsText</code>), in run 2 the
  total (<code>total</code>, <code>totalText</code>), what he needs to draw level with the leader
  (<code>toBeat</code>, <code>toBeatDistance</code> where the hill's K-point is set) and the
  <code>leader</code>, both runs in <code>runs</code> and the time of the change in <code>changed</code>;
  unknown figures are <code>null</code>. <code>/api/events</code> also sends <code>landed</code>,
  <code>result</code> and <code>leader</code> with the jumper they are about, and <code>alive</code> every
  5 s.</p>
</div>
)HTML";

// showThird bridges the gap between "current" going null and "last" bringing the same jump. Say
// bib 27 is on the hill: he shows as hill, then as landed once his distance is known. If current
// turns null while last is still bib 26, sameJump fails and the final branch keeps 27 up. When
// last becomes 27 without points he stays landed; with pointsText and a rank above 0 he changes to
// result and onHill is cleared. From then on last is shown by itself, and with neither a result
// nor a distance in it the panel hides.
constexpr std::string_view kScript = R"JS(
const third = new Fader(el("third")), topTen = new Fader(el("top"));
let current = null, last = null, standings = null;
// The jumper last seen on the hill: he stays, landed, until "last" brings
// his result.
let onHill = null;
const sameJump = (a, b) => a && b && a.race === b.race && a.run === b.run && a.bib === b.bib;
const known = v => v !== null && v !== undefined && v !== "";

// A figure and the part it shows in: without a value the part is hidden,
// its unit with it.
function figure(id, value) {
  const node = el(id);
  setText(node, value);
  const part = node.closest(".figure") || node;
  part.classList.toggle("empty", !known(value));
}

function fillThird(j, phase) {
  const node = el("third");
  node.dataset.phase = phase;
  node.classList.toggle("run2", j.run === 2);
  setText(el("bib"), j.bib);
  setText(el("name"), j.name || j.tcpName);
  setText(el("country"), j.region);
  // On the hill: the distance to beat where the hill is known, else the points.
  if (known(j.toBeatDistanceText)) {
    figure("tobeat", "TO BEAT " + j.toBeatDistanceText + " m");
    setText(el("tobeat-points"), j.toBeatText + " points");
  } else {
    figure("tobeat", known(j.toBeatText) ? "TO BEAT " + j.toBeatText : null);
    setText(el("tobeat-points"), "points");
  }
  figure("leader", j.leader ? j.leader.name : null);
  figure("distance", j.distance);
  figure("speed", j.speed);
  figure("points", j.pointsText);
  figure("total", j.totalText);
  figure("rank", j.rank);
  setText(el("points-label"), j.run === 2 ? "run 2" : "points");
  const marks = (j.judges || []).filter(m => m && known(m.markText));
  el("marks").replaceChildren(...marks.map(m => {
    const span = document.createElement("span");
    span.className = m.struck ? "mark struck" : "mark";
    span.textContent = m.markText;
    return span;
  }));
  el("detail").classList.toggle("empty", !marks.length && !known(j.windPointsText));
  figure("judges-points", j.judgesPointsText);
  el("judges-points").previousElementSibling.classList.toggle("empty", !known(j.judgesPointsText));
  figure("wind", j.windPointsText);
  el("wind").previousElementSibling.classList.toggle("empty", !known(j.windPointsText));
  el("leads").classList.toggle("empty", j.rank !== 1);
  fit(el("name"));
}
refits.push(() => fit(el("name")));

// Landed once his distance is in; his result once his row is.
const hasLanded = j => known(j.distance);
const hasResult = j => known(j.pointsText) && j.rank > 0;
function showThird() {
  let j = null, phase = "hill";
  if (current) {
    j = onHill = current;
    phase = hasLanded(j) ? "landed" : "hill";
  } else if (last && (!onHill || sameJump(last, onHill))) {
    // Later news of "last" stands on its own.
    const his = !!onHill;
    if (hasResult(last)) {
      onHill = null;
      j = last;
      phase = "result";
    } else if (his || hasLanded(last)) {
      // The jump is over, his row not in yet: he stays, landed.
      j = last;
      phase = "landed";
    }
  } else if (onHill) {
    j = onHill;
    phase = hasLanded(j) ? "landed" : "hill";
  }
  // Keyed by the jumper alone: his phases change in place, and only
  // another jumper (or none) fades.
  third.show(j ? j.race + "/" + j.run + "/" + j.bib : null, () => fillThird(j, phase));
}

function showTop() {
  const s = standings;
  const rows = resultRows(s).slice(0, 10);
  topTen.show(rows.length ? s.race + "/" + s.run : null, () => {
    setText(el("top-title"), s.raceName + " \u00b7 " + runLabel(s.run));
    el("top-rows").replaceChildren(...rows.map(r =>
        tableRow([["num", r.rank], ["name", r.name], ["cty", r.country], ["pts", r.pointsText]])));
    fitNames(el("top-rows"));
  });
}
refits.push(() => fitNames(el("top-rows")));

if (testMode) {
  // Every phase in turn, or the one of run 2 the address names
  // (?test&phase=landed).
  showFrame();
  standings = SAMPLE_STANDINGS;
  showTop();
  const held = SAMPLE_PHASES.findLastIndex(([phase]) => phase === query.get("phase"));
  let step = held >= 0 ? held : 0;
  const play = () => {
    const [phase, j] = SAMPLE_PHASES[step];
    third.show(j.race + "/" + j.run + "/" + j.bib, () => fillThird(j, phase));
    if (held < 0) {
      step = (step + 1) % SAMPLE_PHASES.length;
      setTimeout(play, 2500);
    }
  };
  play();
} else {
  follow({
    current: j => { current = j; showThird(); },
    last: j => { last = j; showThird(); },
    standings: s => { standings = s; showTop(); },
    stale: () => { current = last = onHill = standings = null; showThird(); showTop(); }
  });
}
)JS";

}  // namespace

// The page is put together on the first call and kept until the program ends, so later calls
// return the same string without building it again. C++ runs the initialisation of a local static
// once even when several threads arrive together. One text can serve each query because the script
// reads race, run, test and help from the address in the browser. The reference is const and
// shared, so a caller that needs a changed text has to copy it.
const std::string& LivePageHtml() {
  static const std::string page = live_page::Compose("Kestrelview live", kStyle, kBody, kScript);
  return page;
}

}  // namespace kv
