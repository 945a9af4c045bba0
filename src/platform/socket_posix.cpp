/*
 * Opens, connects, reads and closes the client's TCP sockets. A connect runs in non-blocking mode
 * so that poll can bound it, and the descriptor then returns to blocking mode for ReceiveSome.
 * ShutdownSocket ends a read in another thread but leaves the descriptor open; CloseSocket gives
 * it back to the system.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/socket.h"

namespace kv {

namespace {

// Changes O_NONBLOCK alone and keeps the other status flags; when the mode is already right,
// nothing is written.
bool SetNonBlocking(int fd, bool nonBlocking, int& error) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = errno;
    return false;
  }
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) {
    error = errno;
    return false;
  }
  return true;
}

// Waits for a non-blocking connect to finish; 0 or the errno it ended with.
int AwaitConnect(int fd, int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative number from poll, which would wait without end. A timeout of 0
    // therefore fails here without polling.
    if (left <= 0) return ETIMEDOUT;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (ready == 0) return ETIMEDOUT;
    // Writable only says that the connect is over; SO_ERROR tells how it ended, with 0 for
    // connected.
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) < 0) return errno;
    return result;
  }
}

int Descriptor(SocketHandle socket) { return static_cast<int>(socket); }

}  // namespace

bool StartSockets(int&) { return true; }

SocketHandle CreateTcpSocket(int& error) {
  // Close-on-exec so that a program started from the tool does not keep
  // the scoring server's connection open.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = errno;
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(fd);
}

bool ConnectWithTimeout(SocketHandle socket, uint32_t ip, uint16_t port, int timeoutMilliseconds, int& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ip);

  const int fd = Descriptor(socket);
  if (!SetNonBlocking(fd, true, error)) return false;
  // Stays 0 when connect succeeds at once, and AwaitConnect is then skipped.
  int result = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    // EINTR leaves a non-blocking connect running, like EINPROGRESS.
    result = (errno == EINPROGRESS || errno == EINTR) ? AwaitConnect(fd, timeoutMilliseconds) : errno;
  }
  // Kept apart from result, so that a failed restore cannot hide why the connect failed.
  int restoreError = 0;
  const bool restored = SetNonBlocking(fd, false, restoreError);
  if (result != 0) {
    error = result;
    return false;
  }
  // Connected but still non-blocking is a failure too: ReceiveSome would return EAGAIN as an error
  // instead of waiting. The descriptor stays open for the caller to close.
  if (!restored) {
    error = restoreError;
    return false;
  }
  return true;
}

long ReceiveSome(SocketHandle socket, unsigned char* buffer, size_t size, int& error) {
  for (;;) {
    const ssize_t n = ::recv(Descriptor(socket), buffer, size, 0);
    // 0 passes through as the end of the stream, not as an error.
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

void ShutdownSocket(SocketHandle socket) { ::shutdown(Descriptor(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) { ::close(Descriptor(socket)); }

}  // namespace kv
