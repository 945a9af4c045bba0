/*
 * Checks the platform socket calls against a real loopback server: the state a connect leaves the
 * socket in, its timeout, and how a shutdown ends a blocked receive. Each client socket belongs to
 * an OpenSocket, which closes it even when an ASSERT leaves the test early.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <vector>

#include "loopback.h"

namespace kv::test {
namespace {

class OpenSocket {
 public:
  OpenSocket() {
    int error = 0;
    // The error is dropped; a failed creation shows only as kInvalidSocket in fd.
    fd = CreateTcpSocket(error);
  }
  ~OpenSocket() {
    if (fd != kInvalidSocket) CloseSocket(fd);
  }
  OpenSocket(const OpenSocket&) = delete;
  OpenSocket& operator=(const OpenSocket&) = delete;
  SocketHandle fd;
};

TEST(SocketTest, ConnectLeavesTheSocketBlocking) {
  LoopbackServer server;
  OpenSocket client;
  int error = 0;
  ASSERT_TRUE(ConnectWithTimeout(client.fd, kLoopback, server.port(), 5000, error)) << error;
  EXPECT_EQ(::fcntl(client.fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::fcntl(client.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(SocketTest, ConnectToAServerThatNeverAnswersTimesOutWithEtimedout) {
  // A listener whose accept queue is full drops further SYNs: the connect
  // neither succeeds nor fails until the client gives up.
  LoopbackServer server(LoopbackServer::Connects::Accepted, 0);
  // The clients stay open until the test ends, so that each connection made keeps its place in the
  // queue, which the server never empties. Several attempts are allowed because the test does not
  // assume how many the system admits.
  std::vector<std::unique_ptr<OpenSocket>> clients;
  bool timedOut = false;
  for (int attempt = 0; attempt < 8 && !timedOut; ++attempt) {
    clients.push_back(std::make_unique<OpenSocket>());
    int error = 0;
    if (!ConnectWithTimeout(clients.back()->fd, kLoopback, server.port(), 200, error)) {
      EXPECT_EQ(error, ETIMEDOUT);
      // Pins the Linux number as well as the name.
      EXPECT_EQ(error, 110);
      EXPECT_EQ(::fcntl(clients.back()->fd, F_GETFL) & O_NONBLOCK, 0);
      timedOut = true;
    }
  }
  EXPECT_TRUE(timedOut);
}

TEST(SocketTest, ShutdownWakesAReceiveBlockedInAnotherThread) {
  LoopbackServer server;
  OpenSocket client;
  int error = 0;
  ASSERT_TRUE(ConnectWithTimeout(client.fd, kLoopback, server.port(), 5000, error));
  const LoopbackServer::Peer peer = server.Accept();
  ASSERT_TRUE(peer);

  auto reading = std::async(std::launch::async, [fd = client.fd] {
    unsigned char byte = 0;
    int readError = 0;
    return ReceiveSome(fd, &byte, 1, readError);
  });
  // The shutdown may come before the thread has reached its read; the receive then returns 0 as
  // well, so the test needs no delay.
  ShutdownSocket(client.fd);
  // A future from std::async waits for its thread when destroyed, so a reader still blocked would
  // hang the test on leaving.
  const bool woke = reading.wait_for(kPatience) == std::future_status::ready;
  if (!woke) server.Close(peer);  // frees the reader so that the test can end
  ASSERT_TRUE(woke);
  EXPECT_EQ(reading.get(), 0);
}

}  // namespace
}  // namespace kv::test
