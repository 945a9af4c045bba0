// Watching a loopback scoring server: data parsed while the start box is
// open, the server hanging up, a burst of records between two ticks, and
// the end of a jump.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <iterator>
#include <string>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

using kv::MessageIcon;
using kv::qt::CKestrelviewDlg;
using kv::qt::MessageRequest;
using kv::test::FileWrites;
using kv::test::Harness;
using kv::test::NextPeer;
using kv::test::ThreadCount;

// Runs the window against a real server socket on the loopback address, with the test writing the
// "$Name:value;" records a scoring server would send. The server listens before the window starts
// watching, and its port goes into the window's settings. Data arrives through the event loop, so
// the checks that depend on it wait with QTRY macros, which keep that loop turning. What a record
// did is then read from the state, the labels, the message history and the files written.
void WindowTest::watchParsesWhileTheStartBoxIsOpen() {
  QTcpServer server;
  // With no port given, the system picks a free one, which is then copied into the settings.
  QVERIFY(server.listen(QHostAddress::LocalHost));
  Harness h;
  QVERIFY(h.Start());
  h.Settings().ServerPort = server.serverPort();

  const QByteArray data = "junk before$BibCurrent:30;$NameCurrent:WIERZBA Jakub;\r\n";
  bool parsedUnderTheBox = false;
  // The real box this time: its own event loop must carry the data.
  kv::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
    QCOMPARE(box->text(), QString("Start TCP Watching"));
    QCOMPARE(box->windowTitle(), QString("Kestrelview"));
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QTcpSocket* peer = NextPeer(server);
    QVERIFY(peer != nullptr);
    peer->write(data);
    peer->flush();
    // The size counts every byte received, the junk and the line end included.
    QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP data size = %1").arg(data.size()));
    // Taken while the box is still open. Read after the click, it could not tell whether the data
    // had waited for the box to close.
    parsedUnderTheBox = h.State().Current != nullptr && h.State().Current->TcpName == u"WIERZBA Jakub";
    box->accept();
  });
  h.Click(CKestrelviewDlg::kIdWatch);
  QVERIFY(parsedUnderTheBox);
  QVERIFY(h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
  QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdCurrentPlayer), QString("BIP:30  Speed=/  Distance=/  Score=125.0/240.5"));

  // Clearing "Watch" stops at once, with no box.
  h.Click(CKestrelviewDlg::kIdWatch);
  QVERIFY(!h.window->Controller().Connection().Watching());
  QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP not connected"));
  // The one entry is the start box; stopping added none.
  QCOMPARE(h.messages.History().size(), 1);
}

void WindowTest::closingServerStopsWatching() {
  QTcpServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost));
  Harness h;
  QVERIFY(h.Start());
  // The baseline from before watching: coming back to this count shows that the receive thread is
  // gone.
  const int threads = ThreadCount();
  QTcpSocket* peer = h.Watch(server);
  QVERIFY(peer != nullptr);
  QVERIFY(h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
  QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP data size = 0"));

  h.messages.Preanswer();  // "TCP server stopped !!!"
  peer->disconnectFromHost();
  QTRY_VERIFY(!h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
  // The start box and the warning.
  QCOMPARE(h.messages.History().size(), 2);
  const MessageRequest& stopped = h.messages.History().last();
  QCOMPARE(stopped.text, QString("TCP server stopped !!!"));
  QCOMPARE(stopped.caption, QString("Kestrelview"));
  QCOMPARE(stopped.icon, MessageIcon::Warning);
  QVERIFY(!h.window->Controller().Connection().Watching());
  QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP not connected"));
  // Once the receive thread has ended, whatever it sent has arrived.
  QTRY_COMPARE(ThreadCount(), threads);
  // Delivers whatever is still queued, so that a second warning would show up in the count below.
  QCoreApplication::sendPostedEvents();
  QCOMPARE(h.messages.History().size(), 2);
}

void WindowTest::burstOfRecordsGivesOneWriteAndOneLineUpdate() {
  QTemporaryDir results;
  QTcpServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost));
  Harness h;
  QVERIFY(h.Start());
  // The test ticks the status loop itself, after the whole burst is in.
  h.window->StopWindowTimer(kv::kStatusTimer);
  const auto tick = [&h] { h.window->Controller().OnTimer(kv::kStatusTimer); };
  h.Settings().ResultPath = results.filePath("Result.csv").toStdU16String();
  QTcpSocket* peer = h.Watch(server);
  QVERIFY(peer != nullptr);
  // Lets the window deal with the new connection before the counters below are set up, so they see
  // only what the burst causes.
  tick();

  FileWrites writes(results.path(), "Current.csv");
  QSignalSpy lineUpdates(h.window.get(), &CKestrelviewDlg::currentPlayerTextSet);
  // However many records come between two ticks: one write, one update.
  QByteArray burst = "$BibCurrent:31;";
  // Runs from -1.0 to -1.39. The last value must win, which the Wind check below confirms.
  for (int i = 0; i < 40; ++i) burst += QByteArray("$R1WindPointCurrent:-1.") + QByteArray::number(i) + ";";
  for (const char judge : QByteArray("ABCDE")) burst += QByteArray("$R1") + judge + "Current:18.5;";
  peer->write(burst);
  peer->flush();
  // Judge E is index 4 and the last record sent, so once this mark is in, the records before it
  // have been parsed as well.
  QTRY_COMPARE(h.State().Players.front().Referee[0][4], std::u16string(u"18.5"));
  // Parsing alone must not touch the line; that is left to the tick.
  QCOMPARE(lineUpdates.size(), 0);
  // Three ticks, so that a later one repeating the update or the write would be counted.
  for (int i = 0; i < 3; ++i) tick();
  QCOMPARE(lineUpdates.size(), 1);
  QCOMPARE(writes.Count(), 1);
  QCOMPARE(lineUpdates.first().first().toString(), QString("BIP:31  Speed=/  Distance=/  Score=120.5/251.0"));
  QCOMPARE(h.State().Players.front().Wind[0], std::u16string(u"-1.39"));
  QVERIFY(h.cue.posts.empty());
}

// Clearing the list ends the jump of bib 30. The player becomes Last at once, while Last.csv has
// to stay away as long as the indicator shows.
void WindowTest::endOfJumpShowsTheIndicatorAndWritesLast() {
  QTemporaryDir results;
  QTcpServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost));
  Harness h;
  QVERIFY(h.Start());
  h.Settings().ResultPath = results.filePath("Result.csv").toStdU16String();
  QTcpSocket* peer = h.Watch(server);
  QVERIFY(peer != nullptr);
  auto* indicator = h.Control<QLabel>(CKestrelviewDlg::kIdIndicator);

  peer->write("$BibCurrent:30;$ClearList;");
  peer->flush();
  QTRY_VERIFY(indicator->isVisible());
  QCOMPARE(h.State().Last, &*std::next(h.State().Players.begin(), 2));
  QVERIFY(!QFile::exists(results.filePath("Last.csv")));
  QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 3000);
  // Checked without waiting: the file must exist by the time the indicator is hidden.
  QVERIFY(QFile::exists(results.filePath("Last.csv")));
}
