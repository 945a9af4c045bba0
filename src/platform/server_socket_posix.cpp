/*
 * Opens IPv4 listeners, accepts clients, sends to them and watches for their departure, on
 * blocking descriptors. A listener from ListenTcp goes to LocalPort and AcceptTcp; the accepted
 * socket goes to the sending and waiting calls. The error argument is written only on failure, so
 * it means something only after a failed return.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/server_socket.h"
#include "platform/socket.h"

namespace kv {

SocketHandle ListenTcp(const std::string& address, uint16_t port, int& error) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
    error = kBadAddressError;
    return kInvalidSocket;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = errno;
    return kInvalidSocket;
  }
  // A restarted server may bind while the old connections linger in
  // TIME_WAIT; a port held by a live listener still fails.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 || ::listen(fd, 8) != 0) {
    // Saved before close, which may set errno itself.
    error = errno;
    ::close(fd);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(fd);
}

uint16_t LocalPort(SocketHandle listener) {
  sockaddr_in endpoint{};
  socklen_t length = sizeof endpoint;
  // Port 0 is never a bound TCP port, so it can stand for failure.
  if (::getsockname(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) return 0;
  return ntohs(endpoint.sin_port);
}

SocketHandle AcceptTcp(SocketHandle listener, int& error) {
  for (;;) {
    const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return static_cast<SocketHandle>(fd);
    // A client that gave up before it was accepted is no failure of ours.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    error = errno;
    return kInvalidSocket;
  }
}

bool SendAll(SocketHandle fd, const void* data, size_t size, int& error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(static_cast<int>(fd), bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EPIPE stands in for it.
      error = n < 0 ? errno : EPIPE;
      return false;
    }
    // send may take only part: if 600 of 1000 bytes went, the next round sends the 400 that start
    // at offset 600.
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AwaitPeerGone(SocketHandle fd, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Worked out again each round, so an interrupted poll resumes with the time left, not the full
    // span.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll reports a hang-up or an error even though only POLLIN is asked for; the recv below then
    // tells which it is.
    pollfd entry{static_cast<int>(fd), POLLIN, 0};
    const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    // A descriptor that cannot be polled counts as a peer that has gone.
    if (ready < 0) return true;
    if (ready == 0) return false;
    unsigned char dropped[256];
    // MSG_DONTWAIT because poll can report data that recv then does not find; a plain recv would
    // block past the deadline.
    const ssize_t n = ::recv(static_cast<int>(fd), dropped, sizeof dropped, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return true;
  }
}

void SetNoDelay(SocketHandle fd) {
  const int yes = 1;
  ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

bool IsAddressInUse(int error) { return error == EADDRINUSE; }

std::string SocketErrorText(int error) {
  if (error == kBadAddressError) return "not an IPv4 address";
  return std::strerror(error);
}

}  // namespace kv
