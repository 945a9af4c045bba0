// RefreshStandings through the real main window (offscreen) against a plain
// QTreeWidget of the same size filled with the same, already made strings.
// The row count runs from 500 to 20,000 in the selected race; with paint:1
// both lists are also painted after each fill.
//
//   build/bench/bench/bench_standings --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>
#include <memory>

#include "model/standings.h"
#include "platform/trace.h"
#include "text/utf.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

namespace kv {
namespace {

class NoCue final : public TitlerCue {
 public:
  bool Post(uint32_t) override { return true; }
};

// Competitors of race 1, with a second race mixed in that the list skips.
void AddCompetitors(CompetitionState& state, int count) {
  for (int i = 0; i < count; ++i) {
    for (int race : {1, 2}) {
      PlayerRecord& r = state.Players.emplace_back();
      r.Race = race;
      r.Pos = i + 1;
      r.Bip = i + 1;
      r.Name = (i % 3 == 0 ? u"J\u00F8rgen Str\u00F8m " : u"Jumper Number ") + AsciiToUtf16(std::to_string(i));
      r.Region = u"NOR";
      r.Rank[0] = 1 + (i * 7) % 50;
      r.Points[0] = 1200 + i % 100;
    }
  }
}

void Paint(QWidget& widget) {
  widget.repaint();
  QApplication::processEvents();
}

void BM_RefreshStandings(benchmark::State& state) {
  qt::MessageBoxes messages;
  qt::FileDialogs files;
  NoCue cue;
  NullTraceSink trace;
  qt::CKestrelviewDlg window({&messages, &files, &cue, &trace},
                             QStringLiteral(KV_SOURCE_DIR "/samples/race.csv").toStdU16String());
  if (!window.InitDialog()) {
    state.SkipWithError("no race list");
    return;
  }
  window.show();
  AddCompetitors(window.State(), static_cast<int>(state.range(0)));
  QWidget& list = *window.Control(qt::CKestrelviewDlg::kIdStandings);
  window.Controller().RefreshStandings();
  Paint(list);
  for (auto _ : state) {
    window.Controller().RefreshStandings();
    if (state.range(1) != 0) Paint(list);
  }
  if (window.StandingsCellText(static_cast<int>(state.range(0)) - 1, 2) != AsciiToUtf16(std::to_string(state.range(0)))) {
    state.SkipWithError("the list does not show the last competitor");
  }
}

void BM_PlainTreeWidgetFill(benchmark::State& state) {
  CompetitionState model;
  AddCompetitors(model, static_cast<int>(state.range(0)));
  std::vector<QStringList> rows;
  for (const StandingsRow& row : BuildStandingsRows(model, 1, 0)) {
    QStringList cells;
    for (const std::u16string& cell : FormatStandingsRow(row)) cells << QString::fromStdU16String(cell);
    rows.push_back(cells);
  }
  QTreeWidget tree;
  tree.setColumnCount(6);
  tree.setRootIsDecorated(false);
  // The size of the window's list at 96 dpi.
  tree.resize(590, 190);
  tree.show();
  for (auto _ : state) {
    tree.clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const QStringList& cells : rows) items.append(new QTreeWidgetItem(cells));
    tree.addTopLevelItems(items);
    if (state.range(1) != 0) Paint(tree);
  }
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rows", "paint"})->ArgsProduct({{500, 5000, 20000}, {0, 1}})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PlainTreeWidgetFill)->Apply(Cases);
BENCHMARK(BM_RefreshStandings)->Apply(Cases);

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
