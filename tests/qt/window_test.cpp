// The main window with its controller, prompts answered by the test: start-
// up, the list, the dialogs it opens, watching a loopback scoring server.
#include <sys/inotify.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "qt/qt_support.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/ip_address_edit.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/live_data_dlg.h"
#include "ui/qt/player_info.h"
#include "ui/qt/prompts.h"
#include "ui/qt/tcp_settings_dlg.h"

using kv::MessageIcon;
using kv::PlayerRecord;
using kv::qt::CKestrelviewDlg;
using kv::qt::MessageRequest;
using kv::test::Player;

namespace {

// Gives the texts of one row in column order: #, Rank, BIP, Name, Country, Score. They come from
// the window and not from the view, so a row can be checked while it is scrolled out of sight.
QStringList Row(const CKestrelviewDlg& window, int row) {
  QStringList cells;
  for (int c = 0; c < 6; ++c) cells << QString::fromStdU16String(window.StandingsCellText(row, c));
  return cells;
}

// Counts the finished writes of one file in a folder: a file for the titler
// arrives by a rename over it, or by a direct write.
class FileWrites {
 public:
  // The watch begins here, so only writes after construction are counted. A rename is reported
  // under the new name and a direct write when the file is closed. A temporary file closed under
  // another name does not match, so replacing the file by a rename counts once.
  FileWrites(const QString& folder, QString name) : name_(std::move(name)) {
    // Non-blocking, so that Count can read until nothing is left and return instead of waiting for
    // the next event.
    fd_ = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~FileWrites() { ::close(fd_); }
  // Takes in all events waiting now and returns the total since construction, not the number since
  // the last call.
  int Count() {
    // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      // One read can bring several events of different lengths. Each is a fixed header followed by
      // len bytes of name with its padding, so a 16-byte header with a 16-byte name field moves
      // the position on by 32.
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events without a name have len 0, and their name field must not be read.
        if (event->len > 0 && QString::fromUtf8(event->name) == name_) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  QString name_;
  int fd_ = -1;
  int count_ = 0;
};

// Threads of this process: a receive thread that has ended is gone from
// the list, so nothing can come from it any more.
int ThreadCount() { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

// The accepted end of the next connection; the event loop may have taken it
// in already.
QTcpSocket* NextPeer(QTcpServer& server) {
  // The pending check has to come first: waitForNewConnection waits for a further connection, so
  // one already taken in would be missed and the call would time out after 5 seconds with null.
  if (!server.hasPendingConnections() && !server.waitForNewConnection(5000)) return nullptr;
  // The socket is a child of the server and is deleted with it, so callers use it only while the
  // server lives and need not delete it.
  return server.nextPendingConnection();
}

// Owns the window and the services it is given by pointer. Each test builds its own, so no
// competitors, settings or messages carry over from one test to the next.
struct Harness {
  kv::qt::MessageBoxes messages;
  kv::qt::FileDialogs files;
  kv::test::RecordingCue cue;
  kv::NullTraceSink trace;
  kv::test::StrayDialogCloser strayDialogs;
  // Declared last and therefore destroyed first, while the message boxes, file dialogs, cue and
  // trace it points to still exist. Keep it below them.
  std::unique_ptr<CKestrelviewDlg> window;

  explicit Harness(const QString& raceList = kv::test::SampleFile("race.csv")) {
    window = std::make_unique<CKestrelviewDlg>(CKestrelviewDlg::Services{&messages, &files, &cue, &trace},
                                               raceList.toStdU16String());
  }
  kv::CompetitionState& State() { return window->State(); }
  template <class T>
  T* Control(int id) {
    return window->Control<T>(id);
  }
  QTableView* List() { return Control<QTableView>(CKestrelviewDlg::kIdStandings); }
  QString Text(int id) { return Control<QLabel>(id)->text(); }
  // Works for push buttons and check boxes alike; on a check box each click turns the tick over,
  // so a second click clears it.
  void Click(int id) { Control<QAbstractButton>(id)->click(); }

  // Shown and initialised, with two competitors in each race of the sample
  // race list and results in both runs.
  bool Start() {
    // InitDialog comes before show, and the exposure wait comes before the rows, so that tests
    // which scroll, paint or hit a row work on a window that is really on screen.
    if (!window->InitDialog()) return false;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return false;
    // Tests reach these competitors by index, so their order matters: 0 Tomas, 1 Anna, 2 Jakub, 3
    // Eva. The two races alternate on purpose, which makes a list row differ from the index: Jakub
    // is index 2 but row 1 of race 1.
    auto& players = State().Players;
    // Result takes the run counted from 0, the rank and the points in tenths: Result(0, 2, 1205)
    // shows as rank 2 and 120.5 in the first run.
    players.push_back(Player().Race(1).Pos(1).Bib(31).Name(u"Tomas Lindqvist").TcpName(u"Tomas Lindqvist")
                          .Region(u"SWE").Result(0, 2, 1205).Result(1, 1, 2510));
    players.push_back(Player().Race(2).Pos(1).Bib(11).Name(u"Anna Berg").TcpName(u"Anna Berg").Region(u"NOR")
                          .Result(0, 1, 1180).Result(1, 2, 2301));
    players.push_back(Player().Race(1).Pos(2).Bib(30).Name(u"Jakub Wierzba").TcpName(u"Jakub Wierzba")
                          .Region(u"POL").Result(0, 1, 1250).Result(1, 3, 2405));
    // No results for this one, so that the list also has a row with rank 0 and score 0.0.
    players.push_back(Player().Race(2).Pos(2).Bib(12).Name(u"Eva Novak").TcpName(u"Eva Novak").Region(u"CZE"));
    // Adding competitors does not change the list by itself; it is filled again only by this call.
    window->Controller().RefreshStandings();
    return true;
  }

  // The events a double-click brings, straight to the list: press, release,
  // double-click, release.
  void DoubleClickRow(int row) {
    // An item view gets its mouse events through its viewport, and visualRect gives viewport
    // coordinates, so both the target and the position refer to it. The row must be scrolled into
    // view, or the point lies outside.
    QWidget* viewport = List()->viewport();
    const QPointF at = List()->visualRect(List()->model()->index(row, 3)).center();
    const QPointF global = viewport->mapToGlobal(at);
    const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                     QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (const QEvent::Type type : sequence) {
      // The held buttons describe the state after the event: the left button is down after a press
      // or double-click and up again after a release.
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      // sendEvent delivers at once, and callers read the outcome directly after this method. A
      // dialog opened by the double-click therefore needs its handler set before the call.
      QApplication::sendEvent(viewport, &event);
    }
  }

  // Ticks "Watch" against server; returns the server's end of the link.
  QTcpSocket* Watch(QTcpServer& server) {
    // The address is held as one number with its first part in the highest byte: 0x7F000001 is
    // 127.0.0.1.
    State().ServerIp = 0x7F000001;
    State().ServerPort = server.serverPort();
    // Must be queued before the click, because ticking the box brings up the message.
    messages.Preanswer();  // "Start TCP Watching"
    Click(CKestrelviewDlg::kIdWatch);
    return NextPeer(server);
  }
};

}  // namespace

// Qt Test runs each private slot as one test. Tests that use a server or a temporary folder
// declare it before the Harness, so the window is destroyed first, while the server and the folder
// are still there.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTheRaceList() {
    Harness h;
    // Only initialised, not started: no competitors are added and the window stays hidden, so the
    // checks see the state before any data has come.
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
    // Summed while the list is empty and hidden, and compared again further down when it is shown
    // and full.
    int total = 0;
    for (int c = 0; c < headings.size(); ++c) {
      QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
      total += list->columnWidth(c);
    }
    // The columns share the list's client width, the name taking the rest.
    QCOMPARE(total, h.window->StandingsClientWidth());
    // Integer division drops the remainder: a client width of 510 gives 20.
    QCOMPARE(list->columnWidth(0), h.window->StandingsClientWidth() / 25);
    // Shown with more rows than fit, the columns fill the client area exactly.
    for (int i = 0; i < 40; ++i) {
      // Forty rows are there to bring up the vertical scroll bar, which takes its width from the
      // viewport.
      h.State().Players.push_back(
          Player().Race(1).Pos(i).Bib(100 + i).Name(u"Some Name").TcpName(u"Some Name").Region(u"SUI"));
    }
    h.window->Controller().RefreshStandings();
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    // Deliberately the old sum: it equals the viewport beside the scroll bar only if that room was
    // left free from the start. A wider sum would bring up the horizontal scroll bar checked next.
    QCOMPARE(total, list->viewport()->width());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    QVERIFY(!list->horizontalHeader()->sectionsClickable());
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(list->showGrid());
  }

  void withoutRaceListTellsAndEnds() {
    QTemporaryDir dir;
    // A path in a folder just created, so there is surely no race list to read.
    Harness h(dir.filePath("race.csv"));
    // The message comes up inside DoModal, so its answer has to be waiting before that call.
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

  void onlyExitEndsTheWindow() {
    // DoModal does not return before the window ends, so everything the operator does is put into
    // a handler set beforehand.
    Harness h;
    bool stillOpen = false;
    kv::test::WhenModal<CKestrelviewDlg>([&](CKestrelviewDlg* window) {
      QTest::keyClick(window, Qt::Key_Return);
      QTest::keyClick(window, Qt::Key_Escape);
      // Closing asks the window at once; nothing to wait for.
      window->close();
      // Taken after the three attempts and before Exit. The flag starts false, so it also shows
      // that the handler ran at all.
      stillOpen = window->isVisible();
      window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
    });
    QCOMPARE(h.window->DoModal(), int(QDialog::Accepted));
    QVERIFY(stillOpen);
    QVERIFY(!h.window->isVisible());
  }

  void raceAndRun2RefillTheList() {
    Harness h;
    QVERIFY(h.Start());
    auto* races = h.Control<QComboBox>(CKestrelviewDlg::kIdRace);
    // Index 1 is race 2. Both of its competitors appear in the order they were added, with the
    // results of the first run.
    races->setCurrentIndex(1);
    QCOMPARE(h.List()->model()->rowCount(), 2);
    QCOMPARE(Row(*h.window, 0), QStringList({"1", "1", "11", "Anna Berg", "NOR", "118.0"}));
    QCOMPARE(Row(*h.window, 1), QStringList({"2", "0", "12", "Eva Novak", "CZE", "0.0"}));

    races->setCurrentIndex(0);
    QCOMPARE(Row(*h.window, 0), QStringList({"1", "2", "31", "Tomas Lindqvist", "SWE", "120.5"}));
    QCOMPARE(Row(*h.window, 1), QStringList({"2", "1", "30", "Jakub Wierzba", "POL", "125.0"}));

    // Ticking Run2 switches Rank and Score to the second run of the same race. The score is that
    // run's points alone: 2510 shows as 251.0 and is not added to the 120.5 of the first run.
    h.Click(CKestrelviewDlg::kIdRun2);
    QCOMPARE(h.List()->model()->rowCount(), 2);
    QCOMPARE(Row(*h.window, 0), QStringList({"1", "1", "31", "Tomas Lindqvist", "SWE", "251.0"}));
    QCOMPARE(Row(*h.window, 1), QStringList({"2", "3", "30", "Jakub Wierzba", "POL", "240.5"}));
    QVERIFY(!h.List()->selectionModel()->hasSelection());
  }

  // A refresh from the feed while the operator has scrolled down: the rows
  // change under the same scroll position, nothing gets selected, and a
  // double-click still opens the competitor of the row it hits.
  void refreshKeepsTheScrollPositionAndTheDoubleClick() {
    Harness h;
    QVERIFY(h.Start());
    for (int i = 0; i < 60; ++i) {
      // These follow the two race 1 competitors from Start, so the competitor made with i stands
      // in row 2 + i.
      h.State().Players.push_back(
          Player().Race(1).Pos(3 + i).Bib(200 + i).Name(u"Some Name").TcpName(u"Some Name").Region(u"SUI"));
    }
    h.window->Controller().RefreshStandings();
    QScrollBar* scroll = h.List()->verticalScrollBar();
    // With a smaller maximum the scroll bar would cut the 20 set below, and the later comparisons
    // would test nothing.
    QVERIFY(scroll->maximum() > 20);
    scroll->setValue(20);
    // Gives the refresh a selection to clear; without it the check for no selection could not
    // fail.
    h.List()->selectRow(21);

    // Index 26 is past the four competitors from Start, so it was made with i = 22: position 25,
    // bib 222, and row 24 of the list.
    std::next(h.State().Players.begin(), 26)->Rank[0] = 7;
    h.State().StandingsChanged = true;
    // The test does not refresh the list itself here. The wait runs the event loop until the
    // window has seen the flag, refreshed and cleared it.
    QTRY_VERIFY(!h.State().StandingsChanged);
    QCOMPARE(scroll->value(), 20);
    QVERIFY(!h.List()->selectionModel()->hasSelection());
    QCOMPARE(Row(*h.window, 24), QStringList({"25", "7", "222", "Some Name", "SUI", "0.0"}));

    int shownBib = 0;
    kv::test::WhenModal<kv::qt::CPlayerInfo>([&](kv::qt::CPlayerInfo* dialog) {
      shownBib = dialog->Box(1015)->text().toInt();
      dialog->CancelButton()->click();
    });
    // Row 24 is hit in the scrolled list, so bib 222 shows that the row under the mouse is matched
    // to the right competitor after the refresh.
    h.DoubleClickRow(24);
    QCOMPARE(shownBib, 222);
    QCOMPARE(scroll->value(), 20);
  }

  void playerInfoCancelOkAndSelectAsCurrent() {
    QTemporaryDir results;
    Harness h;
    QVERIFY(h.Start());
    // Current.csv is written beside this file, so the path keeps the output in the temporary
    // folder, where it is looked for below.
    h.State().ResultPath = results.filePath("Result.csv").toStdU16String();
    h.Control<QComboBox>(CKestrelviewDlg::kIdRace)->setCurrentIndex(0);
    // Both references are used until the end of the test, so nothing in between may import or load
    // competitors, which would replace the records.
    PlayerRecord& jakub = *std::next(h.State().Players.begin(), 2);
    PlayerRecord& tomas = h.State().Players.front();
    // Changed behind the list's back: it shows only after a refresh.
    tomas.Points[0] = 1215;

    kv::test::WhenModal<kv::qt::CPlayerInfo>([](kv::qt::CPlayerInfo* dialog) {
      QCOMPARE(dialog->Box(1015)->text(), QString("30"));
      dialog->Box(1016)->setText("Edited Away");
      dialog->CancelButton()->click();
    });
    h.DoubleClickRow(1);
    QCOMPARE(jakub.Name, std::u16string(u"Jakub Wierzba"));
    // Still the old score although the record already says 1215: Cancel neither stores the edited
    // name nor refreshes the list.
    QCOMPARE(QString::fromStdU16String(h.window->StandingsCellText(0, 5)), QString("120.5"));

    kv::test::WhenModal<kv::qt::CPlayerInfo>([](kv::qt::CPlayerInfo* dialog) {
      // The box takes points in tenths, so 1275 becomes 127.5 in the list.
      dialog->Box(1037)->setText("1275");
      dialog->OkButton()->click();
    });
    h.DoubleClickRow(1);
    QCOMPARE(jakub.Points[0], 1275);
    QCOMPARE(Row(*h.window, 1).last(), QString("127.5"));
    // The other row now shows 1215 as 121.5, which proves that OK refreshed the whole list and not
    // just the edited row.
    QCOMPARE(QString::fromStdU16String(h.window->StandingsCellText(0, 5)), QString("121.5"));
    // OK stores the edits but does not make the competitor the current one.
    QVERIFY(h.State().Current == nullptr);

    kv::test::WhenModal<kv::qt::CPlayerInfo>([](kv::qt::CPlayerInfo* dialog) {
      // This button also stores what was typed: the 91.5 entered here appears in the line and in
      // the file below.
      dialog->Box(1021)->setText("91.5");
      dialog->SelectAsCurrentButton()->click();
    });
    h.DoubleClickRow(1);
    QCOMPARE(h.State().Current, &jakub);
    QCOMPARE(h.State().Last, &jakub);
    // Each pair is first run/second run, and a value that is not set stays empty. The score comes
    // from 1275 and 2405 tenths.
    const QString line = "BIP:30  Speed=91.5/  Distance=/  Score=127.5/240.5";
    // The line changes a little later, from the event loop. The file is checked right after it
    // without a wait of its own, so it has to be written by the time the line shows.
    QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdCurrentPlayer), line);
    const QString current = results.filePath("Current.csv");
    QVERIFY(QFile::exists(current));
    QFile file(current);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // The file is UTF-16 with its low byte first, marked by the two bytes FF FE. These are
    // skipped, and the remaining byte count is halved to get the number of characters.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    QVERIFY2(text.contains("Jakub Wierzba") && text.contains("91.5"), qPrintable(text));
  }

  void tcpSettingsRoundTrip() {
    Harness h;
    QVERIFY(h.Start());
    kv::test::WhenModal<kv::qt::CTCPSettingsDlg>([](kv::qt::CTCPSettingsDlg* dialog) {
      QCOMPARE(dialog->AddressEdit()->Address(), uint32_t{0x7F000001});
      QCOMPARE(dialog->PortEdit()->text(), QString("25000"));
      dialog->AddressEdit()->Field(0)->setText("10");
      dialog->AddressEdit()->Field(1)->setText("0");
      dialog->AddressEdit()->Field(2)->setText("0");
      // An empty address field and an empty port both count as 0, so 10.0.0 with a blank last
      // field gives 0x0A000000.
      dialog->AddressEdit()->Field(3)->clear();
      dialog->PortEdit()->clear();
      dialog->OkButton()->click();
    });
    h.Click(CKestrelviewDlg::kIdTcpSettings);
    QCOMPARE(h.State().ServerIp, uint32_t{0x0A000000});
    QCOMPARE(h.State().ServerPort, int32_t{0});
    // Changing the address and port must neither start watching nor show a message.
    QVERIFY(!h.State().Watching);
    QVERIFY(h.messages.History().isEmpty());

    kv::test::WhenModal<kv::qt::CTCPSettingsDlg>([](kv::qt::CTCPSettingsDlg* dialog) {
      // The field left blank comes back as 0, because the dialog is filled from the stored address
      // and not from what was typed.
      QCOMPARE(dialog->AddressEdit()->Field(3)->text(), QString("0"));
      dialog->PortEdit()->setText("4242");
      dialog->CancelButton()->click();
    });
    h.Click(CKestrelviewDlg::kIdTcpSettings);
    // Cancel drops the 4242, and the port from the first visit stays.
    QCOMPARE(h.State().ServerPort, int32_t{0});
  }

  void watchParsesWhileTheStartBoxIsOpen() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Harness h;
    QVERIFY(h.Start());
    // Only the port is set; the address keeps its default, 127.0.0.1.
    h.State().ServerPort = server.serverPort();

    // The text before the first $ has to be skipped by the parser, yet it counts towards the data
    // size shown in the status line, as do the line end characters.
    const QByteArray data = "junk before$BibCurrent:30;$NameCurrent:WIERZBA Jakub;\r\n";
    bool parsedUnderTheBox = false;
    // The real box this time: its own event loop must carry the data.
    kv::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
      QCOMPARE(box->text(), QString("Start TCP Watching"));
      QCOMPARE(box->windowTitle(), QString("Kestrelview"));
      QCOMPARE(box->icon(), QMessageBox::NoIcon);
      // The link has to come up while the box is still open, so the server's end is fetched inside
      // the handler.
      QTcpSocket* peer = NextPeer(server);
      QVERIFY(peer != nullptr);
      peer->write(data);
      peer->flush();
      QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP data size = %1").arg(data.size()));
      // Bib 30 picks Jakub, and the name record then replaces the TcpName set by Start. The result
      // is kept in a flag, because it has to hold before the box is accepted.
      parsedUnderTheBox = h.State().Current != nullptr && h.State().Current->TcpName == u"WIERZBA Jakub";
      box->accept();
    });
    h.Click(CKestrelviewDlg::kIdWatch);
    QVERIFY(parsedUnderTheBox);
    QVERIFY(h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
    QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdCurrentPlayer), QString("BIP:30  Speed=/  Distance=/  Score=125.0/240.5"));

    // Clearing "Watch" stops at once, with no box.
    h.Click(CKestrelviewDlg::kIdWatch);
    QVERIFY(!h.State().Watching);
    QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP not connected"));
    // The only message is the one from the start; stopping by hand adds none.
    QCOMPARE(h.messages.History().size(), 1);
  }

  void closingServerStopsWatching() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Harness h;
    QVERIFY(h.Start());
    // Counted before watching starts, to be compared once the receive thread should be gone.
    const int threads = ThreadCount();
    QTcpSocket* peer = h.Watch(server);
    QVERIFY(peer != nullptr);
    QVERIFY(h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
    QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP data size = 0"));

    // Queued before the server hangs up, because the message comes from the event loop during the
    // wait below.
    h.messages.Preanswer();  // "TCP server stopped !!!"
    peer->disconnectFromHost();
    QTRY_VERIFY(!h.Control<QCheckBox>(CKestrelviewDlg::kIdWatch)->isChecked());
    // The start message and the stop message.
    QCOMPARE(h.messages.History().size(), 2);
    const MessageRequest& stopped = h.messages.History().last();
    QCOMPARE(stopped.text, QString("TCP server stopped !!!"));
    QCOMPARE(stopped.caption, QString("Kestrelview"));
    QCOMPARE(stopped.icon, MessageIcon::Warning);
    QVERIFY(!h.State().Watching);
    QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdStatus), QString("TCP not connected"));
    // Once the receive thread has ended, whatever it sent has arrived.
    QTRY_COMPARE(ThreadCount(), threads);
    // Delivers what the ended thread may have left in the queue, so a second stop message would be
    // in the history before the last count.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(h.messages.History().size(), 2);
  }

  void burstOfRecordsGivesOneWriteAndOneLineUpdate() {
    QTemporaryDir results;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Harness h;
    QVERIFY(h.Start());
    // The test ticks the status loop itself, after the whole burst is in.
    h.window->StopWindowTimer(kv::kStatusTimer);
    const auto tick = [&h] { h.window->Controller().OnTimer(kv::kStatusTimer); };
    h.State().ResultPath = results.filePath("Result.csv").toStdU16String();
    QTcpSocket* peer = h.Watch(server);
    QVERIFY(peer != nullptr);
    // Clears whatever starting to watch left to be shown, so that it is not counted with the
    // burst. The two counters below are therefore set up only after this tick.
    tick();

    FileWrites writes(results.path(), "Current.csv");
    QSignalSpy lineUpdates(h.window.get(), &CKestrelviewDlg::currentPlayerTextSet);
    // However many records come between two ticks: one write, one update.
    QByteArray burst = "$BibCurrent:31;";
    // Forty wind values from -1.0 to -1.39; the last one has to win, which is checked at the end.
    for (int i = 0; i < 40; ++i) burst += QByteArray("$R1WindPointCurrent:-1.") + QByteArray::number(i) + ";";
    // The judges A to E fill Referee[0][0] to Referee[0][4].
    for (const char judge : QByteArray("ABCDE")) burst += QByteArray("$R1") + judge + "Current:18.5;";
    peer->write(burst);
    peer->flush();
    // The record for judge E is the last of the burst, so its mark shows that everything before it
    // has been parsed too.
    QTRY_COMPARE(h.State().Players.front().Referee[0][4], std::u16string(u"18.5"));
    // Parsing alone leaves the line untouched; only a tick updates it.
    QCOMPARE(lineUpdates.size(), 0);
    // The first tick has something to do. The other two show that nothing is written or updated
    // again without new data.
    for (int i = 0; i < 3; ++i) tick();
    QCOMPARE(lineUpdates.size(), 1);
    QCOMPARE(writes.Count(), 1);
    QCOMPARE(lineUpdates.first().first().toString(), QString("BIP:31  Speed=/  Distance=/  Score=120.5/251.0"));
    QCOMPARE(h.State().Players.front().Wind[0], std::u16string(u"-1.39"));
    // Neither speed nor distance was in the burst, so no hot key is posted.
    QVERIFY(h.cue.posts.empty());
  }

  void endOfJumpShowsTheIndicatorAndWritesLast() {
    QTemporaryDir results;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Harness h;
    QVERIFY(h.Start());
    h.State().ResultPath = results.filePath("Result.csv").toStdU16String();
    QTcpSocket* peer = h.Watch(server);
    QVERIFY(peer != nullptr);
    auto* indicator = h.Control<QLabel>(CKestrelviewDlg::kIdIndicator);

    // Makes Jakub current and then ends the jump, which also makes him the last competitor.
    peer->write("$BibCurrent:30;$ClearList;");
    peer->flush();
    QTRY_VERIFY(indicator->isVisible());
    QCOMPARE(h.State().Last, &*std::next(h.State().Players.begin(), 2));
    // Last.csv comes after a delay, so it must not exist yet. Put no wait between the indicator
    // check and this line, or the file may already be there.
    QVERIFY(!QFile::exists(results.filePath("Last.csv")));
    // The indicator goes out by itself, and Last.csv has to be written by then.
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 3000);
    QVERIFY(QFile::exists(results.filePath("Last.csv")));
  }

  void jumpTimersArePrecise() {
    // The repeat cues and the Last file are timed for the titling program:
    // a coarse timer may be 5 % off.
    QTemporaryDir results;
    Harness h;
    QVERIFY(h.Start());
    h.State().ResultPath = results.filePath("Result.csv").toStdU16String();
    const QByteArray jump = "$BibCurrent:30;$R1SpeedCurrent:92.5;$R1DistanceCurrent:131.5;$ClearList;";
    // Fed straight to the parser, without a server or the event loop, so the cues and timers can
    // be checked as soon as the call returns.
    h.window->Controller().Parser().Feed(reinterpret_cast<const unsigned char*>(jump.constData()),
                                         static_cast<size_t>(jump.size()));
    // Exactly the two first cues, in this order. The repeats depend on timers, which cannot fire
    // here because no event loop runs in between.
    QCOMPARE(h.cue.posts, (std::vector<uint32_t>{kv::kHotKeyF10, kv::kHotKeyF11}));
    const std::pair<int, int> started[] = {
        {kv::kSpeedRepeatTimer, 3000}, {kv::kDistanceRepeatTimer, 3000}, {kv::kLastTimer, 500}};
    for (const auto& [id, period] : started) {
      const QTimer* timer = h.window->WindowTimer(id);
      QVERIFY2(timer != nullptr && timer->isActive(), qPrintable(QString("timer %1").arg(id)));
      QCOMPARE(timer->interval(), period);
      // With a coarse timer the 3000 ms could be off by 150 ms and the 500 ms by 25 ms.
      QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    }
  }

  void importsTheSampleStartList() {
    Harness h;
    QVERIFY(h.window->InitDialog());
    h.files.Preanswer(kv::test::SampleFile("players.csv"));
    h.Click(CKestrelviewDlg::kIdImport);
    // On failure this prints the first message shown; value(0) gives an empty entry when there is
    // none, so the text can be built either way.
    QVERIFY2(h.messages.History().isEmpty(), qPrintable(h.messages.History().value(0).text));
    QCOMPARE(h.files.History().size(), 1);
    // Pairs of description and pattern, each closed by a bar.
    QCOMPARE(h.files.History().first().Filter, std::u16string(u"CSV files (*.csv)|*.csv|"));
    QVERIFY(h.List()->model()->rowCount() > 0);
    // The first five columns only; the score is left out of the comparison.
    QCOMPARE(Row(*h.window, 0).mid(0, 5), QStringList({"1", "0", "31", "Tomas Lindqvist", "SWE"}));
    QCOMPARE(h.State().PlayersCsvPath, kv::test::SampleFile("players.csv").toStdU16String());
  }

  // The list reads its texts from the competitors when it paints: each
  // import or load replaces them, and the painted list must follow at once
  // (under ASan a paint from a freed competitor fails here).
  void replacingTheListRepaintsFromTheNewCompetitors() {
    QTemporaryDir dir;
    Harness h;
    QVERIFY(h.Start());
    const QString project = dir.filePath("cup.KestrelProj");
    // The project is saved with the four competitors from Start, so loading it later has a known
    // result that differs from the imported list.
    h.files.Preanswer(project);
    h.Click(CKestrelviewDlg::kIdSaveProject);
    QVERIFY(QFile::exists(project));

    h.files.Preanswer(kv::test::SampleFile("players.csv"));
    h.Click(CKestrelviewDlg::kIdImport);
    // grab() paints the list at once, so the texts are read from the new competitors here and not
    // at some later paint event.
    h.List()->grab();
    // Rank 0 instead of the 2 given by Start shows that the row comes from the import.
    QCOMPARE(Row(*h.window, 0).mid(0, 5), QStringList({"1", "0", "31", "Tomas Lindqvist", "SWE"}));
    const int imported = h.List()->model()->rowCount();
    QVERIFY(imported > 2);
    // Scrolled to the end, so the rows painted last are ones the shorter list no longer has after
    // loading.
    h.List()->verticalScrollBar()->setValue(h.List()->verticalScrollBar()->maximum());
    h.List()->grab();

    h.files.Preanswer(project);
    h.Click(CKestrelviewDlg::kIdLoadProject);
    QVERIFY2(h.messages.History().isEmpty(), qPrintable(h.messages.History().value(0).text));
    h.List()->grab();
    QCOMPARE(h.List()->model()->rowCount(), 2);
    QCOMPARE(Row(*h.window, 1), QStringList({"2", "1", "30", "Jakub Wierzba", "POL", "125.0"}));
    // Column 3 is the name, read this time through the model, from which the view also takes its
    // texts.
    const QModelIndex last = h.List()->model()->index(1, 3);
    QCOMPARE(h.List()->model()->data(last).toString(), QString("Jakub Wierzba"));
  }

  void aboutFromTheContextMenu() {
    Harness h;
    QVERIFY(h.Start());
    QString version;
    // The handlers are nested in the order things open: the one for the menu is set before the
    // event is sent, the one for the dialog before the action is triggered.
    kv::test::WhenPopupMenu([&](QMenu* menu) {
      QCOMPARE(menu->actions().size(), 2);
      QCOMPARE(menu->actions().first()->text(), QString("&About Kestrelview..."));
      kv::test::WhenModal<kv::qt::CAboutDlg>([&](kv::qt::CAboutDlg* about) {
        QCOMPARE(about->windowTitle(), QString("About Kestrelview"));
        for (const QLabel* label : about->findChildren<QLabel*>()) {
          // Labels without text are passed over, and the last one with text is kept for the
          // comparison after the dialog has closed.
          if (!label->text().isEmpty()) version = label->text();
        }
        about->findChild<QPushButton*>()->click();
      });
      menu->actions().first()->trigger();
      // trigger() runs the action but does not close the menu, so that is done here.
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), h.window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(h.window.get(), &event);
    QTRY_COMPARE(version, QString("Kestrelview, Version 1.0"));
  }

  // Live Data... beside About: the dialog switches the server on for this
  // computer, and shows where it serves when opened again.
  void liveDataFromTheContextMenu() {
    Harness h;
    QVERIFY(h.Start());
    QTcpServer probe;  // a free port, let go again
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Stops listening so that the window's server can take the same port.
    probe.close();
    // Opens the dialog from the context menu and hands it to answer. The test calls it twice: once
    // to switch the server on, once to read the status.
    auto openDialog = [&](std::function<void(kv::qt::CLiveDataDlg*)> answer) {
      kv::test::WhenPopupMenu([&](QMenu* menu) {
        QCOMPARE(menu->actions().at(1)->text(), QString("&Live Data..."));
        kv::test::WhenModal<kv::qt::CLiveDataDlg>(answer);
        menu->actions().at(1)->trigger();
        menu->close();
      });
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), h.window->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(h.window.get(), &event);
    };
    bool answered = false;
    openDialog([&](kv::qt::CLiveDataDlg* dialog) {
      QCOMPARE(dialog->windowTitle(), QString("Live Data"));
      QCOMPARE(dialog->PortEdit()->text(), QString("0"));
      QVERIFY(!dialog->AllowOthersCheck()->isChecked());
      QCOMPARE(dialog->StatusLabel()->text(), QString("Off"));
      // The port typed here must end up in the state and start the server, both checked after OK.
      dialog->PortEdit()->setText(QString::number(port));
      dialog->OkButton()->click();
      answered = true;
    });
    QTRY_VERIFY(answered);
    QCOMPARE(h.State().LiveDataPort, int32_t{port});
    QVERIFY(h.window->Controller().Live().Running());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /api/last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    // The reply may come in parts, so each try appends the new bytes until the JSON body null has
    // arrived.
    QTRY_VERIFY((reply += client.readAll()).endsWith("null"));
    QVERIFY(reply.startsWith("HTTP/1.1 200 OK"));

    QString status;
    openDialog([&](kv::qt::CLiveDataDlg* dialog) {
      status = dialog->StatusLabel()->text();
      // Rejected without changes, so the status read just before is that of the server still
      // running.
      dialog->reject();
    });
    QTRY_COMPARE(status, QString("Serving at http://127.0.0.1:%1/").arg(port));
    QVERIFY(h.messages.History().isEmpty());
  }
};

// Makes the main function that runs the slots above. The class stands in a .cpp file, so the code
// moc generates for it is included after it.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
