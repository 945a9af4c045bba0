#include "ui/qt/feed_relay.h"

#include <QMetaObject>
#include <QThread>

namespace kv::qt {

std::shared_ptr<FeedRelay> FeedRelay::Create() {
  return std::shared_ptr<FeedRelay>(new FeedRelay, [](FeedRelay* relay) {
    if (QThread::currentThread() == relay->thread()) {
      delete relay;
    } else {
      relay->deleteLater();
    }
  });
}

void FeedRelay::Attach(Handler handler) { handler_ = std::move(handler); }

void FeedRelay::Detach() { handler_ = nullptr; }

int FeedRelay::Deliver(const FeedBlock& block) {
  if (!handler_) return 0;
  // The handler may run a nested event loop (a message box) and the window
  // may detach meanwhile; keep the callable alive for this call.
  const Handler handler = handler_;
  return handler(block);
}

FeedHandOver FeedRelay::MakeHandOver(std::shared_ptr<FeedRelay> relay) {
  return [relay = std::move(relay)](const FeedBlock& block) -> int {
    if (QThread::currentThread() == relay->thread()) return relay->Deliver(block);
    // Stays 0 when the call is never delivered: the queued event is then
    // destroyed unanswered, which also wakes this thread.
    int reply = 0;
    FeedRelay* target = relay.get();
    const bool queued = QMetaObject::invokeMethod(
        target, [target, &block, &reply] { reply = target->Deliver(block); }, Qt::BlockingQueuedConnection);
    return queued ? reply : 0;
  };
}

}  // namespace kv::qt
