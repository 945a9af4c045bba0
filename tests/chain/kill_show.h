#pragma once
// One competition played by the simulator into kill_window processes: the
// window that plays (started again after each kill on the same journal),
// and at times a second one beside it on the same folders.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "qt/qt_support.h"

namespace kv::kill {

// Race 1 of the sample: 20 jumpers, all in run 2. At 8 ms a pace the
// competition takes some six seconds; the pause before run 2 leaves the
// "operator" ample time to tick "Run2".
constexpr int kPaceMs = 8;
constexpr int kRunGapMs = 400;
constexpr int kLineTimeoutMs = 30000;

// Every file under folder, by relative path.
inline QMap<QString, QByteArray> Files(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    files[QDir(folder).relativeFilePath(path)] = file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>";
  }
  return files;
}

// What a competition leaves: the files of the result folder and the
// project file ("project").
struct Outcome {
  QMap<QString, QByteArray> files;
};

// Where the window stood at each journal snapshot it took after "ready".
struct Snapshots {
  int inJump = 0;
  int inList = 0;
  int insideARecord = 0;  // of both
  int elsewhere = 0;      // before the first jump: the import
};

class Show {
 public:
  explicit Show(const QString& folder)
      : folder_(folder), journal_(folder + "/journal"), results_(folder + "/results") {
    QDir().mkpath(journal_);
    QDir().mkpath(results_);
    QDir().mkpath(folder + "/home");
    env_ = QProcessEnvironment::systemEnvironment();
    // Nothing of the children reaches the real home or a display, where
    // the cue could find the titler probe of another test.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      env_.insert(name, folder + "/home");
    }
    env_.remove("DISPLAY");
    env_.remove("WAYLAND_DISPLAY");
    env_.remove("KV_JOURNAL_ROLLOVER_BYTES");
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(folder + "/runtime");
    QFile::setPermissions(folder + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env_.insert("XDG_RUNTIME_DIR", folder + "/runtime");
  }
  ~Show() {
    for (QProcess* p : {child_.process.get(), second_.process.get(), &simulator_}) {
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QString Results() const { return results_; }
  // The journal log's size at which each window takes a new snapshot.
  void SetRolloverBytes(int bytes) { env_.insert("KV_JOURNAL_ROLLOVER_BYTES", QString::number(bytes)); }
  const Snapshots& SnapshotsTaken() const { return snapshots_; }
  // How many snapshots the windows reported, and where the last one stood
  // (the parser's section: 1 a jump, 2 a result list).
  int SnapshotCount() const { return snapshotCount_; }
  int LastSnapshotSection() const { return lastSnapshotSection_; }
  // Waits for a snapshot in section; false when the simulator reached step
  // first, or the end.
  bool AwaitSnapshot(int section, qsizetype step) {
    const int count = snapshotCount_;
    Until([&] { return (snapshotCount_ > count && lastSnapshotSection_ == section) || position_ >= step || over_; },
          kLineTimeoutMs);
    return snapshotCount_ > count && lastSnapshotSection_ == section;
  }
  // Waits until the window that plays has parsed its way into section:
  // every byte before it is in the journal.
  bool AwaitWindowSection(int section) {
    return Until([&] { return windowSection_ == section || over_; }, kLineTimeoutMs) && !over_;
  }
  const QStringList& Steps() const { return steps_; }
  void FollowSteps(const QStringList& steps) { steps_ = steps; }
  // Waits until the simulator narrates step or a later one.
  bool AwaitStep(qsizetype step) { return Until([&] { return position_ >= step || over_; }, kLineTimeoutMs); }
  bool Over() const { return over_; }
  QString LastSent() const { return lastSent_; }

  bool StartSimulator(unsigned seed) {
    simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator_.start(QString::fromUtf8(KV_SIMULATOR),
                     {"play", "--players", kv::test::SampleFile("players.csv"), "--race", "1", "--seed",
                      QString::number(seed), "--pace-ms", QString::number(kPaceMs), "--run-gap-ms",
                      QString::number(kRunGapMs), "--resume", "--chop", "--port", "0"});
    if (!simulator_.waitForStarted(5000)) return false;
    return Until([this] { return port_ != 0; }, 10000);
  }

  // The numbers a window reports when it is ready.
  struct Ready {
    int competitors = -1;
    bool run2 = false;
    int boxes = -1;
  };
  // Starts the window that plays and waits for its "ready".
  std::optional<Ready> StartWindow() {
    const auto ready = Start(child_);
    if (ready) windowRun2_ = ready->run2;
    return ready;
  }
  // Starts a second window on the same folders beside the one that plays.
  std::optional<Ready> StartSecondWindow() { return Start(second_); }

  void Send(const QString& command) { Send(child_, command); }

  // Sends a command and waits for its "done".
  bool Do(const QString& command, QString* reply = nullptr) { return Do(child_, command, reply); }

  // "exit" in the second window, and its end.
  bool ExitSecondWindow() {
    if (!Do(second_, "exit", nullptr)) return false;
    QProcess& p = *second_.process;
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(10000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Ticks "Run2" if the simulator goes on in run 2 and clears it if it goes
  // on in run 1 (a window killed in the pause before run 2 restores it
  // ticked, but the next client gets the last result list of run 1 again
  // first), then "Watch".
  bool Watch() {
    const bool run2 = sentRun_ == 2;
    if (windowRun2_ != run2 && !Do(QString("run2 %1").arg(run2 ? 1 : 0))) return false;
    windowRun2_ = run2;
    const int connects = connects_;
    // From now on "Run 2 begins" is for this window.
    watching_ = true;
    if (!Do(QString("watch %1").arg(port_))) return false;
    // Connected when the simulator says so; a kill before that would leave
    // it nothing to notice.
    return Until([&] { return connects_ > connects || over_; }, kLineTimeoutMs);
  }

  // Clears "Watch" and waits until the simulator has noticed.
  bool Unwatch() {
    watching_ = false;
    if (!Do("unwatch")) return false;
    return Until([&] { return hangUps_ >= connects_ || over_; }, kLineTimeoutMs);
  }

  // SIGKILL, then waits until the simulator has noticed, so that where it
  // goes on is known.
  bool Kill() {
    const bool wasWatching = watching_;
    watching_ = false;
    QProcess& p = *child_.process;
    p.kill();
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(10000)) return false;
    if (!wasWatching || over_) return true;
    return Until([&] { return hangUps_ >= connects_ || over_; }, kLineTimeoutMs);
  }

  bool AwaitOver(int timeoutMs) {
    if (!Until([this] { return over_; }, timeoutMs)) return false;
    if (simulator_.state() != QProcess::NotRunning && !simulator_.waitForFinished(10000)) return false;
    return simulator_.exitStatus() == QProcess::NormalExit && simulator_.exitCode() == 0;
  }

  // The files of the competition once it is over: Current.csv and
  // Last.csv as the feed left them, then the project and the tables.
  bool Finish(const QString& project, Outcome& outcome) {
    if (!Do("stopped")) return false;
    outcome.files = Files(results_);
    if (!Do("save " + project) || !Do("tables") || !Do("exit")) return false;
    watching_ = false;
    QProcess& p = *child_.process;
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(10000)) return false;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    for (const auto& [name, bytes] : Files(results_).asKeyValueRange()) {
      if (!outcome.files.contains(name)) outcome.files[name] = bytes;
    }
    QFile file(project);
    if (!file.open(QIODevice::ReadOnly)) return false;
    outcome.files["project"] = file.readAll();
    return true;
  }

  // Processes what the processes said, for ms.
  void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
      QTest::qWait(std::min<qint64>(2, std::max<qint64>(0, ms - clock.elapsed())));
      ReadAll();
    } while (clock.elapsed() < ms);
  }

 private:
  struct Window {
    std::unique_ptr<QProcess> process;
    QStringList lines;
  };

  std::optional<Ready> Start(Window& window) {
    window.process = std::make_unique<QProcess>();
    window.process->setProcessEnvironment(env_);
    window.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.process->start(QString::fromUtf8(KV_KILL_WINDOW), {journal_, results_});
    window.lines.clear();
    if (&window == &child_) windowSection_ = 0;
    if (!window.process->waitForStarted(5000)) return std::nullopt;
    QString line;
    if (!Until([&] { return TakeLine(window, "ready", line); }, kLineTimeoutMs)) return std::nullopt;
    const QStringList f = line.split(' ');
    if (f.size() != 4) return std::nullopt;
    return Ready{f[1].toInt(), f[2] == "1", f[3].toInt()};
  }

  void Send(Window& window, const QString& command) { window.process->write((command + "\n").toUtf8()); }

  bool Do(Window& window, const QString& command, QString* reply) {
    Send(window, command);
    const QString word = command.section(' ', 0, 0);
    QString line;
    if (!Until([&] { return TakeLine(window, "done " + word, line); }, kLineTimeoutMs)) {
      qWarning("no \"done %s\" from the window", qPrintable(word));
      return false;
    }
    if (reply) *reply = line.section(' ', 2);
    return true;
  }

  template <class Condition>
  bool Until(Condition done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      ReadAll();
      if (done()) return true;
      if (clock.elapsed() > timeoutMs) return false;
      QTest::qWait(2);
    }
  }

  void ReadAll() {
    ReadSimulator();
    Read(child_);
    Read(second_);
  }

  // A step narrated: its place in the unbroken competition. A client that
  // goes on starts at a step already played, a little before the furthest.
  void Reached(const QString& line) {
    if (steps_.isEmpty() || recording_) {
      recording_ = true;
      steps_ << line;
      position_ = steps_.size() - 1;
      return;
    }
    for (qsizetype i = std::min(position_ + 1, steps_.size() - 1); i >= 0; --i) {
      if (steps_[i] == line) {
        position_ = i;
        return;
      }
    }
    qWarning("the simulator narrated a step it did not play without kills: %s", qPrintable(line));
  }

  static bool TakeLine(Window& window, const QString& prefix, QString& line) {
    for (qsizetype i = 0; i < window.lines.size(); ++i) {
      if (window.lines[i].startsWith(prefix)) {
        line = window.lines.takeAt(i);
        return true;
      }
    }
    return false;
  }

  void Read(Window& window) {
    if (!window.process) return;
    while (window.process->canReadLine()) {
      const QString line = QString::fromUtf8(window.process->readLine()).trimmed();
      if (line.startsWith("error")) qWarning("window: %s", qPrintable(line));
      if (line.startsWith("snapshot ")) {
        CountSnapshot(line);
      } else if (line.startsWith("section ")) {
        if (&window == &child_) windowSection_ = line.section(' ', 1).toInt();
      } else {
        window.lines << line;
      }
    }
  }

  // "snapshot <section> <record length>" of the window.
  void CountSnapshot(const QString& line) {
    const QStringList f = line.split(' ');
    const int section = f.value(1).toInt();
    (section == 1 ? snapshots_.inJump : section == 2 ? snapshots_.inList : snapshots_.elsewhere) += 1;
    ++snapshotCount_;
    lastSnapshotSection_ = section;
    if (section != 0 && f.value(2).toInt() != 0) ++snapshots_.insideARecord;
  }

  // Follows the simulator's narration: which run the client gets now and
  // where the next one would go on (the block of the last bytes it began
  // to send, which are narrated first).
  void ReadSimulator() {
    static const QRegularExpression listening("Listening on [0-9.]+:([0-9]+)");
    while (simulator_.canReadLine()) {
      const QString line = QString::fromUtf8(simulator_.readLine()).chopped(1);
      if (const auto m = listening.match(line); m.hasMatch()) {
        port_ = static_cast<quint16>(m.captured(1).toUInt());
      } else if (line.startsWith("Client ") && line.contains(" connected")) {
        ++connects_;
        sentRun_ = line.contains("resuming at") && line.contains("of run 2") ? 2 : 1;
        sawRun2Note_ = false;
      } else if (line.startsWith("Run 2 begins")) {
        sawRun2Note_ = true;
        Reached(line);
        // The operator ticks "Run2" in the pause before its first jump.
        if (watching_ && !windowRun2_) {
          Send("run2 1");
          windowRun2_ = true;
        }
      } else if (line.startsWith("  ")) {
        if (sawRun2Note_) sentRun_ = 2;
        Reached(line);
        const QString record = line.trimmed().section(';', 0, 0);
        if (record.startsWith("$BibCurrent:")) bib_ = record.section(':', 1);
        lastSent_ = QString("%1 (run %2, bib %3)")
                        .arg(record.startsWith("$ClearList") ? "the result list" : record)
                        .arg(sentRun_)
                        .arg(bib_);
      } else if (line == "The client hung up.") {
        ++hangUps_;
      } else if (line == "Competition over.") {
        over_ = true;
      }
    }
  }

  QString folder_, journal_, results_;
  QProcessEnvironment env_;
  QProcess simulator_;
  Window child_;   // the window that plays
  Window second_;  // one beside it on the same folders
  Snapshots snapshots_;
  int snapshotCount_ = 0;
  int lastSnapshotSection_ = 0;
  int windowSection_ = 0;
  quint16 port_ = 0;
  int connects_ = 0;
  int hangUps_ = 0;
  int sentRun_ = 1;
  bool sawRun2Note_ = false;
  bool windowRun2_ = false;
  bool watching_ = false;
  bool over_ = false;
  QString lastSent_;
  QString bib_;
  // The steps of the unbroken competition (bytes and the run-2 notice), as
  // narrated; recorded by a show that begins with none.
  QStringList steps_;
  bool recording_ = false;
  qsizetype position_ = -1;
};

// The lines that differ, for the failure message.
inline QString Differences(const QByteArray& expected, const QByteArray& actual) {
  const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
  QString text;
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const QByteArray x = a.value(i), y = b.value(i);
    if (x != y) {
      text += QString("  line %1\n    expected: %2\n    actual:   %3\n")
                  .arg(i + 1)
                  .arg(QString::fromUtf8(x), QString::fromUtf8(y));
    }
  }
  return text;
}

}  // namespace kv::kill
