// The show survives a killed window: the simulator plays a two-run
// competition into the real window (kill_window, a process of its own),
// which is killed with SIGKILL again and again: once right after "import",
// once in the pause before run 2, and in result lists and jumps drawn at
// random (the seed is printed; KV_KILL_SEED picks another). Each time it
// is started again on its journal, the restore is answered Yes, "Watch" is
// ticked (and "Run2" where the simulator goes on in run 2) and the
// competition goes on. In the end the project file and the start and
// result tables are byte for byte those of the same competition played
// without a kill.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <random>

#include "qt/qt_support.h"

namespace {

// Race 1 of the sample: 20 jumpers, all in run 2. At 8 ms a pace the
// competition takes some six seconds; the pause before run 2 leaves the
// "operator" ample time to tick "Run2".
constexpr int kPaceMs = 8;
constexpr int kRunGapMs = 400;
constexpr int kKills = 20;
constexpr unsigned kDefaultSeed = 20261217;
constexpr int kLineTimeoutMs = 30000;

// Every file under folder, by relative path.
QMap<QString, QByteArray> Files(const QString& folder) {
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

// One competition played into kill_window processes, one after the other.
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
    env_.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(folder + "/runtime");
    QFile::setPermissions(folder + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env_.insert("XDG_RUNTIME_DIR", folder + "/runtime");
  }
  ~Show() {
    for (QProcess* p : {child_.get(), &simulator_}) {
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QString Results() const { return results_; }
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

  // Starts a window and waits for its "ready". The numbers it reports.
  struct Ready {
    int competitors = -1;
    bool run2 = false;
    int boxes = -1;
  };
  std::optional<Ready> StartWindow() {
    child_ = std::make_unique<QProcess>();
    child_->setProcessEnvironment(env_);
    child_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child_->start(QString::fromUtf8(KV_KILL_WINDOW), {journal_, results_});
    childLines_.clear();
    if (!child_->waitForStarted(5000)) return std::nullopt;
    QString line;
    if (!Until([&] { return TakeChildLine("ready", line); }, kLineTimeoutMs)) return std::nullopt;
    const QStringList f = line.split(' ');
    if (f.size() != 4) return std::nullopt;
    windowRun2_ = f[2] == "1";
    return Ready{f[1].toInt(), windowRun2_, f[3].toInt()};
  }

  void Send(const QString& command) { child_->write((command + "\n").toUtf8()); }

  // Sends a command and waits for its "done".
  bool Do(const QString& command, QString* reply = nullptr) {
    Send(command);
    const QString word = command.section(' ', 0, 0);
    QString line;
    if (!Until([&] { return TakeChildLine("done " + word, line); }, kLineTimeoutMs)) {
      qWarning("no \"done %s\" from the window", qPrintable(word));
      return false;
    }
    if (reply) *reply = line.section(' ', 2);
    return true;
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

  // SIGKILL, then waits until the simulator has noticed, so that where it
  // goes on is known.
  bool Kill() {
    const bool wasWatching = watching_;
    watching_ = false;
    child_->kill();
    if (child_->state() != QProcess::NotRunning && !child_->waitForFinished(10000)) return false;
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
    if (child_->state() != QProcess::NotRunning && !child_->waitForFinished(10000)) return false;
    if (child_->exitStatus() != QProcess::NormalExit || child_->exitCode() != 0) return false;
    for (const auto& [name, bytes] : Files(results_).asKeyValueRange()) {
      if (!outcome.files.contains(name)) outcome.files[name] = bytes;
    }
    QFile file(project);
    if (!file.open(QIODevice::ReadOnly)) return false;
    outcome.files["project"] = file.readAll();
    return true;
  }

  // Processes what both processes said, for ms.
  void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
      QTest::qWait(std::min<qint64>(2, std::max<qint64>(0, ms - clock.elapsed())));
      ReadSimulator();
      ReadChild();
    } while (clock.elapsed() < ms);
  }

 private:
  template <class Condition>
  bool Until(Condition done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      ReadSimulator();
      ReadChild();
      if (done()) return true;
      if (clock.elapsed() > timeoutMs) return false;
      QTest::qWait(2);
    }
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

  bool TakeChildLine(const QString& prefix, QString& line) {
    for (qsizetype i = 0; i < childLines_.size(); ++i) {
      if (childLines_[i].startsWith(prefix)) {
        line = childLines_.takeAt(i);
        return true;
      }
    }
    return false;
  }

  void ReadChild() {
    if (!child_) return;
    while (child_->canReadLine()) {
      const QString line = QString::fromUtf8(child_->readLine()).trimmed();
      if (line.startsWith("error")) qWarning("window: %s", qPrintable(line));
      childLines_ << line;
    }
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
  std::unique_ptr<QProcess> child_;
  QStringList childLines_;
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
QString Differences(const QByteArray& expected, const QByteArray& actual) {
  const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
  QString text;
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const QByteArray x = a.value(i), y = b.value(i);
    if (x != y) {
      text += QString("  line %1\n    without kills: %2\n    with kills:    %3\n")
                  .arg(i + 1)
                  .arg(QString::fromUtf8(x), QString::fromUtf8(y));
    }
  }
  return text;
}

}  // namespace

class KillTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  unsigned seed_ = kDefaultSeed;

  static QStringList Names(const QMap<QString, QByteArray>& files) { return files.keys(); }

  void Compare(const Outcome& baseline, const Outcome& killed, const QString& context) {
    QString report;
    if (Names(killed.files) != Names(baseline.files)) {
      report += "files: " + Names(killed.files).join(' ') + " instead of " + Names(baseline.files).join(' ') + "\n";
    }
    for (const auto& [name, bytes] : baseline.files.asKeyValueRange()) {
      const QByteArray other = killed.files.value(name);
      if (other != bytes) {
        // The titler files are UTF-16: shown as text without the zero bytes.
        auto plain = [](QByteArray b) { return b.replace('\0', QByteArray()); };
        report += name + ":\n" + Differences(plain(bytes), plain(other));
      }
    }
    // In full: a failure message is cut short.
    if (!report.isEmpty()) qWarning().noquote() << context << "\n" << report;
    QVERIFY2(report.isEmpty(), "the files differ from those of the competition without kills (above)");
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    if (qEnvironmentVariableIsSet("KV_KILL_SEED")) seed_ = qEnvironmentVariableIntValue("KV_KILL_SEED");
  }

  void killedWindowEndsWithTheSameCompetition() {
    const unsigned simulatorSeed = 4711;
    const QString players = kv::test::SampleFile("players.csv");

    // Without kills: the expected files and the steps of the competition.
    Outcome baseline;
    QStringList steps;
    {
      Show show(dir_.filePath("baseline"));
      QVERIFY(show.StartSimulator(simulatorSeed));
      const auto ready = show.StartWindow();
      QVERIFY(ready);
      QCOMPARE(ready->competitors, 0);
      QVERIFY(show.Do("import " + players));
      QVERIFY(show.Watch());
      QVERIFY(show.AwaitOver(120000));
      QVERIFY(show.Finish(dir_.filePath("baseline.KestrelProj"), baseline));
      steps = show.Steps();
      QVERIFY(!baseline.files.value("project").isEmpty());
      for (const char* name : {"Result1.csv", "Result2.csv", "Current.csv", "Last.csv"}) {
        QVERIFY2(baseline.files.contains(name), name);
      }
    }

    // Where to kill: once right after "import" on the first start, once in
    // the pause before run 2, in result lists and in jumps, each a few ms
    // after the simulator set out to send that step.
    std::vector<qsizetype> lists, jumps;
    qsizetype pause = -1;
    // The last step ends the competition: a kill after it would find it over.
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
      if (steps[i].startsWith("Run 2 begins")) {
        pause = i;
      } else {
        (steps[i].contains("$ClearList") ? lists : jumps).push_back(i);
      }
    }
    QVERIFY(pause > 0 && lists.size() == 39 && jumps.size() > 100);
    std::mt19937 dice(seed_);
    std::shuffle(lists.begin(), lists.end(), dice);
    std::shuffle(jumps.begin(), jumps.end(), dice);
    std::vector<std::pair<qsizetype, int>> kills;  // step, then ms
    const auto after = [&dice](int most) { return std::uniform_int_distribution<int>(0, most)(dice); };
    kills.push_back({pause, after(kRunGapMs - 50)});
    for (int i = 0; i < 6; ++i) kills.push_back({lists[i], after(3 * kPaceMs)});
    for (int i = 0; i < kKills - 8; ++i) kills.push_back({jumps[i], after(2 * kPaceMs)});
    std::sort(kills.begin(), kills.end());
    const int importKillMs = after(15);
    QString log = QString("seed %1 (KV_KILL_SEED), %2 steps\n").arg(seed_).arg(steps.size());

    Outcome killed;
    {
      Show show(dir_.filePath("killed"));
      show.FollowSteps(steps);
      QVERIFY(show.StartSimulator(simulatorSeed));
      auto ready = show.StartWindow();
      QVERIFY(ready);
      QCOMPARE(ready->competitors, 0);
      QCOMPARE(ready->boxes, 0);
      show.Send("import " + players);
      show.Pump(importKillMs);
      QVERIFY(show.Kill());
      log += QString("kill 1: %1 ms after \"import\"\n").arg(importKillMs);

      int competitors = 0;  // once known to be in the journal
      int restored = 0;
      const auto bringUp = [&]() -> bool {
        ready = show.StartWindow();
        if (!ready) return false;
        // Nothing but a restore answered Yes brings competitors back.
        if (competitors != 0 && (ready->competitors != competitors || ready->boxes < 1)) {
          qWarning("a restart brought %d competitors after %d boxes and questions; expected %d after the restore question",
                   ready->competitors, ready->boxes, competitors);
          return false;
        }
        if (ready->competitors == 0) {
          QString imported;
          if (!show.Do("import " + players, &imported)) return false;
          competitors = imported.toInt();
        } else {
          competitors = ready->competitors;
          ++restored;
          log += QString("  restored %1 competitors, Run2 %2\n").arg(ready->competitors).arg(ready->run2);
        }
        return show.Watch();
      };

      for (size_t i = 0; i < kills.size(); ++i) {
        QVERIFY2(bringUp(), qPrintable(log));
        const auto [step, ms] = kills[i];
        QVERIFY2(show.AwaitStep(step), qPrintable(log + "the simulator did not get to the next kill"));
        show.Pump(ms);
        QVERIFY2(!show.Over(), qPrintable(log + "the competition ended before the last kill"));
        QVERIFY2(show.Kill(), qPrintable(log + "the simulator did not notice a kill"));
        log += QString("kill %1: %2 ms after step %3 (%4), the last sent %5\n")
                   .arg(i + 2)
                   .arg(ms)
                   .arg(step)
                   .arg(steps[step].trimmed().left(40), show.LastSent());
      }
      QVERIFY2(bringUp(), qPrintable(log));
      QVERIFY2(show.AwaitOver(120000), qPrintable(log));
      QVERIFY2(show.Finish(dir_.filePath("killed.KestrelProj"), killed), qPrintable(log));
      QVERIFY2(restored >= kKills - 1, qPrintable(log + "too few restores"));
    }
    qInfo().noquote() << log;
    Compare(baseline, killed, log);
  }
};

QTEST_GUILESS_MAIN(KillTest)
#include "kill_test.moc"
