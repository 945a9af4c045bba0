// "Watch" and "TCP..." against a scoring server on the loopback interface.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fake_view.h"
#include "support/loopback_server.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// The window's blocking hand-over, played by the test thread: a receive
// thread waits in Deliver until the test pumps its block through the
// controller. Closing wakes every waiter with reply 0.
class HandOverQueue {
 public:
  int Deliver(const FeedBlock& block) {
    std::unique_lock lock(mutex_);
    if (closed_) return 0;
    Pending pending{&block};
    queue_.push_back(&pending);
    changed_.notify_all();
    changed_.wait(lock, [&] { return pending.done; });
    return pending.reply;
  }

  // Handles one waiting block; false when none came within the time.
  bool PumpOne(const std::function<int(const FeedBlock&)>& handle, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return !queue_.empty(); })) return false;
    Pending* pending = queue_.front();
    queue_.pop_front();
    lock.unlock();
    const int reply = handle(*pending->block);
    lock.lock();
    pending->reply = reply;
    pending->done = true;
    changed_.notify_all();
    return true;
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Pending* pending : queue_) pending->done = true;
    queue_.clear();
    changed_.notify_all();
  }

 private:
  struct Pending {
    const FeedBlock* block;
    int reply = 0;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending*> queue_;
  bool closed_ = false;
};

class Watch : public ControllerTest {
 protected:
  Watch() : Watch(std::make_shared<HandOverQueue>()) {}
  explicit Watch(std::shared_ptr<HandOverQueue> queue)
      : ControllerTest([queue](const FeedBlock& block) { return queue->Deliver(block); }), queue_(std::move(queue)) {}
  ~Watch() override { queue_->Close(); }

  // Runs received blocks through the controller until done holds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto handle = [this](const FeedBlock& block) { return controller->OnFeedData(block); };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue_->PumpOne(handle, 50ms);
    }
    return true;
  }

  // Ticks "Watch" for server and takes the connection there.
  void WatchServer(LoopbackServer& server) {
    settings.ServerPort = server.port();
    view.watch = true;
    controller->OnWatchClicked();
    server.Accept();
  }

  std::shared_ptr<HandOverQueue> queue_;
};

TEST_F(Watch, DataArrivingUnderTheStartBoxIsParsedAndShown) {
  AddCompetitors();
  LoopbackServer server;
  settings.ServerPort = server.port();
  const std::string stream = "$BibCurrent:5;$R1SpeedCurrent:93.1;\r\n";
  view.watch = true;  // the click has ticked it
  view.onMessage = [&] {
    server.Accept();
    server.Send(stream);
    ASSERT_TRUE(PumpUntil([&] { return controller->Connection().BytesReceived() == static_cast<int32_t>(stream.size()); }));
    Tick();
  };

  controller->OnWatchClicked();

  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, u"Start TCP Watching");
  EXPECT_EQ(view.messages[0].caption, u"Kestrelview");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::None);
  EXPECT_TRUE(view.watch);
  EXPECT_EQ(view.statusText, u"TCP data size = 37");
  EXPECT_EQ(view.currentText, u"BIP:5  Speed=93.1/  Distance=/  Score=123.4/250.0");
  EXPECT_EQ(cue.posts, std::vector<uint32_t>{kHotKeyF10});

  server.ClosePeer();
  ASSERT_TRUE(PumpUntil([&] { return !view.watch; }));
  Tick();

  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[1].text, u"TCP server stopped !!!");
  EXPECT_EQ(view.messages[1].icon, MessageIcon::Warning);
  EXPECT_EQ(view.statusText, u"TCP not connected");
}

TEST_F(Watch, TcpSettingsOkWithWatchTickedConnectsToTheNewServer) {
  LoopbackServer refusing(LoopbackServer::Connects::Refused);
  view.watch = true;
  view.tcpSettings = [&](uint32_t&, int32_t& port, bool&) {
    port = refusing.port();
    return true;
  };

  controller->OnTcpSettings();

  EXPECT_EQ(settings.ServerPort, refusing.port());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, u"Can't connect to specified IP & port!\r\nError = 111.");
  EXPECT_EQ(view.messages[0].caption, u"Start TCP Watching");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
  EXPECT_FALSE(view.watch);
  EXPECT_FALSE(controller->Connection().Watching());
}

TEST_F(Watch, TcpSettingsWhileWatchingKeepTheConnectionUntilWatchIsCleared) {
  LoopbackServer server;
  LoopbackServer other(LoopbackServer::Connects::Refused);
  settings.ServerPort = server.port();
  view.watch = true;
  controller->OnWatchClicked();
  ASSERT_TRUE(controller->Connection().Watching());
  server.Accept();
  view.tcpSettings = [&](uint32_t&, int32_t& port, bool&) {
    port = other.port();
    return true;
  };

  controller->OnTcpSettings();

  EXPECT_EQ(settings.ServerPort, other.port());
  EXPECT_TRUE(controller->Connection().Watching()) << "the open connection stays";
  EXPECT_EQ(view.messages.size(), 1u) << "only the first start was told";

  view.watch = false;
  controller->OnTcpSettings();
  Tick();

  EXPECT_FALSE(controller->Connection().Watching());
  EXPECT_EQ(view.statusText, u"TCP not connected");
  EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(Watch, StatusLineShowsTheByteCountOnlyWhileWatching) {
  LoopbackServer server;
  WatchServer(server);
  view.statusText = u"stale";
  Tick();
  EXPECT_EQ(view.statusText, u"TCP data size = 0");

  // Bytes without a "$" change nothing but the count.
  const std::string block(16384, ' ');
  server.Send(block);
  ASSERT_TRUE(PumpUntil([&] { return controller->Connection().BytesReceived() == 16384; }));
  view.statusText = u"stale";
  Tick();
  EXPECT_EQ(view.statusText, u"TCP data size = 16384");

  view.watch = false;
  controller->OnWatchClicked();
  view.statusText = u"stale";
  Tick();
  EXPECT_EQ(view.statusText, u"TCP not connected");
  view.statusText = u"stale";
  Tick();
  EXPECT_EQ(view.statusText, u"stale") << "the line is set once a change";
}

// A failed Current write opens a box whose nested loop keeps ticking: those
// ticks must neither open a second box nor run ahead of the open one.
TEST_F(Watch, OpenCurrentBoxHoldsFurtherTicksAndTheLoopResumesAfterIt) {
  AddCompetitors();
  LoopbackServer server;
  WatchServer(server);
  server.Send("       ");
  ASSERT_TRUE(PumpUntil([&] { return controller->Connection().BytesReceived() == 7; }));
  // Every write of the titler files fails: the folder does not exist.
  settings.ResultPath = dir.u16("missing/Result.csv");
  state.Current = &state.Players.front();
  state.CurrentChanged = state.StandingsChanged = true;
  const int refills = view.rowRefills;
  view.onMessage = [&] {
    EXPECT_EQ(view.statusText, u"TCP data size = 7") << "the status line comes first";
    EXPECT_FALSE(state.CurrentChanged) << "cleared before its work";
    state.CurrentChanged = true;  // the feed moves on under the box
    Tick();
    Tick();
    EXPECT_TRUE(state.StandingsChanged);
    EXPECT_EQ(view.rowRefills, refills) << "the list waits for the box";
  };
  const size_t startBoxes = view.messages.size();

  Tick();

  ASSERT_EQ(view.messages.size(), startBoxes + 1);
  const ShownMessage& box = view.messages.back();
  EXPECT_EQ(box.text, u"Can't create file '" + dir.u16("missing/tmp.csv") + u"'\r\nError = 2.");
  EXPECT_EQ(box.caption, u"Save Current Player Info");
  EXPECT_EQ(box.icon, MessageIcon::Error);
  EXPECT_EQ(view.deepestBoxNesting, 1);
  EXPECT_EQ(view.currentText, u"BIP:17  Speed=/  Distance=/  Score=0.0/0.0");
  EXPECT_EQ(view.rowRefills, refills + 1);
  EXPECT_FALSE(state.StandingsChanged);

  Tick();  // the change raised under the box is handled now

  EXPECT_EQ(view.messages.size(), startBoxes + 2);
  EXPECT_FALSE(state.CurrentChanged);
}

size_t EntriesIn(const char* folder) {
  const std::filesystem::directory_iterator entries(folder);
  return static_cast<size_t>(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
}

// An operator who toggles Watch in a hurry: every connection's thread ends
// by itself and takes its socket along.
// With "Reconnect automatically" a dropped link is tried again every
// second, off the window's thread, while "Watch" stays ticked; no box.
class Reconnect : public Watch {
 protected:
  Reconnect() { settings.Reconnect = true; }
  // The reconnect timer's ticks, at its period, until done holds.
  bool TickUntil(const std::function<bool()>& done, int ticks = 100) {
    for (int i = 0; i < ticks; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
      controller->OnTimer(kReconnectTimer);
      Tick();
    }
    return done();
  }
};

TEST_F(Reconnect, DroppedLinkComesBackAndTheCutRecordIsDiscarded) {
  AddCompetitors();
  LoopbackServer server;
  WatchServer(server);
  // The drop cuts a record: its tail must not join the next connection's.
  const std::string before = "$BibCurrent:5;$R1SpeedCurr";
  server.Send(before);
  ASSERT_TRUE(PumpUntil([&] { return controller->Connection().BytesReceived() == int32_t(before.size()); }));
  server.ClosePeer();
  ASSERT_TRUE(PumpUntil([&] { return !controller->Connection().Watching(); }));
  Tick();

  EXPECT_EQ(view.messages.size(), 1u) << "only the start box";
  EXPECT_TRUE(view.watch);
  EXPECT_TRUE(view.TimerRunning(kReconnectTimer));
  ASSERT_TRUE(TickUntil([&] { return controller->Connection().Watching(); }));
  EXPECT_FALSE(view.TimerRunning(kReconnectTimer));
  server.Accept();
  server.Send("ent:93.1;$BibCurrent:5;$R1SpeedCurrent:94.2;");
  ASSERT_TRUE(PumpUntil([&] { return !cue.posts.empty(); }));
  Tick();
  EXPECT_EQ(cue.Joined(), "F10");
  EXPECT_EQ(view.currentText, u"BIP:5  Speed=94.2/  Distance=/  Score=123.4/250.0");
  EXPECT_TRUE(view.statusText.starts_with(u"TCP data size = ")) << Utf16ToUtf8(view.statusText);
  EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(Reconnect, ServerAwayIsTriedEverySecondUntilWatchIsCleared) {
  LoopbackServer server;
  LoopbackServer refusing(LoopbackServer::Connects::Refused);
  WatchServer(server);
  // The link drops and the server is away: its port now refuses.
  settings.ServerPort = refusing.port();
  server.ClosePeer();
  ASSERT_TRUE(PumpUntil([&] { return !controller->Connection().Watching(); }));
  const std::u16string port = AsciiToUtf16(std::to_string(refusing.port()));
  // The try first: a line too long for its control loses the address's end.
  EXPECT_EQ(view.statusText, u"Reconnecting (try 1) to 127.0.0.1:" + port + u"...");
  ASSERT_TRUE(TickUntil([&] { return view.statusText.starts_with(u"Reconnecting (try 3) to "); }, 30));
  EXPECT_TRUE(view.watch);
  EXPECT_EQ(view.messages.size(), 1u);

  view.watch = false;
  controller->OnWatchClicked();
  Tick();
  EXPECT_EQ(view.statusText, u"TCP not connected");
  EXPECT_FALSE(view.TimerRunning(kReconnectTimer));
  EXPECT_FALSE(controller->Connection().Watching());
}

TEST_F(Reconnect, OffByDefaultTheDropStopsWatchingWithTheBox) {
  settings.Reconnect = false;
  LoopbackServer server;
  WatchServer(server);
  server.ClosePeer();
  ASSERT_TRUE(PumpUntil([&] { return !view.watch; }));
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[1].text, u"TCP server stopped !!!");
  EXPECT_FALSE(view.TimerRunning(kReconnectTimer));
}

TEST_F(Watch, TogglingWatchTwoHundredTimesLeavesNoThreadOrDescriptor) {
  LoopbackServer server;
  settings.ServerPort = server.port();
  // A sanitizer starts a helper thread of its own with the first thread.
  std::thread([] {}).join();
  const size_t threadsBefore = EntriesIn("/proc/self/task");
  const size_t descriptorsBefore = EntriesIn("/proc/self/fd");

  for (int i = 0; i < 200; ++i) {
    view.watch = true;
    controller->OnWatchClicked();
    ASSERT_TRUE(controller->Connection().Watching()) << "toggle " << i;
    server.Accept();
    view.watch = false;
    controller->OnWatchClicked();
    ASSERT_FALSE(controller->Connection().Watching());
    server.ClosePeer();
  }
  Tick();

  EXPECT_EQ(view.messages.size(), 200u) << "one start box a toggle, nothing else";
  EXPECT_EQ(view.statusText, u"TCP not connected");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (EntriesIn("/proc/self/task") > threadsBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(EntriesIn("/proc/self/task"), threadsBefore);
  EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptorsBefore);
}

}  // namespace
}  // namespace kv::test
