// Starting a running live-data server again: a port that cannot be had
// leaves the old server and its clients as they were, a new one takes
// over, and the same port again keeps everything.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "live_server_fixture.h"
#include "text/utf.h"

namespace kv::test {
namespace {

using RestartTest = LiveServerOnly;

// A connected stream that has read the present state.
std::unique_ptr<EventClient> Stream(uint16_t port) {
  auto client = std::make_unique<EventClient>(port);
  for (int k = 0; k < 3; ++k) client->Next();
  return client;
}

// A port nobody listens on: asked of the system, then let go.
uint16_t FreePort() {
  net::io_context ioc;
  tcp::acceptor probe(ioc, Loopback(0));
  return probe.local_endpoint().port();
}

bool Refused(uint16_t port) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(Loopback(port), ec);
  return ec == net::error::connection_refused;
}

TEST_F(RestartTest, APortThatIsTakenLeavesTheOldServerAndItsClients) {
  Start();
  const uint16_t old = port;
  auto client = Stream(old);
  net::io_context ioc;
  tcp::acceptor other(ioc, Loopback(0));  // another program's
  const uint16_t taken = other.local_endpoint().port();

  std::u16string error;
  EXPECT_FALSE(server->Start(taken, false, error));
  EXPECT_EQ(Utf16ToUtf8(error), "Port " + std::to_string(taken) + " is in use by another program.\r\n" +
                                    "Live data stays on port " + std::to_string(old) +
                                    "; choose another port under \"Live Data...\".");
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(server->Port(), old);
  EXPECT_EQ(Get(old, "/api/current").status, 200);
  feed.PublishCurrent(R"({"bib":4})");
  EXPECT_EQ(client->Next("current").data, R"({"bib":4})") << "still connected, still notified";
}

TEST_F(RestartTest, ANewPortTakesOverAndTheOldOneIsLetGo) {
  Start();
  const uint16_t old = port;
  auto client = Stream(old);
  const uint16_t next = FreePort();

  std::u16string error;
  ASSERT_TRUE(server->Start(next, false, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(server->Port(), next);
  EXPECT_EQ(ReadToEnd(client->socket()), "") << "the old server's streams ended";
  EXPECT_TRUE(Refused(old));
  auto moved = Stream(next);
  feed.PublishCurrent(R"({"bib":6})");
  EXPECT_EQ(moved->Next("current").data, R"({"bib":6})") << "the new server is notified";
}

TEST_F(RestartTest, TheSamePortAgainKeepsServing) {
  Start();
  auto client = Stream(port);
  std::u16string error;
  ASSERT_TRUE(server->Start(port, false, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(server->Port(), port);
  feed.PublishLast(R"({"bib":7})");
  EXPECT_EQ(client->Next("last").data, R"({"bib":7})") << "the same settings keep the clients";

  // Other interfaces on the same port: the port is let go first, as both
  // cannot listen on it at once.
  ASSERT_TRUE(server->Start(port, true, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(server->Port(), port);
  EXPECT_EQ(Get(port, "/api/last").body, R"({"bib":7})");
  ASSERT_TRUE(server->Start(port, false, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(Get(port, "/api/last").status, 200);
}

}  // namespace
}  // namespace kv::test
