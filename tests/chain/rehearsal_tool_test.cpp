// The rehearsal tool on its own: recordings taken and replayed, a recorder
// stopped by Ctrl-C or cut off, a connection dropped mid-record, the
// narration read through a pipe, and the operator's messages for what goes
// wrong.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <iterator>
#include <map>
#include <string>

#include <QTcpServer>
#include <QTcpSocket>

#include "chain/chain_rig.h"

using namespace kv::chain;

namespace {

// One line of a recording after its header: the time written on it and the bytes it stands for,
// with the escapes already undone.
struct Block {
  qint64 ms = 0;
  QByteArray bytes;
};

// The documented format, read independently of the tool.
struct Recording {
  QByteArray header;
  std::vector<Block> blocks;
  bool complete = true;  // ends with a line end
  // Joined without regard to block boundaries, since a stream may be cut into blocks differently
  // each time it is sent.
  QByteArray Bytes() const {
    QByteArray all;
    for (const Block& b : blocks) all += b.bytes;
    return all;
  }
};

// After the header each line is "ms length text", so "0 5 $Bib;" is a block at 0 ms with 5 bytes.
// A file that cannot be opened and a block whose length is wrong both give a recording without
// blocks, so callers compare bytes or block counts to notice it.
Recording ReadRecording(const QString& path) {
  QFile file(path);
  Recording r;
  if (!file.open(QIODevice::ReadOnly)) return r;
  const QByteArray all = file.readAll();
  r.complete = all.endsWith('\n');
  QList<QByteArray> lines = all.split('\n');
  // The split leaves an empty piece behind a final line end. In a file cut off mid-line, or still
  // being written, that piece is the unfinished line, which is dropped here too.
  lines.removeLast();  // after the last line end
  // value() gives an empty header for an empty file, where an index would be out of range.
  r.header = lines.value(0);
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    // Just the first two spaces separate fields; later ones belong to the text.
    const int s1 = line.indexOf(' '), s2 = line.indexOf(' ', s1 + 1);
    Block b;
    b.ms = line.left(s1).toLongLong();
    const QByteArray text = line.mid(s2 + 1);
    for (int k = 0; k < text.size(); ++k) {
      if (text[k] != '\\') {
        b.bytes += text[k];
        continue;
      }
      // Steps onto the character after the backslash; the loop's own increment then leaves it
      // behind.
      const char e = text[++k];
      if (e == 'x') {
        // Two hex digits follow the x: for \x41 the digits "41" become the one byte 0x41, and k
        // moves over both.
        b.bytes += static_cast<char>(text.mid(k + 1, 2).toInt(nullptr, 16));
        k += 2;
      } else {
        // An escape other than x, r, n and t stands for the character itself, which is how a
        // backslash is written.
        b.bytes += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
    }
    // The length counts decoded bytes, not the characters on the line. One wrong block discards
    // the whole recording, so a test cannot pass on half of it.
    if (b.bytes.size() != line.mid(s1 + 1, s2 - s1 - 1).toInt()) return {};
    r.blocks.push_back(b);
  }
  return r;
}

// The exit code stays -1 unless the tool ended by itself, which sets a crash or a timeout apart
// from the tool's own error codes.
struct Outcome {
  int exitCode = -1;
  QString out, err;
};

// Runs the tool to its end and blocks meanwhile. A tool that overruns the timeout, or does not
// start at all, is reported with exit code -1 and "<timed out>" in place of its messages.
Outcome RunTool(const QStringList& arguments, int timeoutMs = 20000) {
  QProcess process;
  process.start(Tool(KV_SIMULATOR), arguments);
  Outcome o;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
    // still runs.
    process.waitForFinished();
    o.err = "<timed out>";
    return o;
  }
  o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  o.out = QString::fromUtf8(process.readAllStandardOutput());
  o.err = QString::fromUtf8(process.readAllStandardError());
  return o;
}

// Records whatever the server on port sends until it hangs up.
Outcome Record(quint16 port, const QString& out) {
  // Allows more time than RunTool's default because the recorder lasts as long as the server keeps
  // sending.
  return RunTool({"record", "--from", QString("127.0.0.1:%1").arg(port), "--out", out}, 60000);
}

QString Sample(const char* name) { return kv::test::SampleFile(name); }

// Reckoning in whole tenths keeps the comparisons exact: "17.5" becomes 175. The product is
// rounded, not truncated, as it may fall a hair below the whole number. Text that is not a number,
// such as an empty field, throws.
int TenthsOf(const std::string& text) { return static_cast<int>(std::lround(std::stod(text) * 10)); }

// A jump's points reckoned here from what the side file says was sent:
// the K-point's points plus or minus the metres times the points per metre,
// the five marks less the highest and the lowest, the wind.
int ExpectedPoints(const SideJump& jump, int kPoint, int metreTenths, int atKTenths) {
  int marks[5];
  for (int i = 0; i < 5; ++i) marks[i] = TenthsOf(jump.marks[i]);
  // One highest and one lowest mark go, even when others equal them: 175, 180, 180, 185 and 170
  // add up to 890, less 185 and 170 leaves 535.
  const int counting = marks[0] + marks[1] + marks[2] + marks[3] + marks[4] - *std::max_element(marks, marks + 5) -
                       *std::min_element(marks, marks + 5);
  // Distances come in half metres, so "127.5" is 1275 tenths and 255 halves.
  const int halves = TenthsOf(jump.distance) / 5;
  // For K 125 with 18 tenths a metre, 255 halves are 5 past the K-point: 5 * 18 / 2 = 45, added to
  // 600. Halving is exact because the metre values in the test table are even. A very short jump
  // ends at 0, not below.
  return std::max(0, atKTenths + (halves - kPoint * 2) * metreTenths / 2 + counting + TenthsOf(jump.wind));
}

}  // namespace

// Each test runs the simulator as a process of its own on port 0, which lets the system choose a
// free port; StartSimulator returns the port, and 0 means failure. Files go to a temporary folder
// per test, so the tests do not depend on each other's order.
class RehearsalToolTest : public QObject {
  Q_OBJECT

 private slots:
  // The sample replayed at four times its speed and recorded again: the
  // same bytes, each block on time.
  void sampleReplaysAsRecorded() {
    QTemporaryDir dir;
    const Recording sample = ReadRecording(Sample("rehearsal.kvfeed"));
    QVERIFY(sample.header.startsWith("KESTRELVIEW-FEED-RECORDING 1"));
    QVERIFY(sample.blocks.size() > 10);
    QProcess server;
    const quint16 port = StartSimulator(server, {"replay", Sample("rehearsal.kvfeed"), "--speed", "4", "--rounds", "1",
                                                 "--quiet", "--port", "0"});
    QVERIFY(port != 0);
    const Outcome recorder = Record(port, dir.filePath("again.kvfeed"));
    QCOMPARE(recorder.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 5000);
    const Recording again = ReadRecording(dir.filePath("again.kvfeed"));
    // Also guards the loop below: with equal bytes, the walk through the sample's blocks cannot
    // run past the last one.
    QCOMPARE(again.Bytes(), sample.Bytes());
    // Block boundaries may differ on the way; each byte arrives when the
    // sample's block that holds it is due.
    qint64 end = 0;
    // Index of the sample block that holds the last byte received so far; sampleEnd is the number
    // of bytes up to the end of that block.
    size_t s = 0;
    qint64 sampleEnd = sample.blocks[0].bytes.size();
    // With sample blocks of 10 and 20 bytes, a received block of 15 ends inside the second one, so
    // it is measured against the second one's time.
    for (const Block& b : again.blocks) {
      end += b.bytes.size();
      while (sampleEnd < end) sampleEnd += sample.blocks[++s].bytes.size();
      // Divided by the speed given to the server: a block recorded at 400 ms is due at 100 ms.
      const qint64 due = sample.blocks[s].ms / 4;
      // Lateness gets more room than earliness, as a busy machine delays a block: one due at 100
      // ms may arrive from 80 to 250 ms.
      QVERIFY2(b.ms >= due - 20 && b.ms <= due + 150,
               qPrintable(QString("byte %1 arrived at %2 ms, due at %3 ms").arg(end).arg(b.ms).arg(due)));
    }
  }

  // Recording a played competition keeps every byte; Ctrl-C ends the
  // recording cleanly while the server still holds the line.
  void recordsUntilCtrlC() {
    QTemporaryDir dir;
    QProcess server;
    // --hold keeps the connection open after the competition, so the recorder cannot end because
    // the server hung up.
    const quint16 port =
        StartSimulator(server, {"play", "--players", Sample("players.csv"), "--race", "2", "--pace-ms", "0",
                                "--run-gap-ms", "0", "--hold", "--chop", "--quiet", "--port", "0", "--side-file",
                                dir.filePath("side.tsv")});
    QVERIFY(port != 0);
    // Started directly and not through RunTool, which would wait for the end: the signal has to
    // reach a running recorder.
    QProcess recorder;
    recorder.start(Tool(KV_SIMULATOR), {"record", "--from", QString("127.0.0.1:%1").arg(port), "--out",
                                        dir.filePath("rec.kvfeed")});
    QVERIFY(recorder.waitForStarted());
    SideFile side;
    // The side file is read again and again until it reports competition 0 as played; only then is
    // its byte count final.
    QTRY_VERIFY_WITH_TIMEOUT(side.Read(ToPath(dir.filePath("side.tsv"))) && ToQt(side.played) == QList<int>{0}, 20000);
    // Signals only after everything sent is in the file. An earlier Ctrl-C could leave out the
    // tail, and the check of the last record would depend on timing.
    QTRY_COMPARE_WITH_TIMEOUT(ReadRecording(dir.filePath("rec.kvfeed")).Bytes().size(), side.competitions[0].bytes,
                              10000);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    QVERIFY(recorder.waitForFinished(5000));
    // A process that dies of an unhandled SIGINT counts as crashed, so a normal exit shows that
    // the recorder caught it and finished its work.
    QCOMPARE(recorder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(recorder.exitCode(), 0);
    QVERIFY(QString::fromUtf8(recorder.readAllStandardOutput()).contains("Recorded "));
    const Recording rec = ReadRecording(dir.filePath("rec.kvfeed"));
    QVERIFY(rec.complete);
    QVERIFY(rec.Bytes().startsWith("$BibCurrent:"));
    QVERIFY(rec.Bytes().endsWith(";\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 5000);  // the recorder hung up
  }

  // A recorder killed in the middle of a line: the whole blocks before it
  // still replay, with a warning.
  void recordingCutOffMidBlockReplaysItsWholeBlocks() {
    QTemporaryDir dir;
    QFile sample(Sample("rehearsal.kvfeed"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray all = sample.readAll();
    // Starts at the header's line end; five more steps bring it to the end of the fifth block's
    // line.
    int cut = all.indexOf('\n');
    for (int line = 0; line < 5; ++line) cut = all.indexOf('\n', cut + 1);
    QFile truncated(dir.filePath("cut.kvfeed"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    // Keeps that line end and the 11 characters after it, the start of the sixth block's line.
    truncated.write(all.left(cut + 12));  // five whole blocks and a bit
    // Closing writes out the buffered bytes before the simulator opens the file.
    truncated.close();

    QProcess server;
    const quint16 port = StartSimulator(server, {"replay", truncated.fileName(), "--as-fast-as-possible", "--rounds",
                                                 "1", "--quiet", "--port", "0"},
                                        true);
    QVERIFY(port != 0);
    QCOMPARE(Record(port, dir.filePath("again.kvfeed")).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 5000);
    QVERIFY(QString::fromUtf8(server.readAllStandardError()).contains("ends in the middle of a block"));
    const Recording whole = ReadRecording(Sample("rehearsal.kvfeed"));
    // The bit of the sixth block must not appear, not even the part of it that could be decoded.
    QByteArray expected;
    for (int i = 0; i < 5; ++i) expected += whole.blocks[i].bytes;
    QCOMPARE(ReadRecording(dir.filePath("again.kvfeed")).Bytes(), expected);
  }

  // The first client is dropped in the middle of a record; the next one
  // gets the next competition whole.
  void cutDropsTheFirstClientMidRecord() {
    // Two rounds are played to two recorders in turn. The first is cut off and the second is not,
    // which the side file must confirm as competition 0 cut and competition 1 played.
    QTemporaryDir dir;
    QProcess server;
    const quint16 port = StartSimulator(server, {"play", "--players", Sample("players.csv"), "--race", "2",
                                                 "--pace-ms", "0", "--run-gap-ms", "0", "--cut-at", "1000", "--rounds",
                                                 "2", "--quiet", "--port", "0", "--side-file", dir.filePath("side.tsv")});
    QVERIFY(port != 0);
    QCOMPARE(Record(port, dir.filePath("first.kvfeed")).exitCode, 0);
    QCOMPARE(Record(port, dir.filePath("second.kvfeed")).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 5000);
    SideFile side;
    // Read after the server has ended, when nothing more is added to it.
    QVERIFY(side.Read(ToPath(dir.filePath("side.tsv"))));
    QCOMPARE(ToQt(side.cut), QList<int>{0});
    QCOMPARE(ToQt(side.played), QList<int>{1});
    const QByteArray first = ReadRecording(dir.filePath("first.kvfeed")).Bytes();
    // The cut may fall a little past the 1000 bytes asked for, since it has to land inside a
    // record.
    QVERIFY(first.size() >= 1000 && first.size() < 1100);
    QCOMPARE(first.size(), side.cutBytes);
    // A record runs from '$' to ';', so a last '$' behind the last ';' is a record begun and not
    // finished.
    QVERIFY2(first.lastIndexOf('$') > first.lastIndexOf(';'), "the cut fell between records");
    QCOMPARE(ReadRecording(dir.filePath("second.kvfeed")).Bytes().size(), side.competitions[1].bytes);
  }

  // Read through a pipe, as a script or a test reads it, the notice of run
  // 2 arrives as the pause before run 2 begins, in time to tick "Run2", not
  // together with run 2's first record.
  void run2NoticeReachesAPipeBeforeThePause() {
    QTemporaryDir dir;
    QProcess server;
    const int gapMs = 3000;
    // No --quiet here, because the narration on standard output is what the test reads.
    const quint16 port =
        StartSimulator(server, {"play", "--players", Sample("players.csv"), "--race", "2", "--pace-ms", "0",
                                "--run-gap-ms", QString::number(gapMs), "--port", "0", "--side-file",
                                dir.filePath("side.tsv")});
    QVERIFY(port != 0);
    // A plain socket in place of the recorder lets one loop watch the feed and the narration
    // against the same clock.
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(feed.waitForConnected(5000));
    SideFile side;
    QTRY_VERIFY_WITH_TIMEOUT(side.Read(ToPath(dir.filePath("side.tsv"))) && side.competitions.count(0) == 1, 5000);
    // The number of bytes sent before run 2, so the first byte beyond it belongs to run 2.
    const qint64 run2At = side.competitions[0].run2At;
    QVERIFY(run2At > 0);

    QElapsedTimer clock;
    clock.start();
    QByteArray narration;
    qint64 received = 0;
    qint64 noticeMs = -1, receivedAtNotice = -1, run2Ms = -1;
    while (run2Ms < 0 && clock.elapsed() < 20000) {
      // Runs the event loop, which is what fills the buffers of the socket and the pipe.
      QTest::qWait(2);
      // The pipe first: a notice that comes with run 2's bytes counts as late.
      narration += server.readAllStandardOutput();
      if (noticeMs < 0 && narration.contains("Run 2 begins")) {
        noticeMs = clock.elapsed();
        // Taken before this turn's feed bytes are added, so it counts what had arrived by the turn
        // before.
        receivedAtNotice = received;
      }
      received += feed.readAll().size();
      if (received > run2At) run2Ms = clock.elapsed();
    }
    QVERIFY2(noticeMs >= 0, narration.right(300).constData());
    QVERIFY2(run2Ms >= 0, qPrintable(QString("received %1 of run 1's %2 bytes").arg(received).arg(run2At)));
    QVERIFY(receivedAtNotice <= run2At);
    // Half the pause, 1500 of 3000 ms, is enough for an operator to act and leaves slack for a
    // slow machine. A notice held back in a buffer until run 2 would come almost together with its
    // bytes.
    QVERIFY2(run2Ms - noticeMs >= gapMs / 2,
             qPrintable(QString("the notice came %1 ms before run 2, in a pause of %2 ms")
                            .arg(run2Ms - noticeMs)
                            .arg(gapMs)));
    feed.close();
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 10000);
  }

  // BUSY, BROKEN and EARLIER are placeholders: the test puts in a port or a path that exists only
  // while it runs.
  void tellsWhatWentWrong_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString players = Sample("players.csv");
    QTest::newRow("no start list") << QStringList{"play", "--players", "/nonexistent/players.csv", "--port", "0"}
                                   << "start list /nonexistent/players.csv does not exist";
    // A folder exists but cannot be read as a file, which must give a different message from a
    // missing file.
    QTest::newRow("unreadable start list") << QStringList{"play", "--players", QDir::tempPath(), "--port", "0"}
                                           << "cannot read the start list";
    QTest::newRow("race without jumpers") << QStringList{"play", "--players", players, "--race", "9", "--port", "0"}
                                          << "no competitor of race 9";
    QTest::newRow("no recording") << QStringList{"replay", "/nonexistent/rec.kvfeed", "--port", "0"}
                                  << "cannot open the recording /nonexistent/rec.kvfeed";
    QTest::newRow("not a recording") << QStringList{"replay", players, "--port", "0"} << "is not a feed recording";
    QTest::newRow("broken recording") << QStringList{"replay", "BROKEN", "--port", "0"} << "is broken at line 3";
    // Port 1 on loopback: nobody listens. An earlier recording stays.
    QTest::newRow("no server") << QStringList{"record", "--from", "127.0.0.1:1", "--out", "EARLIER"}
                               << "cannot connect to 127.0.0.1:1";
    QTest::newRow("server not IPv4:PORT") << QStringList{"record", "--from", "scoring", "--out", "x"} << "IPv4:PORT";
    QTest::newRow("speed and as fast as possible")
        << QStringList{"replay", "x", "--speed", "2", "--as-fast-as-possible"} << "excludes";
    QTest::newRow("resume and loop") << QStringList{"play", "--players", players, "--resume", "--loop", "--port", "0"}
                                     << "--resume goes on with one competition, --loop plays one after another";
    QTest::newRow("port in use") << QStringList{"play", "--players", players, "--port", "BUSY"} << "is in use";
  }
  void tellsWhatWentWrong() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QTcpServer busy;
    // Holds a port until the test function ends, so it is still taken while the tool tries to use
    // it.
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    for (QString& argument : arguments) {
      if (argument == "BUSY") argument = QString::number(busy.serverPort());
      if (argument == "BROKEN") {
        argument = dir.filePath("broken.kvfeed");
        QFile file(argument);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("KESTRELVIEW-FEED-RECORDING 1\n0 5 $Bib;\n12 9 $Name:X;\n");  // 9 bytes said, 8 given
      }
    }
    const QString earlier = dir.filePath("earlier.kvfeed");
    for (QString& argument : arguments) {
      if (argument != "EARLIER") continue;
      argument = earlier;
      QFile file(earlier);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("KESTRELVIEW-FEED-RECORDING 1\n");
    }
    // Each of these errors has to end the tool by itself. One that went on serving or waiting
    // would be killed after 5 s and fail the next check with -1.
    const Outcome o = RunTool(arguments, 5000);
    QVERIFY2(o.exitCode > 0, qPrintable(o.err));
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    // A failed connection must not cost the operator the recording already there, so the file has
    // to be untouched.
    if (arguments.contains(earlier)) {
      QFile file(earlier);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), QByteArray("KESTRELVIEW-FEED-RECORDING 1\n"));
    }
  }

  // Points as a competition reckons them for the hill of --k-point, and
  // the figures of each jump in the side file, all recomputed here.
  void pointsFollowTheHill_data() {
    // The figures are the K-point in metres, then the points per metre and the points at the
    // K-point, both in tenths: 18 and 600 mean 1.8 and 60.0.
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<int>("kPoint");
    QTest::addColumn<int>("metreTenths");
    QTest::addColumn<int>("atKTenths");
    QTest::newRow("default K 125") << QStringList{} << 125 << 18 << 600;
    QTest::newRow("normal hill K 90") << QStringList{"--k-point", "90"} << 90 << 20 << 600;
    QTest::newRow("flying hill K 200") << QStringList{"--k-point", "200"} << 200 << 12 << 1200;
    QTest::newRow("small hill K 45") << QStringList{"--k-point", "45"} << 45 << 32 << 600;
  }
  void pointsFollowTheHill() {
    QFETCH(QStringList, option);
    QFETCH(int, kPoint);
    QFETCH(int, metreTenths);
    QFETCH(int, atKTenths);
    QTemporaryDir dir;
    QProcess server;
    const quint16 port = StartSimulator(server, QStringList{"play", "--players", Sample("players.csv"), "--race", "1",
                                                            "--seed", "11", "--pace-ms", "0", "--run-gap-ms", "0",
                                                            "--quiet", "--port", "0", "--side-file",
                                                            dir.filePath("side.tsv")} + option);
    QVERIFY(port != 0);
    QCOMPARE(Record(port, dir.filePath("rec.kvfeed")).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 5000);
    SideFile side;
    QVERIFY(side.Read(ToPath(dir.filePath("side.tsv"))));
    const kv::test::SideCompetition& c = side.competitions[0];
    QCOMPARE(c.kPoint, kPoint);
    QCOMPARE(TenthsOf(c.metrePoints), metreTenths);
    QCOMPARE(TenthsOf(c.pointsAtK), atKTenths);
    // Without this, a side file with few or no jumps would pass the loop below almost unchecked.
    QVERIFY(c.jumps.size() > 20);

    // Run 1 totals by bib, filled as the loop passes run 1 and needed in run 2. This relies on the
    // side file listing a competitor's run 1 jump first; otherwise at() throws.
    std::map<int, int> runOneTotal;
    for (size_t k = 0; k < c.jumps.size(); ++k) {
      const SideJump& jump = c.jumps[k];
      const QByteArray where = QString("run %1, bib %2").arg(jump.run).arg(jump.bib).toUtf8();
      QCOMPARE(TenthsOf(jump.points), ExpectedPoints(jump, kPoint, metreTenths, atKTenths));
      // The struck marks: the first of the highest, the last of the lowest.
      int marks[5];
      for (int i = 0; i < 5; ++i) marks[i] = TenthsOf(jump.marks[i]);
      const int* high = std::max_element(marks, marks + 5);
      // The search runs backwards, so the first lowest it meets is the last in the array; base()
      // points one past it, hence the -1. Marks 170, 180, 185, 185, 170 strike index 2 and index
      // 4. Five equal marks strike 0 and 4, never the same one twice.
      const int* low = std::min_element(std::make_reverse_iterator(marks + 5), std::make_reverse_iterator(marks)).base() - 1;
      QVERIFY2(jump.struckHighest == high - marks && jump.struckLowest == low - marks, where.constData());
      QCOMPARE(TenthsOf(jump.judgesPoints), marks[0] + marks[1] + marks[2] + marks[3] + marks[4] - *high - *low);
      // Only a wind above zero gets a plus sign; zero and negative values stay as they are.
      QCOMPARE(jump.windText, (TenthsOf(jump.wind) > 0 ? "+" : "") + jump.wind);

      // On the hill: the leader of those before him in the run, and what
      // draws level with him at the mean of their counting sums.
      if (jump.run == 1) runOneTotal[jump.bib] = TenthsOf(jump.total);
      // Found among the earlier jumps of the same run. Only a higher total replaces the leader, so
      // of two level competitors the one who jumped first stays ahead.
      const SideJump* leader = nullptr;
      int judgesSum = 0, judged = 0;
      for (size_t i = 0; i < k; ++i) {
        if (c.jumps[i].run != jump.run) continue;
        if (leader == nullptr || TenthsOf(c.jumps[i].total) > TenthsOf(leader->total)) leader = &c.jumps[i];
        judgesSum += TenthsOf(c.jumps[i].judgesPoints);
        ++judged;
      }
      QCOMPARE(jump.leaderBefore, leader ? leader->bib : 0);
      if (leader == nullptr) {
        QVERIFY2(jump.toBeat.empty() && jump.toBeatDistance.empty(), where.constData());
      } else {
        // Run 2 totals include run 1, so what he brings along is taken off: a leader at 2300 and
        // his own 1100 leave 1200 to reach.
        const int toBeat = TenthsOf(leader->total) - (jump.run == 2 ? runOneTotal.at(jump.bib) : 0);
        QCOMPARE(TenthsOf(jump.toBeat), toBeat);
        // Twice the points times the jumps judged, so that the mean stays whole.
        const int count = judged > 0 ? judged : 1;
        const int sum = judged > 0 ? judgesSum : 540;
        // Everything is scaled by 2 * count to avoid fractions. At K 125 with two judged sums
        // adding up to 1080, 250 halves give 1200 * 2 + 2160 = 4560, which is 4 times 1140: 600
        // for distance and a mean of 540.
        const auto points = [&](int halves) {
          return (atKTenths * 2 + (halves - kPoint * 2) * metreTenths) * count + sum * 2;
        };
        const int halves = TenthsOf(jump.toBeatDistance) / 5;
        QVERIFY2(points(halves) >= toBeat * 2 * count, where.constData());
        // The distance must be the shortest that suffices. For 1145 in that example 4580 is
        // needed: 250 halves give 4560, too little, and 251 give 4596, so the answer is 125.5 m.
        QVERIFY2(points(halves - 1) < toBeat * 2 * count, where.constData());
      }
      // His result: his rank in the list after him, and who leads then.
      int rank = 1, best = 0;
      // This time his own jump is included. Rank is one more than the number of higher totals, so
      // 2300, 2250 and 2250 give ranks 1, 2 and 2.
      for (size_t i = 0; i <= k; ++i) {
        if (c.jumps[i].run != jump.run) continue;
        if (TenthsOf(c.jumps[i].total) > TenthsOf(jump.total)) ++rank;
        // Here 0 means no leader yet, and the first jump of the run always takes the lead. A level
        // total does not displace an earlier one.
        if (best == 0 || TenthsOf(c.jumps[i].total) > TenthsOf(c.Find(jump.run, best)->total)) best = c.jumps[i].bib;
      }
      QCOMPARE(jump.rankAfter, rank);
      QCOMPARE(jump.leaderAfter, best);
    }
  }

  void helpExplainsTheCommands() {
    const Outcome o = RunTool({"--help"});
    QCOMPARE(o.exitCode, 0);
    // The word itself is the failure message, so a failing run names what the help lacks.
    for (const char* word : {"play", "record", "replay", "127.0.0.1"}) QVERIFY2(o.out.contains(word), word);
    const Outcome play = RunTool({"play", "--help"});
    for (const char* word : {"--resume", "--cut-at", "--loop", "--hold", "--k-point"}) {
      QVERIFY2(play.out.contains(word), word);
    }
    const Outcome replay = RunTool({"replay", "--help"});
    for (const char* word : {"--speed", "--as-fast-as-possible", "--chop", "--bind"}) {
      QVERIFY2(replay.out.contains(word), word);
    }
  }
};

// The macro's main also creates the application object, which the sockets, the processes and the
// waits in the tests depend on.
QTEST_MAIN(RehearsalToolTest)
#include "rehearsal_tool_test.moc"
