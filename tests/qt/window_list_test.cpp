// The standings list: the race and Run2 refill it, a refresh from the feed
// keeps the operator's scroll position and the double-click, and a new set
// of competitors is painted from at once.
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <iterator>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/player_info.h"
#include "ui/qt/prompts.h"

using kv::qt::CKestrelviewDlg;
using kv::test::Harness;
using kv::test::Player;
using kv::test::Row;

void WindowTest::raceAndRun2RefillTheList() {
  Harness h;
  QVERIFY(h.Start());
  auto* races = h.Control<QComboBox>(CKestrelviewDlg::kIdRace);
  races->setCurrentIndex(1);
  QCOMPARE(h.List()->model()->rowCount(), 2);
  QCOMPARE(Row(*h.window, 0), QStringList({"1", "1", "11", "Anna Berg", "NOR", "118.0"}));
  QCOMPARE(Row(*h.window, 1), QStringList({"2", "0", "12", "Eva Novak", "CZE", "0.0"}));

  races->setCurrentIndex(0);
  QCOMPARE(Row(*h.window, 0), QStringList({"1", "2", "31", "Tomas Lindqvist", "SWE", "120.5"}));
  QCOMPARE(Row(*h.window, 1), QStringList({"2", "1", "30", "Jakub Wierzba", "POL", "125.0"}));

  h.Click(CKestrelviewDlg::kIdRun2);
  QCOMPARE(h.List()->model()->rowCount(), 2);
  QCOMPARE(Row(*h.window, 0), QStringList({"1", "1", "31", "Tomas Lindqvist", "SWE", "251.0"}));
  QCOMPARE(Row(*h.window, 1), QStringList({"2", "3", "30", "Jakub Wierzba", "POL", "240.5"}));
  QVERIFY(!h.List()->selectionModel()->hasSelection());
}

// A refresh from the feed while the operator has scrolled down: the rows
// change under the same scroll position, nothing gets selected, and a
// double-click still opens the competitor of the row it hits.
void WindowTest::refreshKeepsTheScrollPositionAndTheDoubleClick() {
  Harness h;
  QVERIFY(h.Start());
  for (int i = 0; i < 60; ++i) {
    h.State().Players.push_back(
        Player().Race(1).Pos(3 + i).Bib(200 + i).Name(u"Some Name").TcpName(u"Some Name").Region(u"SUI"));
  }
  h.window->Controller().RefreshStandings();
  QScrollBar* scroll = h.List()->verticalScrollBar();
  QVERIFY(scroll->maximum() > 20);
  scroll->setValue(20);
  h.List()->selectRow(21);

  std::next(h.State().Players.begin(), 26)->Rank[0] = 7;
  h.State().StandingsChanged = true;
  QTRY_VERIFY(!h.State().StandingsChanged);
  QCOMPARE(scroll->value(), 20);
  QVERIFY(!h.List()->selectionModel()->hasSelection());
  QCOMPARE(Row(*h.window, 24), QStringList({"25", "7", "222", "Some Name", "SUI", "0.0"}));

  int shownBib = 0;
  kv::test::WhenModal<kv::qt::CPlayerInfo>([&](kv::qt::CPlayerInfo* dialog) {
    shownBib = dialog->Box(1015)->text().toInt();
    dialog->CancelButton()->click();
  });
  h.DoubleClickRow(24);
  QCOMPARE(shownBib, 222);
  QCOMPARE(scroll->value(), 20);
}

// The list reads its texts from the competitors when it paints: each
// import or load replaces them, and the painted list must follow at once
// (under ASan a paint from a freed competitor fails here).
void WindowTest::replacingTheListRepaintsFromTheNewCompetitors() {
  QTemporaryDir dir;
  Harness h;
  QVERIFY(h.Start());
  const QString project = dir.filePath("cup.KestrelProj");
  h.files.Preanswer(project);
  h.Click(CKestrelviewDlg::kIdSaveProject);
  QVERIFY(QFile::exists(project));

  h.files.Preanswer(kv::test::SampleFile("players.csv"));
  h.Click(CKestrelviewDlg::kIdImport);
  h.List()->grab();
  QCOMPARE(Row(*h.window, 0).mid(0, 5), QStringList({"1", "0", "31", "Tomas Lindqvist", "SWE"}));
  const int imported = h.List()->model()->rowCount();
  QVERIFY(imported > 2);
  h.List()->verticalScrollBar()->setValue(h.List()->verticalScrollBar()->maximum());
  h.List()->grab();

  h.files.Preanswer(project);
  h.Click(CKestrelviewDlg::kIdLoadProject);
  QVERIFY2(h.messages.History().isEmpty(), qPrintable(h.messages.History().value(0).text));
  h.List()->grab();
  QCOMPARE(h.List()->model()->rowCount(), 2);
  QCOMPARE(Row(*h.window, 1), QStringList({"2", "1", "30", "Jakub Wierzba", "POL", "125.0"}));
  const QModelIndex last = h.List()->model()->index(1, 3);
  QCOMPARE(h.List()->model()->data(last).toString(), QString("Jakub Wierzba"));
}
