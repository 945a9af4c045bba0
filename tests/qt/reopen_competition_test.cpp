// "Reopen Competition": the list of kept competitions, and what OK, a
// double click and Cancel hand back.
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>
#include <optional>
#include <vector>

#include "qt/qt_support.h"
#include "ui/qt/reopen_competition_dlg.h"

using kv::CompetitionEnd;
using kv::KeptCompetitionRow;
using kv::qt::CReopenCompetitionDlg;

namespace {

// Gives the dialog five fixed rows, newest first, and checks the list it shows, the room its
// columns leave, and what clicks, keys and a direct accept() hand back. Each test builds its own
// dialog from these rows, so the index in this list is also the number expected from Picked(). The
// dialog is opened with show() rather than exec(), which lets the test drive it step by step and
// still read its result after it has closed.
std::vector<KeptCompetitionRow> FiveRows() {
  return {
      {{2026, 12, 17, 15, 42, 8}, 62, 62, CompetitionEnd::Exit},
      {{2026, 12, 17, 11, 5, 30}, 62, 31, CompetitionEnd::SetAside},
      {{2026, 12, 16, 14, 3, 22}, 48, 31, CompetitionEnd::Stopped},
      {{2026, 12, 15, 9, 0, 1}, 50, 0, CompetitionEnd::Damaged},
      {{2026, 12, 14, 18, 30, 0}, 7, 7, CompetitionEnd::Exit},
  };
}

// Goes by the item's own column count, so a missing or an extra column makes the list differ in
// length and fails the comparison.
QStringList RowTexts(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int c = 0; c < item->columnCount(); ++c) texts << item->text(c);
  return texts;
}

}  // namespace

class ReopenCompetitionTest : public QObject {
  Q_OBJECT

 private slots:
  void listsEveryRowWithTheNewestSelected() {
    CReopenCompetitionDlg dialog(FiveRows());
    QCOMPARE(dialog.windowTitle(), QString("Reopen Competition"));
    QTreeWidget* list = dialog.List();
    QCOMPARE(RowTexts(list->headerItem()), (QStringList{"Date", "Time", "Competitors", "Results", "Ended"}));
    const QList<QStringList> expected = {
        {"2026-12-17", "15:42:08", "62", "62", "Exit"},
        {"2026-12-17", "11:05:30", "62", "31", "Set aside"},
        {"2026-12-16", "14:03:22", "48", "31", "Journal stopped"},
        {"2026-12-15", "09:00:01", "50", "0", "Damaged"},
        {"2026-12-14", "18:30:00", "7", "7", "Exit"},
    };
    // Compared first because the loop below runs to the list's own count: with a sixth row,
    // expected[r] would be read past its end.
    QCOMPARE(list->topLevelItemCount(), int(expected.size()));
    for (int r = 0; r < list->topLevelItemCount(); ++r) QCOMPARE(RowTexts(list->topLevelItem(r)), expected[r]);
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(0)});
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(dialog.OkButton()->isEnabled());
    QVERIFY(dialog.OkButton()->isDefault());
  }

  // Every heading and every text fits its column: nothing is cut to "...".
  void headingsAndTextsFitTheirColumns() {
    CReopenCompetitionDlg dialog(FiveRows());
    dialog.show();
    // The layout has to be settled before widths and the scroll range mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* list = dialog.List();
    // A maximum of 0 means the columns together fit the viewport. Without this check, columns
    // could be wide enough for their texts and still run out of sight.
    QVERIFY(list->horizontalScrollBar()->maximum() == 0);
    // The room the style keeps around a header's and a cell's text.
    const int headerMargin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
    // Counts both sides, with the one pixel Qt's common style adds to each: a style margin of 2
    // gives 2 * (2 + 1) = 6 pixels.
    const int cellMargin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int c = 0; c < list->columnCount(); ++c) {
      const QString heading = list->headerItem()->text(c);
      const int width = list->columnWidth(c);
      // Measured with the header's own font, which can differ from that of the cells.
      QVERIFY2(list->header()->fontMetrics().horizontalAdvance(heading) + headerMargin <= width, qPrintable(heading));
      for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QString text = list->topLevelItem(r)->text(c);
        QVERIFY2(list->fontMetrics().horizontalAdvance(text) + cellMargin <= width, qPrintable(text));
      }
    }
  }

  void okDoubleClickAndCancel_data() {
    QTest::addColumn<int>("select");       // -1: no row; -2: as it opened
    QTest::addColumn<int>("doubleClick");  // -1: none
    QTest::addColumn<QString>("button");   // "ok", "cancel" or ""
    QTest::addColumn<int>("picked");       // -1: none
    QTest::newRow("OK as it opens") << -2 << -1 << "ok" << 0;
    QTest::newRow("OK on a row the operator picked") << 3 << -1 << "ok" << 3;
    // Row 1 is selected first, so a dialog that handed back the earlier selection would give 1 and
    // not 4.
    QTest::newRow("double click on another row") << 1 << 4 << "" << 4;
    QTest::newRow("Cancel on a picked row") << 2 << -1 << "cancel" << -1;
  }
  // Steps with a negative row or an empty button are skipped. For the double click case it clicks
  // row 1, double-clicks row 4, presses no button, and expects Accepted with 4 picked.
  void okDoubleClickAndCancel() {
    QFETCH(int, select);
    QFETCH(int, doubleClick);
    QFETCH(QString, button);
    QFETCH(int, picked);
    CReopenCompetitionDlg dialog(FiveRows());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* list = dialog.List();
    // Item views take mouse events on their viewport, and the rectangle behind ItemCentre is in
    // viewport coordinates too.
    if (select >= 0) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(list, select));
    if (doubleClick >= 0) DoubleClick(list, doubleClick);
    if (button == "ok") QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    if (button == "cancel") QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(picked >= 0 ? QDialog::Accepted : QDialog::Rejected));
    // After Cancel this must be empty although row 2 was selected at the time.
    QCOMPARE(dialog.Picked(), picked >= 0 ? std::optional<size_t>(size_t(picked)) : std::nullopt);
    QVERIFY(!dialog.isVisible());
  }

  // Waits for the window to be active, not just exposed, because keyboard focus depends on it.
  // Down moves from row 0, selected at the start, to row 1, and Return then picks that row.
  void enterOnTheListIsOk() {
    CReopenCompetitionDlg dialog(FiveRows());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.List()));
    QTest::keyClick(dialog.List(), Qt::Key_Down);
    QTest::keyClick(dialog.List(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Picked(), std::optional<size_t>(1));
  }

  void withoutASelectedRowOkIsOff() {
    CReopenCompetitionDlg dialog(FiveRows());
    dialog.List()->clearSelection();
    QVERIFY(!dialog.OkButton()->isEnabled());
    // Calling accept() goes past the disabled button, so the dialog itself has to hand back no
    // row.
    dialog.accept();  // as Enter would
    QCOMPARE(dialog.Picked(), std::nullopt);
    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(2));
    QVERIFY(dialog.OkButton()->isEnabled());
  }

 private:
  static QPoint ItemCentre(QTreeWidget* list, int row) {
    return list->visualItemRect(list->topLevelItem(row)).center();
  }

  // What a double click brings: press, release, double click, release.
  static void DoubleClick(QTreeWidget* list, int row) {
    QWidget* viewport = list->viewport();
    const QPointF at = ItemCentre(list, row);
    const QPointF global = viewport->mapToGlobal(at);
    const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                     QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (const QEvent::Type type : sequence) {
      // buttons() tells what is held after the event: nothing on a release, even though button()
      // still names the left one.
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      // Delivered before the call returns, so the event can live on the stack and the dialog has
      // reacted by the next step.
      QApplication::sendEvent(viewport, &event);
    }
  }

  // A member, so it watches through all the tests of this class.
  kv::test::StrayDialogCloser strayDialogs_;
};

QTEST_MAIN(ReopenCompetitionTest)
#include "reopen_competition_test.moc"
