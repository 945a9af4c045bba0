#pragma once
// The rig of the main-window tests: the window with its controller and
// every prompt answered by the test, competitors in both races of the
// sample race list, and the server's end of a loopback link.
#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <utility>

#include "qt/qt_support.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

namespace kv::test {

using qt::CKestrelviewDlg;

inline QStringList Row(const CKestrelviewDlg& window, int row) {
  QStringList cells;
  for (int c = 0; c < 6; ++c) cells << QString::fromStdU16String(window.StandingsCellText(row, c));
  return cells;
}

// Counts the finished writes of one file in a folder: a file for the titler
// arrives by a rename over it, or by a direct write.
class FileWrites {
 public:
  FileWrites(const QString& folder, QString name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~FileWrites() { ::close(fd_); }
  int Count() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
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
inline int ThreadCount() { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

// The accepted end of the next connection; the event loop may have taken it
// in already.
inline QTcpSocket* NextPeer(QTcpServer& server) {
  if (!server.hasPendingConnections() && !server.waitForNewConnection(5000)) return nullptr;
  return server.nextPendingConnection();
}

struct Harness {
  kv::qt::MessageBoxes messages;
  kv::qt::FileDialogs files;
  kv::test::RecordingCue cue;
  kv::NullTraceSink trace;
  kv::test::StrayDialogCloser strayDialogs;
  std::unique_ptr<CKestrelviewDlg> window;

  explicit Harness(const QString& raceList = kv::test::SampleFile("race.csv")) {
    window = std::make_unique<CKestrelviewDlg>(CKestrelviewDlg::Services{&messages, &files, &cue, &trace},
                                               raceList.toStdU16String());
  }
  kv::CompetitionState& State() { return window->State(); }
  kv::Settings& Settings() { return window->Settings(); }
  template <class T>
  T* Control(int id) {
    return window->Control<T>(id);
  }
  QTableView* List() { return Control<QTableView>(CKestrelviewDlg::kIdStandings); }
  QString Text(int id) { return Control<QLabel>(id)->text(); }
  void Click(int id) { Control<QAbstractButton>(id)->click(); }

  // Shown and initialised, with two competitors in each race of the sample
  // race list and results in both runs.
  bool Start() {
    if (!window->InitDialog()) return false;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return false;
    auto& players = State().Players;
    players.push_back(Player().Race(1).Pos(1).Bib(31).Name(u"Tomas Lindqvist").TcpName(u"Tomas Lindqvist")
                          .Region(u"SWE").Result(0, 2, 1205).Result(1, 1, 2510));
    players.push_back(Player().Race(2).Pos(1).Bib(11).Name(u"Anna Berg").TcpName(u"Anna Berg").Region(u"NOR")
                          .Result(0, 1, 1180).Result(1, 2, 2301));
    players.push_back(Player().Race(1).Pos(2).Bib(30).Name(u"Jakub Wierzba").TcpName(u"Jakub Wierzba")
                          .Region(u"POL").Result(0, 1, 1250).Result(1, 3, 2405));
    players.push_back(Player().Race(2).Pos(2).Bib(12).Name(u"Eva Novak").TcpName(u"Eva Novak").Region(u"CZE"));
    window->Controller().RefreshStandings();
    return true;
  }

  // The events a double-click brings, straight to the list: press, release,
  // double-click, release.
  void DoubleClickRow(int row) {
    QWidget* viewport = List()->viewport();
    const QPointF at = List()->visualRect(List()->model()->index(row, 3)).center();
    const QPointF global = viewport->mapToGlobal(at);
    const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                     QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (const QEvent::Type type : sequence) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }

  // Ticks "Watch" against server; returns the server's end of the link.
  QTcpSocket* Watch(QTcpServer& server) {
    Settings().ServerIp = 0x7F000001;
    Settings().ServerPort = server.serverPort();
    messages.Preanswer();  // "Start TCP Watching"
    Click(CKestrelviewDlg::kIdWatch);
    return NextPeer(server);
  }
};

}  // namespace kv::test

// All the window tests in one Qt Test object, so that they stay one
// executable (Qt Test runs one object per main): each group is defined in
// the file named above it, and window_main.cpp runs them.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // window_startup_test.cpp
  void startUpListsTheRacesAndSetsUpSixColumnsThatFitBesideTheScrollBar();
  void withoutRaceListTellsAndEnds();
  void onlyExitEndsTheModalWindow();

  // window_list_test.cpp
  void raceAndRun2RefillTheList();
  void refreshKeepsTheScrollPositionAndTheDoubleClick();
  void replacingTheListRepaintsFromTheNewCompetitors();

  // window_dialogs_test.cpp
  void aboutFromTheContextMenu();
  void playerInfoCancelOkAndSelectAsCurrent();
  void tcpSettingsShowsAddressAndPortAndOkHandsThemBack();

  // window_files_test.cpp
  void importsTheSampleStartList();

  // window_feed_test.cpp
  void watchParsesWhileTheStartBoxIsOpen();
  void closingServerStopsWatching();
  void burstOfRecordsGivesOneWriteAndOneLineUpdate();
  void endOfJumpShowsTheIndicatorAndWritesLast();

  // window_timers_test.cpp
  void jumpTimersArePrecise();

  // window_live_data_test.cpp
  void liveDataFromTheMenuSwitchesTheServerAndShowsWhereItServes();

  // window_lines_test.cpp
  void linesTooLongForTheirLabelsEndInAnEllipsis();
  void journalMarkShowsWhileItHasATextInWarningColours();
  void heldFileBoxNamesTheCauseAndClosesItselfOnceTheFileIsWritten();
};
