// The hand-over of received blocks between threads, and the feed trace.
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

#include "ui/qt/feed_relay.h"
#include "ui/qt/feed_trace.h"

using kv::FeedBlock;
using kv::qt::FeedRelay;

namespace {

// Runs handOver on a thread of its own, as a receive thread does.
class ReceiveThread {
 public:
  ReceiveThread(kv::FeedHandOver handOver, int count)
      : thread_([this, handOver = std::move(handOver), count] {
          const unsigned char bytes[] = "$BibCurrent:7;";
          FeedBlock block;
          block.count = count;
          block.data = bytes;
          reply_ = handOver(block);
          done_ = true;
        }) {}
  ~ReceiveThread() { thread_.join(); }
  bool Done() const { return done_; }
  int Reply() const { return reply_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> reply_{-1};
  std::thread thread_;
};

}  // namespace

class FeedTest : public QObject {
  Q_OBJECT

 private slots:
  void blocksAreHandledOnTheUiThread() {
    auto relay = FeedRelay::Create();
    QThread* handledOn = nullptr;
    QByteArray seen;
    relay->Attach([&](const FeedBlock& block) {
      handledOn = QThread::currentThread();
      seen = QByteArray(reinterpret_cast<const char*>(block.data), block.count);
      return 1;
    });
    ReceiveThread receiver(FeedRelay::MakeHandOver(relay), 14);
    QTRY_VERIFY(receiver.Done());
    QCOMPARE(receiver.Reply(), 1);
    QCOMPARE(handledOn, QThread::currentThread());
    QCOMPARE(seen, QByteArray("$BibCurrent:7;"));
  }

  void aWaitingThreadWakesWithZeroWhenTheWindowGoes() {
    auto relay = FeedRelay::Create();
    bool handled = false;
    relay->Attach([&](const FeedBlock&) {
      handled = true;
      return 1;
    });
    QPointer<FeedRelay> alive(relay.get());
    {
      ReceiveThread receiver(FeedRelay::MakeHandOver(relay), 5);
      // No event is handled meanwhile: the thread is blocked in its hand-over
      // when the window goes, detaching the relay and dropping its reference.
      QThread::msleep(50);
      relay->Detach();
      relay.reset();
      QTRY_VERIFY(receiver.Done());
      QCOMPARE(receiver.Reply(), 0);
    }
    QVERIFY(!handled);
    // The thread held the last reference; the relay is deleted on its own
    // thread afterwards.
    QTRY_VERIFY(alive.isNull());
  }

  void traceIsOffUntilSwitchedOn() {
    kv::qt::FeedTraceSink sink;
    QVERIFY(!sink.Enabled());
    QLoggingCategory::setFilterRules("kestrelview.feed.debug=true");
    QVERIFY(sink.Enabled());
    captured_.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&FeedTest::Capture);
    sink.Write(u"BibCurrent:17\r\n");
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(!sink.Enabled());
    QCOMPARE(captured_, QStringList({"kestrelview.feed: BibCurrent:17"}));
  }

 private:
  static void Capture(QtMsgType, const QMessageLogContext& context, const QString& text) {
    captured_ << QString::fromLatin1(context.category) + ": " + text;
  }
  static inline QStringList captured_;
};

QTEST_MAIN(FeedTest)
#include "feed_test.moc"
