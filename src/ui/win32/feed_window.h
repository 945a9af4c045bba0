#pragma once
// Carries each received block from a receive thread to the main window with
// a blocking SendMessageW of WM_FEED_DATA and brings the reply back. The
// target is shared by every hand-over callable, so it outlives every receive
// thread; once the window is gone, or detached, the send fails and answers
// 0, which ends the thread.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "feed/tcp_client.h"

namespace kv::win32 {

// wParam: the byte count of the read; lParam: the block (with the read
// buffer and its connection). The reply is 1 to keep reading.
inline constexpr UINT WM_FEED_DATA = WM_USER + 1;

class FeedWindow {
 public:
  // User-interface thread only.
  void Attach(HWND window) { window_.store(window); }
  void Detach() { window_.store(nullptr); }

  // The hand-over for the TCP client.
  static FeedHandOver MakeHandOver(std::shared_ptr<FeedWindow> target);

  // In the window's WM_FEED_DATA handler: the block the message carries, or
  // none when no hand-over of this process is waiting on it (a message sent
  // or posted by some other program must not be taken for a pointer).
  const FeedBlock* Accept(LPARAM lParam) const;

 private:
  int Send(const FeedBlock& block);

  std::atomic<HWND> window_{nullptr};
  mutable std::mutex mutex_;
  std::vector<const FeedBlock*> inFlight_;  // at most one per receive thread
};

}  // namespace kv::win32
