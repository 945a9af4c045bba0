// play --resume: a client that goes away in the middle of a competition and
// the next one, which goes on with it, leave Kestrelview with the records of
// one client that saw the whole competition. The streams go through the real
// parser into a state loaded from the same start list, as a restarted
// Kestrelview restores its journal and reads on.
#include <QTcpSocket>
#include <algorithm>

#include "chain/chain_rig.h"
#include "feed/scoring_stream_parser.h"
#include "files/player_import.h"

using namespace kv::chain;

namespace {

// Race 2 of the sample has eight jumpers: a competition takes a few seconds
// at this pace. The pace is also what a vanishing client has to beat: it
// must be gone before the server is one block further.
constexpr int kRace = 2;
constexpr int kPaceMs = 15;

QStringList PlayArguments(const QString& side, int paceMs) {
  return {"play", "--players", kv::test::SampleFile("players.csv"), "--race", QString::number(kRace),
          "--pace-ms", QString::number(paceMs), "--run-gap-ms", "100", "--port", "0", "--side-file", side};
}

// Connects and reads until the server hangs up.
QByteArray ReadToEnd(quint16 port) {
  QTcpSocket feed;
  feed.connectToHost(QHostAddress::LocalHost, port);
  if (!feed.waitForConnected(5000)) return "<cannot connect>";
  QByteArray bytes;
  while (feed.state() == QAbstractSocket::ConnectedState && feed.waitForReadyRead(20000)) bytes += feed.readAll();
  return bytes + feed.readAll();
}

// Connects, reads until at least keep bytes have come, and goes at once,
// leaving whatever else arrives unread, as a Kestrelview that is killed.
QByteArray ReadAndVanish(quint16 port, qint64 keep) {
  QTcpSocket feed;
  feed.connectToHost(QHostAddress::LocalHost, port);
  if (!feed.waitForConnected(5000)) return "<cannot connect>";
  QByteArray bytes;
  while (bytes.size() < keep && feed.waitForReadyRead(20000)) bytes += feed.readAll();
  feed.abort();
  return bytes;
}

// What Kestrelview makes of the connections it watched: the state stays
// (the journal), the parser starts afresh on each connection, and "Run2" is
// ticked from run 2's first byte on.
class Watcher {
 public:
  explicit Watcher(qint64 run2At) : run2At_(run2At) {
    std::u16string error;
    loaded_ = kv::ImportPlayers(state_, kv::test::SampleFile("players.csv").toStdU16String(), error, [] {});
  }
  bool Loaded() const { return loaded_; }

  // The bytes of one connection, which began at offset of the competition.
  void Connection(const QByteArray& bytes, qint64 offset) {
    parser_.Reset();
    const qint64 run2 = std::clamp<qint64>(run2At_ - offset, 0, bytes.size());
    Feed(bytes.left(run2), 0);
    Feed(bytes.mid(run2), 1);
  }

  // Every field of every competitor, and who is current, last and on the hill.
  QStringList Records() const {
    QStringList lines;
    for (const kv::PlayerRecord& p : state_.Players) {
      QStringList f{QString::number(p.Race), QString::number(p.Bip), QString::fromStdU16String(p.TcpName)};
      for (int run = 0; run < 2; ++run) {
        f << QString::fromStdU16String(p.Speed[run]) << QString::fromStdU16String(p.Distance[run])
          << QString::fromStdU16String(p.Wind[run]) << QString::number(p.Rank[run]) << QString::number(p.Points[run]);
        for (const std::u16string& mark : p.Referee[run]) f << QString::fromStdU16String(mark);
      }
      lines << f.join(',');
    }
    const auto bib = [](const kv::PlayerRecord* p) { return p ? QString::number(p->Bip) : QString("-"); };
    lines << "current " + bib(state_.Current) << "last " + bib(state_.Last) << "on hill " + bib(state_.OnHill);
    return lines;
  }

 private:
  void Feed(const QByteArray& bytes, int run) {
    if (bytes.isEmpty()) return;
    parser_.Feed(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                 kv::Selection{kRace, run});
  }

  qint64 run2At_;
  kv::CompetitionState state_;
  kv::NullTraceSink trace_;
  kv::ScoringStreamParser parser_{state_, trace_};
  bool loaded_ = false;
};

}  // namespace

class ResumeTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QByteArray whole_;  // the competition as one client gets it
  SideCompetition plan_;
  QStringList records_;  // what that client leaves

  // n-th (from 1) place of what in the whole competition; -1 when none.
  qint64 Nth(const QByteArray& what, int n) const {
    qint64 at = -1;
    for (int i = 0; i < n; ++i) {
      at = whole_.indexOf(what, at + 1);
      if (at < 0) return -1;
    }
    return at;
  }

  // Where the block (jump or result list) that holds byte `at` begins.
  qint64 BlockOf(qint64 at) const {
    const qint64 jump = whole_.lastIndexOf("$BibCurrent:", at);
    const qint64 list = whole_.lastIndexOf("$ClearList", at);
    return std::max<qint64>({0, jump, list});
  }

  // The first client kept its first `kept` bytes; the second one got
  // second. It must go on at the block under way, or at the last one sent
  // whole when the first went between two, and leave the same records.
  void CheckGoesOn(const QByteArray& first, qint64 kept, const QByteArray& second, const QString& sidePath) {
    SideFile side;
    QVERIFY(side.Read(ToPath(sidePath)));
    const qint64 from = kept > 0 ? BlockOf(kept - 1) : 0;
    QCOMPARE(ToQt(side.played), QList<int>{0});
    QCOMPARE(side.competitions[0].resumedAt, std::vector<int64_t>{from});
    QCOMPARE(second.size(), whole_.size() - from);
    QVERIFY2(second == whole_.mid(from), "the second client did not get the rest of the same competition");
    // Told once, as if unbroken.
    QCOMPARE(side.competitions[0].bytes, plan_.bytes);
    QVERIFY(side.competitions[0].jumps == plan_.jumps);

    Watcher watcher(plan_.run2At);
    QVERIFY(watcher.Loaded());
    watcher.Connection(first.left(kept), 0);
    watcher.Connection(second, from);
    QCOMPARE(watcher.Records(), records_);
  }

 private slots:
  void initTestCase() {
    QProcess server;
    const QString side = dir_.filePath("whole.tsv");
    const quint16 port = StartSimulator(server, PlayArguments(side, 0) << "--quiet");
    QVERIFY(port != 0);
    whole_ = ReadToEnd(port);
    QVERIFY(server.waitForFinished(5000));
    SideFile read;
    QVERIFY(read.Read(ToPath(side)));
    plan_ = read.competitions[0];
    QCOMPARE(whole_.size(), plan_.bytes);
    QCOMPARE(plan_.Jumps(2).size(), size_t{8});
    Watcher watcher(plan_.run2At);
    QVERIFY(watcher.Loaded());
    watcher.Connection(whole_, 0);
    records_ = watcher.Records();
    QVERIFY(records_.join('\n').contains(ToQt(plan_.jumps.back().distance)));
  }

  void clientThatVanishesIsFollowedByTheRest_data() {
    QTest::addColumn<qint64>("kept");
    const qint64 all = whole_.size();
    QTest::newRow("before any byte") << qint64{0};
    QTest::newRow("inside a jump of run 1") << Nth("$R1SpeedCurrent:", 3) + 6;
    QTest::newRow("inside a result list of run 1") << Nth("$ClearList", 4) + 60;
    QTest::newRow("between a result list and the next jump") << Nth("$BibCurrent:", 5);
    QTest::newRow("in the pause before run 2") << qint64{plan_.run2At};
    QTest::newRow("inside the first jump of run 2") << Nth("$R2SpeedCurrent:", 1) + 4;
    QTest::newRow("inside a jump of run 2") << Nth("$R2DistanceCurrent:", 4) + 3;
    QTest::newRow("inside the last record") << all - 5;
    QTest::newRow("after the last byte") << all;
  }
  void clientThatVanishesIsFollowedByTheRest() {
    QFETCH(qint64, kept);
    QVERIFY(kept >= 0 && kept <= whole_.size());
    const QString side = dir_.filePath(QString("vanish%1.tsv").arg(kept));
    QProcess server;
    const quint16 port = StartSimulator(server, PlayArguments(side, kPaceMs) << "--resume" << "--quiet");
    QVERIFY(port != 0);
    const QByteArray first = ReadAndVanish(port, kept);
    QVERIFY(first.size() >= kept);
    const QByteArray second = ReadToEnd(port);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
    CheckGoesOn(first, kept, second, side);
  }

  // The dropped link: the first client is cut off in the middle of a
  // record of the third jump, in small writes; the next one gets that jump
  // again and the rest, and the operator is told where it goes on.
  void cutFirstClientIsFollowedByTheRest() {
    const qint64 cutAt = Nth("$R1DistanceCurrent:", 3) + 4;
    const qint64 bibAt = Nth("$BibCurrent:", 3) + 12;
    const QByteArray bib = whole_.mid(bibAt, whole_.indexOf(';', bibAt) - bibAt);
    const QString side = dir_.filePath("cut.tsv");
    QProcess server;
    const quint16 port =
        StartSimulator(server, PlayArguments(side, 0) << "--resume" << "--chop" << "--cut-at" << QString::number(cutAt));
    QVERIFY(port != 0);
    const QByteArray first = ReadToEnd(port);
    const QByteArray second = ReadToEnd(port);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
    SideFile read;
    QVERIFY(read.Read(ToPath(side)));
    QCOMPARE(ToQt(read.cut), QList<int>{0});
    QCOMPARE(first.size(), read.cutBytes);
    QVERIFY2(first.lastIndexOf('$') > first.lastIndexOf(';'), "the cut fell between records");
    CheckGoesOn(first, first.size(), second, side);
    const QString out = QString::fromUtf8(server.readAllStandardOutput());
    QVERIFY2(out.contains("Client 2 connected: resuming at jump 3 of run 1 (bib " + QString::fromUtf8(bib) + ")."),
             qPrintable(out.right(2000)));
  }
};

QTEST_MAIN(ResumeTest)
#include "resume_test.moc"
