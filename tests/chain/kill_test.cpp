// The show survives a killed window: the simulator plays a two-run
// competition into the real window (kill_window, a process of its own),
// which is killed with SIGKILL again and again: once right after "import",
// once in the pause before run 2, and in result lists and jumps drawn at
// random (the seed is printed; KV_KILL_SEED picks another). Each time it
// is started again on its journal, the restore is answered Yes, "Watch" is
// ticked (and "Run2" where the simulator goes on in run 2) and the
// competition goes on. In the end the project file and the start and
// result tables are byte for byte those of the same competition played
// without a kill: with the journal's own snapshots, and with snapshots every
// few KB of log, which fall inside jumps, result lists and records.
//
// Two more moments: a kill right after "Select as Current", which must
// leave Current.csv and Last.csv as they were; and a second window started
// on the same journal while the first plays, which must neither offer a
// restore nor spoil the first one's journal.
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <random>
#include <vector>

#include "chain/kill_show.h"

using namespace kv::kill;

namespace {

constexpr int kKills = 20;
constexpr int kRolloverKills = 10;
// The competition's 38 KB arrive in writes of 1 to 12 bytes, each a record
// of the log: a KB of log is a fraction of a jump.
constexpr int kRolloverBytes = 1024;
constexpr unsigned kDefaultSeed = 20261217;
constexpr unsigned kSimulatorSeed = 4711;

QStringList Names(const QMap<QString, QByteArray>& files) { return files.keys(); }

// The files of actual that are not byte for byte those of expected, as
// text; empty when all are.
QString Mismatches(const QMap<QString, QByteArray>& expected, const QMap<QString, QByteArray>& actual) {
  QString report;
  if (Names(actual) != Names(expected)) {
    report += "files: " + Names(actual).join(' ') + " instead of " + Names(expected).join(' ') + "\n";
  }
  for (const auto& [name, bytes] : expected.asKeyValueRange()) {
    const QByteArray other = actual.value(name);
    if (other != bytes) {
      // The titler files are UTF-16: shown as text without the zero bytes.
      auto plain = [](QByteArray b) { return b.replace('\0', QByteArray()); };
      report += name + ":\n" + Differences(plain(bytes), plain(other));
    }
  }
  return report;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class KillTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  unsigned seed_ = kDefaultSeed;
  QString players_;
  // The competition without kills: its files and its steps.
  Outcome baseline_;
  QStringList steps_;

  void Compare(const Outcome& killed, const QString& context) {
    const QString report = Mismatches(baseline_.files, killed.files);
    // In full: a failure message is cut short.
    if (!report.isEmpty()) qWarning().noquote() << context << "\nexpected: without kills, actual: with kills\n" << report;
    QVERIFY2(report.isEmpty(), "the files differ from those of the competition without kills (above)");
  }

  // The first step from which on fraction of the steps have been played.
  qsizetype StepAt(double fraction) const { return static_cast<qsizetype>(fraction * steps_.size()); }

  // The competition played into windows killed kills times, and restored
  // each time; outcome: its files, log: what happened.
  void PlayWithKills(const QString& name, int kills, Outcome& outcome, QString& log);

 private slots:
  void initTestCase();
  void killedWindowEndsWithTheSameCompetition();
  void snapshotsInsideJumpsAndListsRestoreTheSameCompetition();
  void killAfterSelectAsCurrentKeepsCurrentAndLastFiles();
  void secondWindowLeavesTheFirstOnesJournalAlone();
};

void KillTest::initTestCase() {
  QVERIFY(dir_.isValid());
  if (qEnvironmentVariableIsSet("KV_KILL_SEED")) seed_ = qEnvironmentVariableIntValue("KV_KILL_SEED");
  players_ = kv::test::SampleFile("players.csv");

  Show show(dir_.filePath("baseline"));
  QVERIFY(show.StartSimulator(kSimulatorSeed));
  const auto ready = show.StartWindow();
  QVERIFY(ready);
  QCOMPARE(ready->competitors, 0);
  QVERIFY(show.Do("import " + players_));
  QVERIFY(show.Watch());
  QVERIFY(show.AwaitOver(120000));
  QVERIFY(show.Finish(dir_.filePath("baseline.KestrelProj"), baseline_));
  steps_ = show.Steps();
  QVERIFY(!baseline_.files.value("project").isEmpty());
  for (const char* name : {"Result1.csv", "Result2.csv", "Current.csv", "Last.csv"}) {
    QVERIFY2(baseline_.files.contains(name), name);
  }
}

void KillTest::PlayWithKills(const QString& name, int kills, Outcome& outcome, QString& log) {
  // Where to kill: once right after "import" on the first start, once in
  // the pause before run 2, in result lists and in jumps, each a few ms
  // after the simulator set out to send that step.
  std::vector<qsizetype> lists, jumps;
  qsizetype pause = -1;
  // The last step ends the competition: a kill after it would find it over.
  for (qsizetype i = 0; i + 1 < steps_.size(); ++i) {
    if (steps_[i].startsWith("Run 2 begins")) {
      pause = i;
    } else {
      (steps_[i].contains("$ClearList") ? lists : jumps).push_back(i);
    }
  }
  QVERIFY(pause > 0 && lists.size() == 39 && jumps.size() > 100);
  std::mt19937 dice(seed_);
  std::shuffle(lists.begin(), lists.end(), dice);
  std::shuffle(jumps.begin(), jumps.end(), dice);
  std::vector<std::pair<qsizetype, int>> plan;  // step, then ms
  const auto after = [&dice](int most) { return std::uniform_int_distribution<int>(0, most)(dice); };
  const int inLists = (kills - 2) / 3;
  plan.push_back({pause, after(kRunGapMs - 50)});
  for (int i = 0; i < inLists; ++i) plan.push_back({lists[i], after(3 * kPaceMs)});
  for (int i = 0; i < kills - 2 - inLists; ++i) plan.push_back({jumps[i], after(2 * kPaceMs)});
  std::sort(plan.begin(), plan.end());
  const int importKillMs = after(15);
  log = QString("seed %1 (KV_KILL_SEED), %2 steps\n").arg(seed_).arg(steps_.size());

  Show show(dir_.filePath(name));
  show.FollowSteps(steps_);
  QVERIFY(show.StartSimulator(kSimulatorSeed));
  auto ready = show.StartWindow();
  QVERIFY(ready);
  QCOMPARE(ready->competitors, 0);
  QCOMPARE(ready->boxes, 0);
  show.Send("import " + players_);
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
      if (!show.Do("import " + players_, &imported)) return false;
      competitors = imported.toInt();
    } else {
      competitors = ready->competitors;
      ++restored;
      log += QString("  restored %1 competitors, Run2 %2\n").arg(ready->competitors).arg(ready->run2);
    }
    return show.Watch();
  };

  for (size_t i = 0; i < plan.size(); ++i) {
    QVERIFY2(bringUp(), qPrintable(log));
    const auto [step, ms] = plan[i];
    QVERIFY2(show.AwaitStep(step), qPrintable(log + "the simulator did not get to the next kill"));
    show.Pump(ms);
    QVERIFY2(!show.Over(), qPrintable(log + "the competition ended before the last kill"));
    QVERIFY2(show.Kill(), qPrintable(log + "the simulator did not notice a kill"));
    log += QString("kill %1: %2 ms after step %3 (%4), the last sent %5\n")
               .arg(i + 2)
               .arg(ms)
               .arg(step)
               .arg(steps_[step].trimmed().left(40), show.LastSent());
  }
  QVERIFY2(bringUp(), qPrintable(log));
  QVERIFY2(show.AwaitOver(120000), qPrintable(log));
  QVERIFY2(show.Finish(dir_.filePath(name + ".KestrelProj"), outcome), qPrintable(log));
  QVERIFY2(restored >= kills - 1, qPrintable(log + "too few restores"));
}

void KillTest::killedWindowEndsWithTheSameCompetition() {
  Outcome killed;
  QString log;
  PlayWithKills("killed", kKills, killed, log);
  if (QTest::currentTestFailed()) return;
  qInfo().noquote() << log;
  Compare(killed, log);
}

// Each restore rebuilds the competition from the last snapshot and what the
// log holds after it. With a snapshot every KB of log, the kills are aimed:
// after a snapshot inside a jump, once the result list after it has begun
// (the rest of that jump comes back from the journal alone: the simulator
// goes on from the list); after a snapshot inside a result list, once the
// next jump has begun; and in the pause before run 2, after the last list
// of run 1.
void KillTest::snapshotsInsideJumpsAndListsRestoreTheSameCompetition() {
  // The pause, and the last result list of each run.
  qsizetype pause = -1, lastList[2] = {-1, -1};
  for (qsizetype i = 0; i < steps_.size(); ++i) {
    if (steps_[i].startsWith("Run 2 begins")) pause = i;
    if (steps_[i].contains("$ClearList")) lastList[pause < 0 ? 0 : 1] = i;
  }
  QVERIFY(pause > 0 && lastList[0] > 0 && lastList[1] > pause);

  Outcome killed;
  QString log = QString("%1 steps, a snapshot every %2 bytes of log\n").arg(steps_.size()).arg(kRolloverBytes);
  int aimed[3] = {};  // kills right after a snapshot in: -, a jump, a list
  {
    Show show(dir_.filePath("rollover"));
    show.SetRolloverBytes(kRolloverBytes);
    show.FollowSteps(steps_);
    QVERIFY(show.StartSimulator(kSimulatorSeed));
    QVERIFY(show.StartWindow());
    QString imported;
    QVERIFY(show.Do("import " + players_, &imported));
    QVERIFY(show.Watch());

    const auto killAndRestore = [&](const QString& where) -> bool {
      const int count = show.SnapshotCount();
      if (!show.Kill()) return false;
      // What the window said before it died is in: was its last word a
      // snapshot where the kill was aimed?
      const bool hit = show.SnapshotCount() == count;
      if (hit) ++aimed[show.LastSnapshotSection()];
      log += QString("kill %1, the last sent %2%3\n").arg(where, show.LastSent(), hit ? "" : " (a later snapshot)");
      const auto ready = show.StartWindow();
      if (!ready || ready->competitors != imported.toInt() || ready->boxes < 1) {
        qWarning("the restart brought no restore of %s competitors", qPrintable(imported));
        return false;
      }
      return show.Watch();
    };

    // Spread over each run: in turn after a snapshot inside a jump and
    // inside a list; between the runs, one in the pause.
    const qsizetype runFrom[2] = {0, pause + 1};
    const int perRun = (kRolloverKills - 1) / 2;
    for (int run = 0; run < 2; ++run) {
      for (int kill = 0; kill < perRun; ++kill) {
        const bool inJump = kill % 2 == 0;
        QVERIFY(show.AwaitStep(runFrom[run] + kill * (lastList[run] - runFrom[run]) / perRun));
        // Before the run's last list: the next jump or list is of this run.
        if (!show.AwaitSnapshot(inJump ? 1 : 2, lastList[run])) continue;
        // Killed as soon as the window has parsed its way into the next
        // section: every byte before it is in the journal, and the
        // simulator goes on from there.
        QVERIFY2(show.AwaitWindowSection(inJump ? 2 : 1), qPrintable(log + "the competition ended before the last kill"));
        QVERIFY2(killAndRestore(QString("after a snapshot inside a %1, as the next %2 began")
                                    .arg(inJump ? "jump" : "result list", inJump ? "list" : "jump")),
                 qPrintable(log));
      }
      if (run == 0) {
        QVERIFY(show.AwaitStep(pause));
        show.Pump(kRunGapMs / 3);
        QVERIFY2(killAndRestore("in the pause before run 2"), qPrintable(log));
      }
    }
    QVERIFY2(show.AwaitOver(120000), qPrintable(log));
    QVERIFY2(show.Finish(dir_.filePath("rollover.KestrelProj"), killed), qPrintable(log));
    const Snapshots& taken = show.SnapshotsTaken();
    log += QString("snapshots: %1 inside a jump, %2 inside a result list, %3 of them inside a record; kills right after "
                   "one inside a jump: %4, inside a list: %5\n")
               .arg(taken.inJump)
               .arg(taken.inList)
               .arg(taken.insideARecord)
               .arg(aimed[1])
               .arg(aimed[2]);
  }
  qInfo().noquote() << log;
  QVERIFY2(aimed[1] > 0 && aimed[2] > 0, qPrintable(log + "no kill came right after a snapshot inside a jump and a list"));
  Compare(killed, log);
}

// "Select as Current" puts a competitor on air: Current.csv names him and
// Last.csv still names the last jumper. A kill right after it must bring
// back both files as they were.
void KillTest::killAfterSelectAsCurrentKeepsCurrentAndLastFiles() {
  Show show(dir_.filePath("select"));
  show.FollowSteps(steps_);
  QVERIFY(show.StartSimulator(kSimulatorSeed));
  auto ready = show.StartWindow();
  QVERIFY(ready);
  QString imported;
  QVERIFY(show.Do("import " + players_, &imported));
  QVERIFY(show.Watch());
  // A third of run 1, then the operator stops watching.
  QVERIFY(show.AwaitStep(StepAt(1.0 / 6)));
  QVERIFY(show.Unwatch());
  QVERIFY(show.Do("stopped"));
  // The first jumper of the competition: long off the hill by now.
  const qsizetype first = steps_.indexOf(QRegularExpression("\\s*\\$BibCurrent:.*"));
  QVERIFY(first >= 0);
  const QString bib = steps_[first].trimmed().section(';', 0, 0).section(':', 1);
  QVERIFY(show.Do("select " + bib));
  QVERIFY(show.Do("stopped"));
  const QString current = show.Results() + "/Current.csv", last = show.Results() + "/Last.csv";
  const QMap<QString, QByteArray> before{{"Current.csv", ReadFile(current)}, {"Last.csv", ReadFile(last)}};
  QVERIFY2(before["Current.csv"] != before["Last.csv"], "the selected competitor was the last jumper");

  QVERIFY(show.Kill());
  ready = show.StartWindow();
  QVERIFY(ready);
  QVERIFY2(ready->boxes >= 1, "the restart offered no restore");
  QCOMPARE(ready->competitors, imported.toInt());
  // Current.csv is written at the next tick.
  QVERIFY(show.Do("stopped"));
  const QMap<QString, QByteArray> after{{"Current.csv", ReadFile(current)}, {"Last.csv", ReadFile(last)}};
  const QString report = Mismatches(before, after);
  if (!report.isEmpty()) qWarning().noquote() << "expected: before the kill, actual: after the restore\n" << report;
  QVERIFY2(report.isEmpty(), "the restore changed Current.csv or Last.csv (above)");
}

// A second window on the same journal folder while the first plays: no
// restore question and no competitors for it, and its Exit leaves the first
// one's journal as it was, so that a kill of the first is restored from it.
void KillTest::secondWindowLeavesTheFirstOnesJournalAlone() {
  QString log;
  Outcome outcome;
  {
    Show show(dir_.filePath("second"));
    show.FollowSteps(steps_);
    QVERIFY(show.StartSimulator(kSimulatorSeed));
    auto ready = show.StartWindow();
    QVERIFY(ready);
    QString imported;
    QVERIFY(show.Do("import " + players_, &imported));
    QVERIFY(show.Watch());
    QVERIFY(show.AwaitStep(StepAt(0.25)));

    const auto second = show.StartSecondWindow();
    QVERIFY(second);
    QCOMPARE(second->boxes, 0);
    QCOMPARE(second->competitors, 0);
    QVERIFY(show.ExitSecondWindow());

    // The first plays on a while, then dies.
    QVERIFY(show.AwaitStep(StepAt(0.4)));
    QVERIFY(!show.Over());
    QVERIFY(show.Kill());
    log = "killed after " + show.LastSent() + "\n";
    ready = show.StartWindow();
    QVERIFY(ready);
    QVERIFY2(ready->boxes >= 1, "the restart after the kill offered no restore");
    QCOMPARE(ready->competitors, imported.toInt());
    QVERIFY(show.Watch());
    QVERIFY(show.AwaitOver(120000));
    QVERIFY(show.Finish(dir_.filePath("second.KestrelProj"), outcome));
  }
  Compare(outcome, log);
}

QTEST_GUILESS_MAIN(KillTest)
#include "kill_test.moc"
