#include "feed/tcp_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loopback.h"
#include "platform/trace.h"
#include "support/fake_view.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "ui/core/controller.h"
#include "ui/core/race_selector.h"

namespace kv::test {
namespace {

// One main window's worth of feed: state, window and the controller with
// its client, with the test thread as the user-interface thread.
class TcpClientTest : public ::testing::Test {
 protected:
  TcpClientTest() {
    state.Races = {RaceInfo{1, false, u"Men HS140"}};
    for (int bib : {5, 17}) state.Players.push_back(Player().Bib(bib).Race(1));
    settings.ServerPort = server.port();
    ui.SetHandler([this](const FeedBlock& block) { return controller.OnFeedData(block); });
  }

  // No thread of this test may run into the next one.
  void TearDown() override {
    controller.StopWatching();
    ui.Close();
    EXPECT_TRUE(ReceiveThreadsLeft(0));
  }

  PlayerRecord* Bib(int bib) { return FindByBip(state, SelectedRace(state, window), bib); }
  TcpClient& Client() { return controller.Connection(); }
  void Feed(std::string_view bytes) {
    controller.OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  // The operator ticks "Watch" and closes the "Start TCP Watching" box;
  // returns the server's end of the new connection.
  LoopbackServer::Peer StartWatching() {
    window.watch = true;
    controller.OnWatchClicked();
    return Client().Watching() ? server.Accept() : LoopbackServer::Peer{};
  }

  std::vector<ShownMessage> MessagesExceptStart() const {
    std::vector<ShownMessage> rest;
    for (const ShownMessage& m : window.messages) {
      if (m.text != u"Start TCP Watching") rest.push_back(m);
    }
    return rest;
  }

  // Waits until this many receive threads are left: a thread lets go of its
  // copy of the hand-over when it returns, after closing its socket.
  bool ReceiveThreadsLeft(long count) {
    return WaitFor([&] { return ui.HandOverCopies() - clientCopies == count; });
  }

  LoopbackServer server;
  CompetitionState state;
  Settings settings;
  FakeView window;
  RecordingCue cue;
  NullTraceSink trace;
  UiLoop ui;
  KestrelviewController controller{state, settings, window, cue, trace, ui.HandOver()};
  const long clientCopies = ui.HandOverCopies();
};

TEST_F(TcpClientTest, StartConnectsAndParsesWhatArrivesWhileTheBoxIsOpen) {
  // What an earlier connection left behind: an unfinished record, and a
  // jumper block. Carried over, either would give bib 5 the name X.
  Feed("$BibCurrent:5;$BibCurrent:5");
  ASSERT_EQ(state.Current, Bib(5));
  const std::string stream = ";$NameCurrent:X;$BibCurrent:17;";
  PlayerRecord* currentInBox = nullptr;
  bool checkedInBox = true;
  window.onMessage = [&] {
    const LoopbackServer::Peer peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(server.Send(peer, stream));
    ASSERT_TRUE(ui.RunUntil([&] { return Client().BytesReceived() == static_cast<int>(stream.size()); }));
    currentInBox = state.Current;
    checkedInBox = window.watch;
  };
  window.watch = false;  // started from the TCP Settings dialog: the box ticks it
  controller.StartWatching();

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, u"Start TCP Watching");
  EXPECT_EQ(window.messages[0].caption, u"Kestrelview");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(currentInBox, Bib(17));
  EXPECT_EQ(Bib(5)->TcpName, u"");
  EXPECT_FALSE(checkedInBox);
  EXPECT_TRUE(window.watch);
  EXPECT_TRUE(Client().Watching());
  EXPECT_NE(Client().Socket(), kInvalidSocket);
  EXPECT_TRUE(Client().TakeStatusChange());

  // Starting again while watching changes nothing.
  controller.StartWatching();
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(Client().BytesReceived(), static_cast<int>(stream.size()));
}

TEST_F(TcpClientTest, RefusedConnectionIsReportedWithErrno) {
  server.StopListening();
  StartWatching();

  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, u"Can't connect to specified IP & port!\r\nError = 111.");
  EXPECT_EQ(window.messages[0].caption, u"Start TCP Watching");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::Error);
  EXPECT_FALSE(window.watch);
  EXPECT_FALSE(Client().Watching());
  EXPECT_EQ(Client().Socket(), kInvalidSocket);
}

TEST_F(TcpClientTest, SocketThatCannotBeCreatedIsReportedWithErrno) {
  // Lower the descriptor limit to the lowest free number: socket() then
  // fails with EMFILE. Nothing but the connect runs under the limit (UBSan's
  // own type checks need a descriptor).
  TcpClient& client = Client();
  const int lowestFree = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::u16string errorText;
  const bool connected = client.Connect(kLoopback, server.port(), errorText);
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_FALSE(connected);
  EXPECT_EQ(errorText, u"Can't create socket!\r\nError = 24.");
  EXPECT_FALSE(Client().Watching());
}

TEST_F(TcpClientTest, ServerClosingStopsWatchingWithOneWarning) {
  const size_t descriptors = OpenDescriptors();
  const LoopbackServer::Peer peer = StartWatching();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(server.Send(peer, "$BibCurrent:17;"));
  server.Close(peer);
  ASSERT_TRUE(ui.RunUntil([&] { return !MessagesExceptStart().empty(); }));
  // Nothing follows the end of the stream.
  ASSERT_TRUE(ReceiveThreadsLeft(0));
  EXPECT_EQ(ui.Pending(), 0u);
  EXPECT_EQ(OpenDescriptors(), descriptors);  // the thread closed its socket

  const auto messages = MessagesExceptStart();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, u"TCP server stopped !!!");
  EXPECT_EQ(messages[0].caption, u"Kestrelview");
  EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(ui.seen.back().count, 0);
  EXPECT_EQ(ui.seen.back().reply, 0);
  EXPECT_FALSE(window.watch);
  EXPECT_FALSE(Client().Watching());
  EXPECT_EQ(Client().Socket(), kInvalidSocket);
  EXPECT_EQ(Client().BytesReceived(), 0);
  EXPECT_EQ(state.Current, Bib(17));
}

TEST_F(TcpClientTest, ServerClosingWhileStartBoxIsOpenLeavesWatchClear) {
  window.onMessage = [&] {
    if (window.messages.size() != 1) return;
    const LoopbackServer::Peer peer = server.Accept();
    ASSERT_TRUE(peer);
    server.Close(peer);
    ASSERT_TRUE(ui.RunUntil([&] { return window.messages.size() == 2; }));
  };
  window.watch = false;
  controller.StartWatching();

  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[1].text, u"TCP server stopped !!!");
  EXPECT_FALSE(Client().Watching());
  EXPECT_FALSE(window.watch);
}

TEST_F(TcpClientTest, StoppingWhileServerIsSilentReturnsAtOnce) {
  const size_t descriptors = OpenDescriptors();
  const LoopbackServer::Peer peer = StartWatching();
  ASSERT_TRUE(peer);
  Client().TakeStatusChange();

  window.watch = false;
  controller.OnWatchClicked();

  EXPECT_FALSE(Client().Watching());
  EXPECT_EQ(Client().Socket(), kInvalidSocket);
  EXPECT_TRUE(Client().TakeStatusChange());
  // The thread wakes from its read, closes its socket and ends silently.
  ASSERT_TRUE(ReceiveThreadsLeft(0));
  EXPECT_EQ(OpenDescriptors(), descriptors + 1);  // the server's end is still open
  EXPECT_EQ(ui.Pending(), 0u);
  EXPECT_EQ(MessagesExceptStart().size(), 0u);
}

TEST_F(TcpClientTest, StoppingWhileThreadWaitsForItsHandOverNeitherWaitsNorFeeds) {
  const LoopbackServer::Peer peer = StartWatching();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(server.Send(peer, "$BibCurrent:17;"));
  ASSERT_TRUE(WaitFor([&] { return ui.Pending() == 1; }));

  // Waiting here for the thread would wait forever: it waits for us.
  controller.StopWatching();
  ASSERT_TRUE(ui.RunOne());

  EXPECT_EQ(ui.seen.back().reply, 0);
  EXPECT_EQ(Client().BytesReceived(), 0);
  EXPECT_EQ(state.Current, nullptr);
  EXPECT_TRUE(ReceiveThreadsLeft(0));
  EXPECT_EQ(MessagesExceptStart().size(), 0u);
}

// Where the old connection's thread is when the operator reconnects.
enum class OldThread { InItsRead, InItsHandOver };

class TcpReconnectTest : public TcpClientTest, public ::testing::WithParamInterface<OldThread> {};

TEST_P(TcpReconnectTest, NewConnectionNeverSeesTheOldOne) {
  const LoopbackServer::Peer oldPeer = StartWatching();
  ASSERT_TRUE(oldPeer);
  // An unfinished record of the old connection is parsed...
  ASSERT_TRUE(server.Send(oldPeer, "junk $BibCurrent:5"));
  ASSERT_TRUE(ui.RunOne());
  ASSERT_EQ(Client().BytesReceived(), 18);
  const auto oldConnection = ui.seen.back().connection;
  if (GetParam() == OldThread::InItsHandOver) {
    // ...and a whole jump is left waiting in the old thread's hand-over.
    ASSERT_TRUE(server.Send(oldPeer, "$BibCurrent:5;$NameCurrent:OLD;"));
    ASSERT_TRUE(WaitFor([&] { return ui.Pending() == 1; }));
  }

  window.watch = false;
  controller.OnWatchClicked();
  const LoopbackServer::Peer newPeer = StartWatching();
  ASSERT_TRUE(newPeer);
  EXPECT_EQ(Client().BytesReceived(), 0);
  // The old server goes on talking, then hangs up: none of it may arrive.
  server.Send(oldPeer, "$BibCurrent:5;$NameCurrent:OLD;");
  server.Close(oldPeer);
  const std::string fresh = "$BibCurrent:17;$NameCurrent:NEW;";
  ASSERT_TRUE(server.Send(newPeer, fresh));
  ASSERT_TRUE(ui.RunUntil([&] { return Client().BytesReceived() == static_cast<int>(fresh.size()); }));
  EXPECT_TRUE(ReceiveThreadsLeft(1));
  while (ui.RunOne(0ms)) {
  }

  EXPECT_EQ(Client().BytesReceived(), static_cast<int>(fresh.size()));
  EXPECT_EQ(Bib(5)->TcpName, u"");
  EXPECT_EQ(Bib(17)->TcpName, u"NEW");
  EXPECT_EQ(state.Current, Bib(17));
  EXPECT_TRUE(Client().Watching());
  EXPECT_TRUE(window.watch);
  EXPECT_EQ(MessagesExceptStart().size(), 0u);
  for (size_t i = 1; i < ui.seen.size(); ++i) {
    EXPECT_EQ(ui.seen[i].reply == 1, ui.seen[i].connection != oldConnection) << "block " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(OldThread, TcpReconnectTest,
                         ::testing::Values(OldThread::InItsRead, OldThread::InItsHandOver),
                         [](const auto& info) {
                           return std::string(info.param == OldThread::InItsRead ? "InItsRead" : "InItsHandOver");
                         });

struct BlockCase {
  const char* name;
  std::vector<size_t> sends;  // each waits until the one before was counted
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class TcpBlockSizeTest : public TcpClientTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(TcpBlockSizeTest, EveryByteIsCountedAndHandedOverInOrder) {
  const LoopbackServer::Peer peer = StartWatching();
  ASSERT_TRUE(peer);
  std::string all;
  for (size_t size : GetParam().sends) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (all.size() + i) % 26);
    all += bytes;
    ASSERT_TRUE(server.Send(peer, bytes));
    ASSERT_TRUE(ui.RunUntil([&] { return Client().BytesReceived() == static_cast<int>(all.size()); }));
  }

  EXPECT_EQ(ui.received, all);
  for (const SeenBlock& block : ui.seen) {
    EXPECT_GE(block.count, 1);
    EXPECT_LE(block.count, kReceiveBufferSize);
    EXPECT_EQ(block.reply, 1);
  }
  if (GetParam().sends.front() == 1) {
    EXPECT_EQ(ui.seen.front().count, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TcpBlockSizeTest,
                         ::testing::Values(BlockCase{"OneByte", {1}}, BlockCase{"FullBuffer", {16384}},
                                           BlockCase{"OneThenFull", {1, 16384}},
                                           BlockCase{"ThreeBuffersAndMore", {3 * 16384 + 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::test
