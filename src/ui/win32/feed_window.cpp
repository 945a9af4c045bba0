#include "ui/win32/feed_window.h"

#include <algorithm>

namespace kv::win32 {

FeedHandOver FeedWindow::MakeHandOver(std::shared_ptr<FeedWindow> target) {
  return [target = std::move(target)](const FeedBlock& block) -> int { return target->Send(block); };
}

int FeedWindow::Send(const FeedBlock& block) {
  const HWND window = window_.load();
  if (window == nullptr) return 0;
  {
    std::lock_guard lock(mutex_);
    inFlight_.push_back(&block);
  }
  // Returns once the user-interface thread has handled the block, or at once
  // with 0 when the window no longer exists. The lock is not held meanwhile:
  // the handler takes it.
  const LRESULT reply = SendMessageW(window, WM_FEED_DATA, static_cast<WPARAM>(block.count),
                                     reinterpret_cast<LPARAM>(&block));
  {
    std::lock_guard lock(mutex_);
    inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), &block));
  }
  return reply == 1 ? 1 : 0;
}

const FeedBlock* FeedWindow::Accept(LPARAM lParam) const {
  const auto* block = reinterpret_cast<const FeedBlock*>(lParam);
  std::lock_guard lock(mutex_);
  return std::find(inFlight_.begin(), inFlight_.end(), block) != inFlight_.end() ? block : nullptr;
}

}  // namespace kv::win32
