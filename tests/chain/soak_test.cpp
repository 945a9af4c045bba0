// Ten whole competitions at top speed through the whole chain, "Watch"
// cleared and ticked again between them, after a first connection that the
// server drops in the middle of a record. Nothing may be left behind: no
// receive thread, no descriptor. (scripts/soak runs it under ASan too.)
#include <QDirIterator>
#include <QFileInfo>

#include "chain/chain_rig.h"

using namespace kv::chain;

namespace {

constexpr int kCompetitions = 10;

QStringList OpenDescriptors() {
  QStringList fds;
  QDirIterator it("/proc/self/fd", QDir::Files | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    fds << it.fileName() + " -> " + it.fileInfo().symLinkTarget();
  }
  fds.sort();
  return fds;
}

// Threads started with std::thread keep the process's name; Qt names its
// own. What is left beyond the main thread are receive threads.
int UnnamedThreads() {
  QFile self("/proc/self/comm");
  if (!self.open(QIODevice::ReadOnly)) return -1;
  const QByteArray name = self.readAll();
  int count = 0;
  QDirIterator it("/proc/self/task", QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    QFile comm(it.next() + "/comm");
    if (comm.open(QIODevice::ReadOnly) && comm.readAll() == name) ++count;
  }
  return count - 1;
}

}  // namespace

class SoakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("the X11 cue needs a display (scripts/test starts Xvfb)");
  }

  void tenCompetitionsLeaveNothingBehind() {
    QTemporaryDir dir;
    const QString results = dir.filePath("results");
    QVERIFY(QDir().mkpath(results));
    TitlerProbe probe(dir.filePath("probe.log"), results + "/Current.csv");
    QVERIFY(probe.Ready());
    Application app;
    QVERIFY(app.Start());
    app.ResultFolder(results);
    const QString startList = kv::test::SampleFile("players.csv");
    // The cue's X connection opens on its first use and stays.
    app.cue->Post(kv::kHotKeyF10);
    QTest::qWait(200);
    const QStringList fdsBefore = OpenDescriptors();
    QCOMPARE(UnnamedThreads(), 0);

    {
      QProcess simulator;
      const QString side = dir.filePath("side.tsv");
      // Top speed, with a pause before run 2 long enough for "Run2" to be
      // ticked while no byte of run 2 has arrived, even when the window lags
      // behind the burst of run 1 on a loaded machine.
      const quint16 port = StartSimulator(
          simulator, {"play", "--players", startList, "--race", "1", "--seed", "100", "--pace-ms", "0", "--run-gap-ms",
                      "1000", "--hold", "--cut-at", "9000", "--rounds", QString::number(kCompetitions + 1), "--quiet",
                      "--port", "0", "--side-file", side});
      QVERIFY(port != 0);

      // Dropped mid-record: the operator is told, and "Watch" clears.
      app.Import(startList);
      app.Watch(port);
      QTRY_COMPARE_WITH_TIMEOUT(app.Boxes("TCP server stopped !!!"), 1, 20000);
      QTRY_VERIFY(!app.Controller().Connection().Watching());
      QVERIFY(!app.window->IsWatchChecked());

      SideFile plan;
      for (int n = 1; n <= kCompetitions; ++n) {
        app.Import(startList);
        app.Run2(false);
        app.Watch(port);
        QTRY_VERIFY_WITH_TIMEOUT(plan.Read(ToPath(side)) && plan.competitions.count(n) == 1, 10000);
        const SideCompetition& c = plan.competitions.at(n);
        QVERIFY2(FollowCompetition(app, c, 30000), qPrintable(QString("competition %1").arg(n)));
        // This connection's thread; those of the earlier ones have ended.
        QTRY_COMPARE(UnnamedThreads(), 1);
        QTest::qWait(700);  // the Last file and the last tick
        CheckFiles(app, c, results);
        if (QTest::currentTestFailed()) return;
        QVERIFY(app.Controller().Connection().Watching());
        app.Unwatch();
      }
      QTRY_COMPARE_WITH_TIMEOUT(simulator.state(), QProcess::NotRunning, 10000);
      QCOMPARE(simulator.exitCode(), 0);
      QVERIFY(plan.Read(ToPath(side)));
      QCOMPARE(ToQt(plan.cut), QList<int>{0});
      QCOMPARE(ToQt(plan.played).size(), kCompetitions);
      QCOMPARE(app.Boxes("TCP server stopped !!!"), 1);
    }
    QTRY_COMPARE(UnnamedThreads(), 0);
    QTRY_COMPARE(OpenDescriptors(), fdsBefore);
  }
};

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
