#pragma once
// The whole chain in one rig: the simulator in a process of its own, the
// real main window with its controller, TCP client and X11 cue in this
// process, and a probe window titled like the titling program in a third
// process. Expectations come from the simulator's side file, never from the
// application's own logic.
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/titler_cue.h"
#include "platform/trace.h"
#include "qt/qt_support.h"
#include "support/side_file.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

namespace kv::chain {

using qt::CKestrelviewDlg;

// ------------------------------------------------------------ side file

using test::SideCompetition;
using test::SideFile;
using test::SideJump;
using test::SideSent;

inline QString ToQt(const std::string& text) { return QString::fromStdString(text); }
inline QList<int> ToQt(const std::vector<int>& numbers) { return QList<int>(numbers.begin(), numbers.end()); }
inline std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

// ------------------------------------------------------------ titler files

// Lines of a titler file, checked for the byte-order mark and CR LF ends.
inline QStringList TitlerLines(const QByteArray& bytes) {
  if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2 != 0) return {"<not UTF-16LE with a byte-order mark>"};
  const QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  if (!text.endsWith("\r\n")) return {"<no CR LF at the end>"};
  return text.chopped(2).split("\r\n");
}

inline QStringList ReadTitlerFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {"<cannot read " + path + ">"};
  return TitlerLines(file.readAll());
}

inline const QString kPlayerHeader =
    "Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Wind,Score1,Score2,Score,Referee1,Referee2,Referee3,Referee4,"
    "Referee5";
inline const QString kTableHeader =
    "Pos,Rank,BIP,Name,Region,Flag,Speed,Distance,Score1,Score2,Score,Referee1,Referee2,Referee3,Referee4,Referee5";

// The three scores as the simulator added them up: run 1, the run-2 jump,
// the total so far.
inline QStringList Scores(const SideCompetition& c, int bib) {
  const SideJump* first = c.Find(1, bib);
  const SideJump* second = c.Find(2, bib);
  return {ToQt(first->total), second ? ToQt(second->points) : "0.0", ToQt(second ? second->total : first->total)};
}

// Current.csv or Last.csv for bib with the values of run (0: run 1).
inline QString PlayerLine(const SideCompetition& c, int bib, int run) {
  const test::SideJumper& who = c.Jumper(bib);
  const SideJump* jump = c.Find(run + 1, bib);
  QStringList fields{QString::number(who.pos), QString::number(jump->rank), QString::number(bib), ToQt(who.name),
                     ToQt(who.region), ToQt(who.flag), ToQt(jump->speed), ToQt(jump->distance), ToQt(jump->wind)};
  fields << Scores(c, bib);
  for (const std::string& mark : jump->marks) fields << ToQt(mark);
  return fields.join(',');
}

// A result table row without its Pos column (ties may come in any order).
inline QString TableRowTail(const SideCompetition& c, int bib, int run) {
  const test::SideJumper& who = c.Jumper(bib);
  const SideJump* jump = c.Find(run + 1, bib);
  QStringList fields{QString::number(jump->rank), QString::number(bib), ToQt(who.name), ToQt(who.region),
                     ToQt(who.flag), ToQt(jump->speed), ToQt(jump->distance)};
  fields << Scores(c, bib);
  for (const std::string& mark : jump->marks) fields << ToQt(mark);
  return fields.join(',');
}

// Rows sorted by rank, then bib, so that tied ranks compare equal.
inline QStringList SortedByRank(QStringList rows) {
  std::sort(rows.begin(), rows.end(), [](const QString& a, const QString& b) {
    const QStringList fa = a.split(','), fb = b.split(',');
    return std::pair(fa[0].toInt(), fa[1].toInt()) < std::pair(fb[0].toInt(), fb[1].toInt());
  });
  return rows;
}

// Result<run + 1>.csv against the simulator's ranking, and its five pages
// against the whole table.
inline void CompareResultTables(const SideCompetition& c, const QString& folder, int run) {
  const QString name = folder + "/Result" + QString::number(run + 1);
  const QStringList lines = ReadTitlerFile(name + ".csv");
  QCOMPARE(lines.value(0), kTableHeader);
  QStringList tails;
  int lastRank = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const int comma = lines[i].indexOf(',');
    QCOMPARE(lines[i].left(comma), QString::number(i));
    tails << lines[i].mid(comma + 1);
    const int rank = tails.back().section(',', 0, 0).toInt();
    QVERIFY2(rank >= lastRank, qPrintable("rows out of rank order in " + name + ".csv"));
    lastRank = rank;
  }
  QStringList expected;
  for (const SideJump& jump : c.Jumps(run + 1)) expected << TableRowTail(c, jump.bib, run);
  QCOMPARE(SortedByRank(tails), SortedByRank(expected));
  for (int page = 1; page <= 5; ++page) {
    QStringList rows = lines.mid(1 + (page - 1) * 10, 10);
    while (rows.size() < 10) rows << QString();
    QCOMPARE(ReadTitlerFile(name + "p" + QString::number(page) + ".csv"), QStringList{kTableHeader} + rows);
  }
}

// ------------------------------------------------------------ processes

inline QString Tool(const char* name) { return QString::fromUtf8(name); }

// Starts the simulator and returns the port it listens on (0 on failure).
// Its errors go to the test's output unless the caller reads them.
inline quint16 StartSimulator(QProcess& process, const QStringList& arguments, bool readErrors = false) {
  process.setProcessChannelMode(readErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
  process.start(Tool(KV_SIMULATOR), arguments);
  if (!process.waitForStarted(5000)) return 0;
  static const QRegularExpression listening("Listening on [0-9.]+:([0-9]+)");
  QByteArray seen;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    if (process.canReadLine()) {
      const QByteArray line = process.readLine();
      seen += line;
      const auto match = listening.match(QString::fromUtf8(line));
      if (match.hasMatch()) return static_cast<quint16>(match.captured(1).toUInt());
      continue;
    }
    if (process.state() != QProcess::Running) break;
    process.waitForReadyRead(100);
  }
  qWarning("simulator did not start listening: %s", seen.constData());
  return 0;
}

// A window titled like the titling program, in a process of its own.
class TitlerProbe {
 public:
  TitlerProbe(const QString& log, const QString& currentCsv) : log_(log) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Tool(KV_TITLER_PROBE), {log, currentCsv});
    ready_ = process_.waitForStarted(5000) && process_.waitForReadyRead(5000) && process_.readLine() == "ready\n";
  }
  ~TitlerProbe() { Stop(); }
  bool Ready() const { return ready_; }

  struct Key {
    qint64 ms = 0;
    QString name;
    QByteArray current;  // Current.csv when the key arrived; empty when none
  };

  // Ends the probe and returns every key it received.
  std::vector<Key> Stop() {
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      if (!process_.waitForFinished(5000)) process_.kill();
    }
    std::vector<Key> keys;
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly)) return keys;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> f = line.split('\t');
      if (f.size() != 3) continue;
      keys.push_back({f[0].toLongLong(), QString::fromUtf8(f[1]), f[2] == "-" ? QByteArray() : QByteArray::fromHex(f[2])});
    }
    return keys;
  }

 private:
  QString log_;
  QProcess process_;
  bool ready_ = false;
};

// ------------------------------------------------------------ the application

// The real window and controller, with the platform's titler cue; only the
// prompts are answered by the test.
struct Application {
  qt::MessageBoxes messages;
  qt::FileDialogs files;
  std::unique_ptr<TitlerCue> cue = MakePlatformTitlerCue();
  NullTraceSink trace;
  std::unique_ptr<CKestrelviewDlg> window;

  Application() {
    window = std::make_unique<CKestrelviewDlg>(CKestrelviewDlg::Services{&messages, &files, cue.get(), &trace},
                                               test::SampleFile("race.csv").toStdU16String());
  }
  CompetitionState& State() { return window->State(); }
  kv::Settings& Settings() { return window->Settings(); }
  KestrelviewController& Controller() { return window->Controller(); }

  bool Start() {
    if (!window->InitDialog()) return false;
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
  }
  void Import(const QString& startList) {
    files.Preanswer(startList);
    Controller().OnImport();
  }
  void ResultFolder(const QString& folder) {
    files.Preanswer(folder + "/Result.csv");
    Controller().OnResultDir();
  }
  void Run2(bool checked) {
    window->SetRun2Checked(checked);
    Controller().OnRun2Clicked();
  }
  // Ticks "Watch". The "Start TCP Watching" box is answered at once, and
  // so is the "TCP server stopped !!!" box of a server that hangs up, noting
  // the bytes of the connection first (the stop clears the count).
  void Watch(quint16 port) {
    Settings().ServerIp = 0x7F000001;
    Settings().ServerPort = port;
    messages.Preanswer();
    messages.Preanswer([this](const qt::MessageRequest&) { bytesAtHangUp = Controller().Connection().BytesReceived(); });
    window->SetWatchCheck(true);
    Controller().OnWatchClicked();
  }
  qint64 bytesAtHangUp = 0;
  void Unwatch() {
    window->SetWatchCheck(false);
    Controller().OnWatchClicked();
  }
  int Boxes(const QString& text) const {
    int n = 0;
    for (const auto& request : messages.History()) n += request.text == text ? 1 : 0;
    return n;
  }
};

// Follows one competition as the operator would: ticks "Run2" in the pause
// before run 2 (once the bytes of run 1 are in) and waits until every byte
// has arrived. False on a time-out.
inline bool FollowCompetition(Application& app, const SideCompetition& c, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  qint64 received = 0;
  while (clock.elapsed() < timeoutMs) {
    // BytesReceived restarts at each connect and drops to 0 at a stop.
    received = std::max<qint64>({received, app.Controller().Connection().BytesReceived(), app.bytesAtHangUp});
    if (received >= c.run2At && !app.window->IsRun2Checked()) {
      // Any byte of run 2 before the tick would go to run 1.
      if (received > c.run2At) {
        qWarning("run 2 had begun when \"Run2\" could be ticked: the pause before it is too short");
        return false;
      }
      app.Run2(true);
    }
    if (received >= c.bytes) return true;
    QTest::qWait(2);
  }
  qWarning("received %lld of %lld bytes", static_cast<long long>(received), static_cast<long long>(c.bytes));
  return false;
}

// After a competition: Current.csv, Last.csv and both result tables hold
// what the simulator sent and ranked. Leaves "Run2" clear.
inline void CheckFiles(Application& app, const SideCompetition& c, const QString& results) {
  // Current: the competitor of the last row of the final result list;
  // Last: the last jumper; both with run 2 ("Run2" is ticked).
  QCOMPARE(ReadTitlerFile(results + "/Current.csv"), (QStringList{kPlayerHeader, PlayerLine(c, c.order[1].back(), 1)}));
  QCOMPARE(ReadTitlerFile(results + "/Last.csv"), (QStringList{kPlayerHeader, PlayerLine(c, c.Jumps(2).back().bib, 1)}));
  app.Controller().OnSaveResult();
  app.Run2(false);
  app.Controller().OnSaveResult();
  CompareResultTables(c, results, 0);
  CompareResultTables(c, results, 1);
}

}  // namespace kv::chain
