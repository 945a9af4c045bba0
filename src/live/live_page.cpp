#include "live/live_server.h"

namespace kv {

namespace {

// The lower third: the jumper on the hill at the bottom left, the top ten
// at the top right, on a transparent page. Opened with ?help it also lists
// the addresses. Nothing is loaded from elsewhere.
constexpr const char* kPage = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Kestrelview live</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<!--
  Kestrelview live data. Addresses on this server:
    GET /                          this page (a browser source, 1920x1080 or 1280x720)
    GET /?help                     this page with the list of addresses
    GET /api/current               the jumper on the hill (JSON, null when none)
    GET /api/last                  the last jumper (JSON, null when none)
    GET /api/standings?race=N&run=1|2
                                   the standings list of a race and run; the
                                   window's race and run when left out
    GET /api/events                Server-Sent Events "current", "last" and
                                   "standings" with the same JSON
-->
<style>
  html, body { margin: 0; background: transparent; overflow: hidden; }
  body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; color: #fff; width: 100vw; height: 100vh; }
  .panel { background: rgba(12, 28, 52, 0.88); border-radius: 0.4vw; box-shadow: 0 0.3vw 1vw rgba(0, 0, 0, 0.35); }
  #third { position: absolute; left: 4vw; bottom: 6vh; display: flex; align-items: stretch;
           min-width: 50vw; font-size: 2.2vw; transition: opacity 0.4s; }
  #third.hidden { visibility: hidden; }
  #bib { background: #e8b400; color: #0c1c34; font-weight: bold; padding: 0.5em 0.7em;
         border-radius: 0.4vw 0 0 0.4vw; display: flex; align-items: center; }
  #who { padding: 0.35em 0.9em; flex: 1; }
  #name { font-weight: bold; font-size: 1.15em; white-space: nowrap; }
  #country { opacity: 0.8; font-size: 0.7em; letter-spacing: 0.1em; }
  #figures { display: flex; gap: 1.2em; padding: 0.35em 0.9em; align-items: center;
             background: rgba(255, 255, 255, 0.1); border-radius: 0 0.4vw 0.4vw 0; }
  .figure { text-align: center; }
  .figure b { display: block; font-size: 1.05em; }
  .figure span { font-size: 0.55em; opacity: 0.75; text-transform: uppercase; letter-spacing: 0.1em; }
  #top { position: absolute; right: 3vw; top: 4vh; width: 27vw; font-size: 1.25vw; padding: 0.6em 0; }
  #top h2 { margin: 0 0.8em 0.3em; font-size: 1em; opacity: 0.8; font-weight: normal; }
  #top table { width: 100%; border-collapse: collapse; }
  #top td { padding: 0.18em 0.8em; white-space: nowrap; }
  #top td.num { text-align: right; width: 2em; }
  #top td.pts { text-align: right; font-weight: bold; }
  #top td.cty { opacity: 0.75; width: 3em; }
  #top.hidden { display: none; }
  #help { position: absolute; left: 4vw; top: 4vh; width: 55vw; font-size: 15px; color: #0c1c34;
          background: #fff; padding: 1em 1.5em; border-radius: 6px; display: none; }
  #help code { background: #eef; padding: 0 0.3em; }
  #help.shown { display: block; }
</style>
</head>
<body>
<div id="third" class="panel hidden">
  <div id="bib"></div>
  <div id="who"><div id="name"></div><div id="country"></div></div>
  <div id="figures">
    <div class="figure"><b id="speed">&nbsp;</b><span>km/h</span></div>
    <div class="figure"><b id="distance">&nbsp;</b><span>m</span></div>
    <div class="figure"><b id="points">&nbsp;</b><span>points</span></div>
  </div>
</div>
<div id="top" class="panel hidden"><h2 id="race"></h2><table id="rows"></table></div>
<div id="help">
  <h1>Kestrelview live data</h1>
  <p>Use <code>/</code> as a browser source as it is: a transparent page with the jumper on the hill
  and the top ten. Every address answers GET only and may be read from any origin.</p>
  <ul>
    <li><code>/api/current</code>: the jumper on the hill, <code>null</code> when there is none</li>
    <li><code>/api/last</code>: the last jumper, <code>null</code> when there is none</li>
    <li><code>/api/standings?race=N&amp;run=1|2</code>: the standings list of race N (its number in
        race.csv) and run; the window's race and run when left out</li>
    <li><code>/api/events</code>: Server-Sent Events <code>current</code>, <code>last</code> and
        <code>standings</code> carrying the same JSON; the present state comes at once on every
        (re)connection, and a comment line every 15 s keeps the stream open</li>
  </ul>
  <p>A jumper carries every field of the competitor, the run (1 or 2), the values of that run as
  the titler files show them, points as numbers and as text (<code>score</code>,
  <code>scoreText</code>), both runs in <code>runs</code> and the time of the change in
  <code>changed</code>.</p>
</div>
<script>
"use strict";
function text(id, value) { document.getElementById(id).textContent = value; }
function showCurrent(j) {
  const third = document.getElementById("third");
  if (!j) { third.classList.add("hidden"); return; }
  text("bib", j.bib);
  text("name", j.name || j.tcpName);
  text("country", j.region);
  text("speed", j.speed || "\u00a0");
  text("distance", j.distance || "\u00a0");
  text("points", j.score > 0 ? j.scoreText : "\u00a0");
  third.classList.remove("hidden");
}
function showStandings(s) {
  const top = document.getElementById("top");
  const ranked = (s && s.rows ? s.rows : []).filter(r => r.rank > 0).sort((a, b) => a.rank - b.rank).slice(0, 10);
  if (ranked.length === 0) { top.classList.add("hidden"); return; }
  text("race", s.raceName + (s.run === 2 ? " \u00b7 2nd run" : " \u00b7 1st run"));
  const rows = document.getElementById("rows");
  rows.replaceChildren(...ranked.map(r => {
    const tr = document.createElement("tr");
    for (const [cls, value] of [["num", r.rank], ["", r.name], ["cty", r.country], ["pts", r.pointsText]]) {
      const td = document.createElement("td");
      td.className = cls;
      td.textContent = value;
      tr.appendChild(td);
    }
    return tr;
  }));
  top.classList.remove("hidden");
}
if (location.search.indexOf("help") >= 0) document.getElementById("help").classList.add("shown");
const events = new EventSource("/api/events");
events.addEventListener("current", e => showCurrent(JSON.parse(e.data)));
events.addEventListener("standings", e => showStandings(JSON.parse(e.data)));
</script>
</body>
</html>
)HTML";

}  // namespace

const std::string& LivePageHtml() {
  static const std::string page(kPage);
  return page;
}

}  // namespace kv
