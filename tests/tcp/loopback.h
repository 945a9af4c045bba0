#pragma once
// The rig of the connection tests: the loopback scoring server, and a
// user-interface loop of the test's own, so that the receive thread's
// hand-over blocks as it does against the real window.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feed/tcp_client.h"
#include "support/loopback_server.h"

namespace kv::test {

using namespace std::chrono_literals;

// Generous: only a broken build ever waits this long.
inline constexpr auto kPatience = 10s;

inline constexpr uint32_t kLoopback = 0x7F000001;

// Polls a condition that another thread or process makes true.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

inline size_t OpenDescriptors() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
}

// What the test's user-interface thread saw of one block.
struct SeenBlock {
  std::shared_ptr<FeedConnection> connection;  // held: its address stays its own
  int count;
  int reply;
};

// The user-interface side of the hand-over. The receive threads queue their
// blocks and wait; the test thread plays the user-interface thread and runs
// them through the handler. The queue is shared with the threads, so a
// thread that outlives the test still finds it, closed: it then gets 0 as
// from a window that is gone.
class UiLoop {
 public:
  using Handler = std::function<int(const FeedBlock&)>;

  UiLoop() : queue_(std::make_shared<Queue>()) {}
  ~UiLoop() { Close(); }
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;

  void SetHandler(Handler handler) { handler_ = std::move(handler); }

  FeedHandOver HandOver() const {
    return [queue = queue_](const FeedBlock& block) { return queue->Deliver(block); };
  }

  // Handles one waiting block; false when none came in time.
  bool RunOne(std::chrono::milliseconds patience = kPatience) {
    Request* request = queue_->Take(patience);
    if (request == nullptr) return false;
    const FeedBlock& block = *request->block;
    received.append(reinterpret_cast<const char*>(block.data), static_cast<size_t>(block.count));
    const int reply = handler_(block);
    seen.push_back({block.connection, block.count, reply});
    queue_->Reply(request, reply);
    return true;
  }

  // Handles blocks until condition holds; false when it did not in time.
  bool RunUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !RunOne(left)) return condition();
    }
    return true;
  }

  size_t Pending() const { return queue_->Pending(); }

  // As the window going away: every waiting and later hand-over gets 0.
  void Close() { queue_->Close(); }

  // Copies of the hand-over alive: the client's, plus one per receive thread
  // that has not yet returned.
  long HandOverCopies() const { return queue_.use_count() - 1; }

  std::vector<SeenBlock> seen;
  std::string received;  // the bytes of every block handled, in order

 private:
  struct Request {
    const FeedBlock* block;
    int reply = 0;
    bool done = false;
  };

  class Queue {
   public:
    int Deliver(const FeedBlock& block) {
      Request request{&block};
      std::unique_lock lock(mutex_);
      if (closed_) return 0;
      waiting_.push_back(&request);
      changed_.notify_all();
      changed_.wait(lock, [&] { return request.done; });
      return request.reply;
    }

    Request* Take(std::chrono::milliseconds patience) {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, patience, [&] { return !waiting_.empty(); })) return nullptr;
      Request* request = waiting_.front();
      waiting_.pop_front();
      return request;
    }

    void Reply(Request* request, int reply) {
      std::lock_guard lock(mutex_);
      request->reply = reply;
      request->done = true;
      changed_.notify_all();
    }

    void Close() {
      std::lock_guard lock(mutex_);
      closed_ = true;
      for (Request* request : waiting_) request->done = true;
      waiting_.clear();
      changed_.notify_all();
    }

    size_t Pending() const {
      std::lock_guard lock(mutex_);
      return waiting_.size();
    }

   private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request*> waiting_;
    bool closed_ = false;
  };

  std::shared_ptr<Queue> queue_;
  Handler handler_;
};

}  // namespace kv::test
