// The window's lines of text: a text too long for its label ends in "…"
// with the whole of it in the tooltip; the journal-off mark stays in view
// until cleared; the box of a held Current.csv goes once the file is written.
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

using kv::qt::CKestrelviewDlg;
using kv::test::Harness;

namespace {

const QString kLongJournalMark = QStringLiteral(
    "Journal off: can't write 'D:\\Kestrelview\\Journal\\2026-12-18 Four Hills Bischofshofen\\competition.log': "
    "The request could not be performed because of an I/O device error.");

// The label shows what fits of text and "…"; the whole text is its tooltip.
void CheckElided(QLabel* label, const QString& text) {
  const QString shown = label->text();
  QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
  QVERIFY2(text.startsWith(shown.chopped(1)), qPrintable(shown));
  QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
  QCOMPARE(label->toolTip(), text);
}

}  // namespace

void WindowTest::linesTooLongForTheirLabelsEndInAnEllipsis() {
  Harness h;
  QVERIFY(h.Start());
  CKestrelviewDlg& w = *h.window;
  const QString reconnect = QStringLiteral("Reconnecting (try 99) to 255.255.255.255:65535...");
  w.SetStatusText(reconnect.toStdU16String());
  CheckElided(h.Control<QLabel>(CKestrelviewDlg::kIdStatus), reconnect);
  // What the operator must see of it comes first and stays.
  QVERIFY(h.Text(CKestrelviewDlg::kIdStatus).startsWith(QStringLiteral("Reconnecting (try 99) to ")));

  const QString titler = QStringLiteral("Lumacaptioner not found, nor any other window that takes the keys");
  w.SetTitlerText(titler.toStdU16String());
  CheckElided(h.Control<QLabel>(CKestrelviewDlg::kIdTitler), titler);

  const QString current = QStringLiteral(
      "BIP:131  Speed=102.5/101.9  Distance=143.5/139.0  Score=163.8/158.2  Wolfsberger-Kowalczyk Maximilian "
      "of the Ski Club Innsbruck-Bergisel");
  w.SetCurrentPlayerText(current.toStdU16String());
  CheckElided(h.Control<QLabel>(CKestrelviewDlg::kIdCurrentPlayer), current);

  // A text that fits is shown whole, with no tooltip left from before.
  w.SetStatusText(u"TCP data size = 16384");
  QCOMPARE(h.Text(CKestrelviewDlg::kIdStatus), QStringLiteral("TCP data size = 16384"));
  QVERIFY(h.Control<QLabel>(CKestrelviewDlg::kIdStatus)->toolTip().isEmpty());
}

void WindowTest::journalMarkShowsWhileItHasATextInWarningColours() {
  Harness h;
  QVERIFY(h.Start());
  CKestrelviewDlg& w = *h.window;
  auto* mark = h.Control<QLabel>(CKestrelviewDlg::kIdJournalMark);
  QVERIFY(mark != nullptr);
  QVERIFY(!mark->isVisible());
  w.SetJournalMark(kLongJournalMark.toStdU16String());
  QVERIFY(mark->isVisible());
  CheckElided(mark, kLongJournalMark);
  // The status line's own business leaves it be.
  w.SetStatusText(u"Current.csv held by another program");
  w.SetStatusText(u"Reconnecting (try 3) to 192.168.100.120:25000...");
  QVERIFY(mark->isVisible());
  QCOMPARE(mark->toolTip(), kLongJournalMark);

  // Between the list and the buttons, the width of the list, in colours of
  // its own: dark red on amber.
  const QRect list = h.List()->geometry();
  QVERIFY(mark->geometry().top() > list.bottom());
  QCOMPARE(mark->geometry().left(), list.left());
  QCOMPARE(mark->geometry().width(), list.width());
  QVERIFY(mark->autoFillBackground());
  const QColor text = mark->palette().color(QPalette::WindowText);
  QVERIFY(text.red() > 2 * text.green());
  QVERIFY(mark->palette().color(QPalette::Window) != w.palette().color(QPalette::Window));

  w.SetJournalMark(u"");
  QVERIFY(!mark->isVisible());
}

void WindowTest::heldFileBoxNamesTheCauseAndClosesItselfOnceTheFileIsWritten() {
  QTemporaryDir results;
  Harness h;
  QVERIFY(h.Start());
  h.Settings().ResultPath = results.filePath("Result.csv").toStdU16String();
  // Another program holds Current.csv until the box is open.
  bool held = true;
  h.window->Controller().SetPlayerFileWriterForTests(
      [&held](std::u16string_view path, const kv::PlayerRecord& record, int run, kv::PlayerFile which,
              std::u16string& error) {
        if (held && which == kv::PlayerFile::Current) return kv::SaveStatus::Held;
        return kv::SavePlayerFile(path, record, run, which, error);
      });
  bool closedByItself = false;
  QString boxText;
  kv::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
    boxText = box->text();
    QCOMPARE(box->windowTitle(), QStringLiteral("Save Current Player Info"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    held = false;
    closedByItself = QTest::qWaitFor([box] { return !box->isVisible(); }, 2000);
  });
  const QByteArray jump = "$BibCurrent:31;$R1SpeedCurrent:92.5;";
  h.window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>(jump.constData()),
                                     static_cast<size_t>(jump.size()));
  QVERIFY(h.cue.posts.empty());
  QTRY_VERIFY_WITH_TIMEOUT(!h.messages.History().isEmpty() && QApplication::activeModalWidget() == nullptr, 10000);
  QCOMPARE(boxText, QStringLiteral("Current.csv is held open by another program; Kestrelview keeps trying"));
  QVERIFY(closedByItself);
  QCOMPARE(h.messages.NoticesClosedByCode(), 1);
  QCOMPARE(h.cue.posts, std::vector<uint32_t>{kv::kHotKeyF10});
}
