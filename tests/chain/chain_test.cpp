// A played competition and the recorded sample, each through the whole
// chain: loopback server, the real window, the titler files and the cue.
#include "chain/chain_rig.h"

using namespace kv::chain;

namespace {

// How far a repeat may land from 3,000 ms after its trigger. A timer is
// never early by more than its own slack, but a loaded machine (a CI runner
// shared by parallel tests) may run it late.
constexpr qint64 kRepeatEarlyMs = 50;
constexpr qint64 kRepeatLateMs = 300;

// A start list longer than the run-2 field of 30, in UTF-8, with names
// beyond ASCII, and a second race that must never show up.
QString WriteStartList(const QString& folder) {
  QStringList lines{"Pos;Number;Name;Region;Flag;Race;Woman"};
  const QStringList regions{"NOR", "AUT", "SLO", "GER", "POL", "JPN", "FIN"};
  for (int i = 1; i <= 34; ++i) {
    QString name = QString("Jumper%1 Test").arg(i, 2, 10, QChar('0'));
    if (i == 7) name = QString::fromUtf8("\xC5\xBDiga \xC5\xA0urc");      // Žiga Šurc
    if (i == 19) name = QString::fromUtf8("J\xC3\xB8rgen \xC3\x85s");     // Jørgen Ås
    const QString region = regions[i % regions.size()];
    lines << QString("%1;%2;%3;%4;%5.png;1;0").arg(i).arg(100 + i).arg(name, region, region.toLower());
  }
  lines << "1;201;Other Race;ITA;ita.png;2;1";
  const QString path = folder + "/players.csv";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write((lines.join("\r\n") + "\r\n").toUtf8());
  return path;
}

QStringList DataFields(const QByteArray& current) {
  const QStringList lines = TitlerLines(current);
  return lines.size() == 2 ? lines[1].split(',') : QStringList();
}

// Each trigger of one kind brought exactly one cue at once, after
// Current.csv held that jumper and that value, and at most a repeat
// 3,000 ms later where no later trigger of the kind came first: a repeat
// goes out only while Current.csv still shows that jumper, and a result
// list moves it to the competitors it ranks. Every key went out over its
// own jumper's file.
void CheckCues(const std::vector<TitlerProbe::Key>& keys, const std::vector<SideSent>& sent, const SideCompetition& c,
               const QString& kind, const QString& key, int column, QList<qint64>& repeatDelays) {
  std::vector<SideSent> triggers;
  for (const SideSent& s : sent) {
    if (ToQt(s.kind) == kind) triggers.push_back(s);
  }
  QCOMPARE(triggers.size(), c.jumps.size());
  std::vector<TitlerProbe::Key> cues;
  for (const auto& k : keys) {
    if (k.name == key) cues.push_back(k);
  }
  QVERIFY2(cues.empty() || cues.front().ms >= triggers.front().ms, qPrintable(key + " before the first trigger"));
  size_t at = 0;
  for (size_t i = 0; i < triggers.size(); ++i) {
    const SideSent& t = triggers[i];
    const qint64 next = i + 1 < triggers.size() ? triggers[i + 1].ms : std::numeric_limits<qint64>::max();
    std::vector<TitlerProbe::Key> mine;
    while (at < cues.size() && cues[at].ms < next) mine.push_back(cues[at++]);
    const QString who = QString("%1 of bib %2 in run %3").arg(key).arg(t.bib).arg(t.run);
    QVERIFY2(!mine.empty(), qPrintable("no " + who));
    const QStringList fields = DataFields(mine[0].current);
    const SideJump* jump = c.Find(t.run, t.bib);
    QVERIFY(jump != nullptr);
    QCOMPARE(fields.value(2), QString::number(t.bib));
    QCOMPARE(fields.value(column), ToQt(column == 6 ? jump->speed : jump->distance));
    const qint64 room = next - mine[0].ms;
    if (room > 3000 + kRepeatLateMs) {
      QVERIFY2(mine.size() <= 2, qPrintable(QString("%1 cues for %2, expected the cue and at most its repeat").arg(mine.size()).arg(who)));
      if (mine.size() == 2) {
        const qint64 delay = mine[1].ms - mine[0].ms;
        repeatDelays << delay;
        QVERIFY2(delay >= 3000 - kRepeatEarlyMs && delay <= 3000 + kRepeatLateMs,
                 qPrintable(QString("repeat of %1 after %2 ms").arg(who).arg(delay)));
        QVERIFY2(DataFields(mine[1].current).value(2) == QString::number(t.bib),
                 qPrintable(QString("the repeat of %1 went out over another jumper's file").arg(who)));
      }
    } else {
      QVERIFY2(room < 3000 - kRepeatEarlyMs, "the pace leaves it open whether a repeat is due");
      QVERIFY2(mine.size() == 1, qPrintable(QString("%1 cues for %2, expected one").arg(mine.size()).arg(who)));
    }
  }
}

}  // namespace

class ChainTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("the X11 cue needs a display (scripts/test starts Xvfb)");
  }

  void playedCompetitionReachesFilesAndTitler() {
    QTemporaryDir dir;
    const QString results = dir.filePath("results");
    QVERIFY(QDir().mkpath(results));
    const QString startList = WriteStartList(dir.path());
    TitlerProbe probe(dir.filePath("probe.log"), results + "/Current.csv");
    QVERIFY(probe.Ready());

    Application app;
    QVERIFY(app.Start());
    app.Import(startList);
    QCOMPARE(app.State().Players.size(), size_t{35});
    app.ResultFolder(results);

    // 20 ms paces leave 80 ms between a distance and the end of the jump;
    // the pause before run 2 and the end leave room for the repeats.
    QProcess simulator;
    const QString side = dir.filePath("side.tsv");
    const quint16 port = StartSimulator(simulator, {"play", "--players", startList, "--race", "1", "--seed", "4242",
                                                    "--pace-ms", "20", "--run-gap-ms", "3400", "--chop", "--quiet",
                                                    "--port", "0", "--side-file", side});
    QVERIFY(port != 0);
    app.Watch(port);
    SideFile plan;
    QTRY_VERIFY_WITH_TIMEOUT(plan.Read(ToPath(side)) && plan.competitions.count(0) == 1, 10000);
    const SideCompetition c = plan.competitions.at(0);
    QCOMPARE(c.Jumps(1).size(), size_t{34});
    QCOMPARE(c.Jumps(2).size(), size_t{30});
    QVERIFY(FollowCompetition(app, c, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(!app.Controller().Connection().Watching(), 5000);
    QCOMPARE(app.Boxes("TCP server stopped !!!"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(simulator.state(), QProcess::NotRunning, 5000);
    QCOMPARE(simulator.exitCode(), 0);
    // The last repeats and the Last file.
    QTest::qWait(3000 + kRepeatLateMs + 100);

    const std::vector<TitlerProbe::Key> keys = probe.Stop();
    QVERIFY(plan.Read(ToPath(side)));
    QCOMPARE(ToQt(plan.played), QList<int>{0});
    CheckFiles(app, c, results);
    QList<qint64> delays;
    CheckCues(keys, plan.competitions.at(0).sent, c, "speed", "F10", 6, delays);
    CheckCues(keys, plan.competitions.at(0).sent, c, "distance", "F11", 7, delays);
    // The result lists after the last jumps of each run move Current.csv on:
    // those repeats would show another competitor.
    qInfo() << "repeats came after" << delays << "ms";
  }

  // The sample recording was made from a played competition of race 2; its
  // side file says what was sent.
  void recordedSampleReplaysThroughTheChain() {
    QTemporaryDir dir;
    const QString results = dir.filePath("results");
    QVERIFY(QDir().mkpath(results));
    TitlerProbe probe(dir.filePath("probe.log"), results + "/Current.csv");
    QVERIFY(probe.Ready());
    SideFile plan;
    QVERIFY(plan.Read(KV_SOURCE_DIR "/tests/chain/sample_side.tsv"));
    const SideCompetition c = plan.competitions.at(0);

    Application app;
    QVERIFY(app.Start());
    app.Import(kv::test::SampleFile("players.csv"));
    app.window->SelectRaceItem(1);  // Ladies HS98
    app.Controller().OnRaceSelectionChanged();
    app.ResultFolder(results);

    QProcess simulator;
    const quint16 port = StartSimulator(simulator, {"replay", kv::test::SampleFile("rehearsal.kvfeed"), "--speed",
                                                    "2", "--chop", "--quiet", "--rounds", "1", "--port", "0"});
    QVERIFY(port != 0);
    app.Watch(port);
    QVERIFY(FollowCompetition(app, c, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(!app.Controller().Connection().Watching(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(simulator.state(), QProcess::NotRunning, 5000);
    QCOMPARE(simulator.exitCode(), 0);
    QTest::qWait(700);  // the Last file

    const std::vector<TitlerProbe::Key> keys = probe.Stop();
    CheckFiles(app, c, results);
    // Every jump cued F10 and F11 after Current.csv held it, in jump order.
    for (const auto& [key, column] : {std::pair{QString("F10"), 6}, std::pair{QString("F11"), 7}}) {
      size_t at = 0;
      for (int run = 0; run < 2; ++run) {
        for (const SideJump& jump : c.Jumps(run + 1)) {
          const QString value = ToQt(column == 6 ? jump.speed : jump.distance);
          while (at < keys.size() && !(keys[at].name == key && DataFields(keys[at].current).value(2) == QString::number(jump.bib) &&
                                       DataFields(keys[at].current).value(column) == value)) {
            ++at;
          }
          QVERIFY2(at < keys.size(), qPrintable(QString("no %1 for bib %2 in run %3").arg(key).arg(jump.bib).arg(run + 1)));
          ++at;
        }
      }
    }
  }
};

QTEST_MAIN(ChainTest)
#include "chain_test.moc"
