#pragma once
// Carries each received block from a receive thread to the user-interface
// thread and brings the reply back. The relay lives on the user-interface
// thread and is shared by every hand-over callable, so it outlives every
// receive thread; once the window is gone it answers 0, which ends them.
#include <QObject>
#include <functional>
#include <memory>

#include "feed/tcp_client.h"

namespace kv::qt {

class FeedRelay final : public QObject {
 public:
  using Handler = std::function<int(const FeedBlock& block)>;

  // Created on the user-interface thread. The last owner may be a receive
  // thread: the relay is then deleted later on its own thread.
  static std::shared_ptr<FeedRelay> Create();

  // User-interface thread only.
  void Attach(Handler handler);
  void Detach();

  // The hand-over for the TCP client: a blocking queued call into the relay.
  // Called on the relay's own thread it hands over directly.
  static FeedHandOver MakeHandOver(std::shared_ptr<FeedRelay> relay);

 private:
  FeedRelay() = default;
  int Deliver(const FeedBlock& block);

  Handler handler_;
};

}  // namespace kv::qt
