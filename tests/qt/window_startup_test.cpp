// The main window at start-up: the race list, the columns that fit, no
// window without a race list, and Exit as the only way out.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

using kv::MessageIcon;
using kv::qt::CKestrelviewDlg;
using kv::qt::MessageRequest;
using kv::test::Harness;
using kv::test::Player;

// InitDialog alone, without Start, gives an empty list in a window that is not shown yet. The
// widths are summed in that state and compared again once forty rows have brought the vertical
// scroll bar, so they must leave room for it from the beginning.
void WindowTest::startUpListsTheRacesAndSetsUpSixColumnsThatFitBesideTheScrollBar() {
  Harness h;
  QVERIFY(h.window->InitDialog());
  auto* races = h.Control<QComboBox>(CKestrelviewDlg::kIdRace);
  QCOMPARE(races->count(), 2);
  QCOMPARE(races->itemText(0), QString("1:Men HS140"));
  QCOMPARE(races->itemText(1), QString("2:Ladies HS98"));
  QCOMPARE(races->currentIndex(), 0);
  QVERIFY(!h.Control<QCheckBox>(CKestrelviewDlg::kIdRun2)->isChecked());
  QVERIFY(!h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
  QVERIFY(h.Control<QLabel>(CKestrelviewDlg::kIdIndicator)->isHidden());
  QCOMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP not connected"));
  QCOMPARE(h.Text(CKestrelviewDlg::kIdCurrentPlayer), QString("Current player info..."));
  QCOMPARE(h.Text(CKestrelviewDlg::kIdPageCount), QString("0"));
  QVERIFY(h.messages.History().isEmpty());

  QTableView* list = h.List();
  QCOMPARE(list->model()->rowCount(), 0);
  const QStringList headings = {"#", "Rank", "BIP", "Name", "Country", "Score"};
  int total = 0;
  for (int c = 0; c < headings.size(); ++c) {
    QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
    total += list->columnWidth(c);
  }
  // The columns share the list's client width, the name taking the rest.
  QCOMPARE(total, h.window->StandingsClientWidth());
  // Integer division: a client width of 510, for example, gives 20 for the first column.
  QCOMPARE(list->columnWidth(0), h.window->StandingsClientWidth() / 25);
  // Shown with more rows than fit, the columns fill the client area exactly.
  for (int i = 0; i < 40; ++i) {
    h.State().Players.push_back(
        Player().Race(1).Pos(i).Bib(100 + i).Name(u"Some Name").TcpName(u"Some Name").Region(u"SUI"));
  }
  h.window->Controller().RefreshStandings();
  h.window->show();
  QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
  // The sum is still the one taken before the rows came, so equality here shows that the columns
  // did not have to change for the scroll bar.
  QCOMPARE(total, list->viewport()->width());
  QVERIFY(!list->horizontalScrollBar()->isVisible());
  QVERIFY(!list->horizontalHeader()->sectionsClickable());
  QVERIFY(!list->isSortingEnabled());
  QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
  QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
  QVERIFY(list->showGrid());
}

void WindowTest::withoutRaceListTellsAndEnds() {
  QTemporaryDir dir;
  // The temporary folder is new and empty, so the path names a file that does not exist.
  Harness h(dir.filePath("race.csv"));
  // Queued before DoModal, because the message comes up during that call.
  h.messages.Preanswer();
  QCOMPARE(h.window->DoModal(), int(QDialog::Rejected));
  QCOMPARE(h.messages.History().size(), 1);
  const MessageRequest& shown = h.messages.History().constFirst();
  QCOMPARE(shown.text, QString("There is no file with race list!\r\n\r\nPut file 'race.csv' (UNICODE) near "
                               "EXE-file.\r\n\r\nFile must have 3 colums: RaceIndex, Woman(1/0), RaceName"));
  QCOMPARE(shown.caption, QString("Kestrelview"));
  QCOMPARE(shown.icon, MessageIcon::Error);
  QVERIFY(!h.window->isVisible());
}

// The handler runs inside DoModal and tries Return, Escape and close() first. None of them may end
// the window; the Exit button pressed last does, with Accepted, and DoModal returns only then.
void WindowTest::onlyExitEndsTheModalWindow() {
  Harness h;
  // Starts false, so the test also fails if the handler never runs.
  bool stillOpen = false;
  kv::test::WhenModal<CKestrelviewDlg>([&](CKestrelviewDlg* window) {
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Escape);
    // Closing asks the window at once; nothing to wait for.
    window->close();
    // Read before Exit is clicked, since afterwards the window is hidden in any case.
    stillOpen = window->isVisible();
    window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
  });
  QCOMPARE(h.window->DoModal(), int(QDialog::Accepted));
  QVERIFY(stillOpen);
  QVERIFY(!h.window->isVisible());
}
