#include "live/live_page.h"

#include "live/live_page_parts.h"

namespace kv {

namespace {

// The lower third: the jumper on the hill at the bottom left, then his
// result until the next one is on the hill, and the top ten at the top
// right, on a transparent page. Opened with ?help it also lists the
// addresses. Nothing is loaded from elsewhere.
constexpr std::string_view kStyle = R"CSS(
  #third { left: 6vw; bottom: 7vh; display: flex; align-items: stretch; min-width: 50vw; max-width: 88vw;
           font-size: 2vw; }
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
  #third[data-phase="hill"] .result, #third[data-phase="result"] .hill, #third:not(.run2) .run2 { display: none; }
  #top { right: 6vw; top: 7vh; width: 28vw; font-size: 1.2vw; padding: 0.6em 0; }
  #top-title { margin: 0 0.7vw 0.3em; opacity: 0.8; }
  /* Padding in frame units: a name's smaller font must not move its cell's text. */
  #top td { padding: 0.2vw 0.7vw; }
  #top col.num { width: 2.6em; }
  #top col.cty { width: 4em; }
  #top col.pts { width: 4.6em; }
)CSS";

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
                                   "standings" with the same JSON
-->
<div id="third" class="panel fade" data-phase="hill">
  <div id="bib"></div>
  <div id="who"><div id="name" class="fit"></div><div id="country" class="fit"></div></div>
  <div id="figures">
    <div class="figure hill"><b id="speed"></b><span>km/h</span></div>
    <div class="figure"><b id="distance"></b><span>m</span></div>
    <div class="figure result"><b id="points"></b><span id="points-label">points</span></div>
    <div class="figure result run2"><b id="total"></b><span>total</span></div>
    <div class="figure result" id="f-rank"><b id="rank"></b><span>rank</span></div>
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
        state comes at once on every (re)connection, and a comment line every 15 s keeps the stream open</li>
  </ul>
  <p>A jumper carries every field of the competitor, the run (1 or 2), its rank, speed, distance, wind and
  marks, the points of the run (<code>points</code>, <code>pointsText</code>), in run 2 the total
  (<code>total</code>, <code>totalText</code>), both runs in <code>runs</code> and the time of the change in
  <code>changed</code>.</p>
</div>
)HTML";

constexpr std::string_view kScript = R"JS(
const third = new Fader(el("third")), topTen = new Fader(el("top"));
let current = null, last = null, standings = null;
// The jumper last seen on the hill: his result is shown once "last" is him.
let onHill = null;
const sameJump = (a, b) => a && b && a.race === b.race && a.run === b.run && a.bib === b.bib;

function fillThird(j, phase) {
  const node = el("third");
  node.dataset.phase = phase;
  node.classList.toggle("run2", j.run === 2);
  setText(el("bib"), j.bib);
  setText(el("name"), j.name || j.tcpName);
  setText(el("country"), j.region);
  setText(el("speed"), j.speed);
  setText(el("distance"), j.distance);
  const ranked = j.rank > 0;
  setText(el("points"), ranked || j.points > 0 ? j.pointsText : "");
  setText(el("total"), j.total !== null && j.total !== undefined ? j.totalText : "");
  setText(el("rank"), ranked ? j.rank : "");
  setText(el("points-label"), j.run === 2 ? "run 2" : "points");
  fit(el("name"));
}
refits.push(() => fit(el("name")));

// A result needs a jump: "last" in a run he has not jumped yet (once the
// window turns to run 2) shows nothing.
const hasJumped = j => j.rank > 0 || !!j.distance;
function showThird() {
  let j = null, phase = "hill";
  if (current) {
    j = onHill = current;
  } else if (last && (!onHill || sameJump(last, onHill))) {
    // His result is here; later news of "last" stands on its own.
    onHill = null;
    if (hasJumped(last)) {
      j = last;
      phase = "result";
    }
  } else if (onHill) {
    // His jump is over and his result not here yet: he stays until it is.
    j = onHill;
  }
  third.show(j ? phase + "/" + j.race + "/" + j.run + "/" + j.bib : null, () => fillThird(j, phase));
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
  showFrame();
  last = SAMPLE_JUMPER;
  standings = SAMPLE_STANDINGS;
  showThird();
  showTop();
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

const std::string& LivePageHtml() {
  static const std::string page = live_page::Compose("Kestrelview live", kStyle, kBody, kScript);
  return page;
}

}  // namespace kv
