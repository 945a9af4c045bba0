/*
 * The Winsock form of the listener, accept and send calls and of the wait for a peer to leave.
 * ListenTcp starts Winsock before its first socket call; the sockets it and AcceptTcp hand out are
 * blocking and not inherited by child processes. Failures come from WSAGetLastError, which has to
 * be read before another Winsock call can replace it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>

#include "platform/server_socket.h"
#include "platform/socket.h"

namespace kv {

namespace {

// Winsock needs starting once per process; the count it keeps makes a
// second start elsewhere harmless.
bool StartWinsock(int& error) {
  // The static's initialiser runs once even when threads arrive together. Its result is kept, so a
  // failed start is reported again on every later call and not retried.
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) error = result;
  return result == 0;
}

// Undoes the widening to SocketHandle that ListenTcp and AcceptTcp do on return.
SOCKET Handle(SocketHandle fd) { return static_cast<SOCKET>(fd); }

}  // namespace

SocketHandle ListenTcp(const std::string& address, uint16_t port, int& error) {
  // Comes before inet_pton, which needs Winsock started too.
  if (!StartWinsock(error)) return kInvalidSocket;
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
    error = kBadAddressError;
    return kInvalidSocket;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return kInvalidSocket;
  }
  // On Windows SO_REUSEADDR would let a second server take a port in use;
  // exclusive use makes a held port fail as it does elsewhere.
  const BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 || ::listen(s, 8) != 0) {
    // Read before closesocket, which may replace the last error.
    error = WSAGetLastError();
    ::closesocket(s);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

uint16_t LocalPort(SocketHandle listener) {
  sockaddr_in endpoint{};
  int length = sizeof endpoint;
  if (::getsockname(Handle(listener), reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) return 0;
  return ntohs(endpoint.sin_port);
}

SocketHandle AcceptTcp(SocketHandle listener, int& error) {
  for (;;) {
    const SOCKET s = ::accept(Handle(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
      return static_cast<SocketHandle>(s);
    }
    const int failure = WSAGetLastError();
    // A client that gave up before it was accepted is no failure of ours.
    if (failure == WSAEINTR || failure == WSAECONNRESET) continue;
    error = failure;
    return kInvalidSocket;
  }
}

bool SendAll(SocketHandle fd, const void* data, size_t size, int& error) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // send takes its length as an int, so a larger size goes out in pieces of at most 1 GiB: 3 GiB
    // needs at least three calls.
    const int chunk = size > 1 << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = ::send(Handle(fd), bytes, chunk, 0);
    if (n <= 0) {
      // A return of 0 leaves no error to fetch, so a reset connection is reported.
      error = n < 0 ? WSAGetLastError() : WSAECONNRESET;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AwaitPeerGone(SocketHandle fd, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // In microseconds to suit timeval: 1500000 left becomes 1 second and 500000 microseconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // select overwrites the set with its answer, so it is filled afresh each round.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Handle(fd), &readable);
    // Stays zero when no time is left, which makes select look once and return.
    timeval wait{};
    if (left > 0) {
      wait.tv_sec = static_cast<long>(left / 1000000);
      wait.tv_usec = static_cast<long>(left % 1000000);
    }
    const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
    // A socket that select refuses counts as a peer that has gone.
    if (ready < 0) return true;
    if (ready == 0) return false;
    // Readable: recv does not block.
    char dropped[256];
    const int n = ::recv(Handle(fd), dropped, sizeof dropped, 0);
    if (n == 0) return true;
    // WSAEWOULDBLOCK only means nothing was there to read, so the wait goes on; other errors mean
    // the connection is lost.
    if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return true;
  }
}

void SetNoDelay(SocketHandle fd) {
  const BOOL yes = TRUE;
  ::setsockopt(Handle(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

// bind answers WSAEACCES instead of WSAEADDRINUSE when the other program holds the port with
// exclusive use.
bool IsAddressInUse(int error) { return error == WSAEADDRINUSE || error == WSAEACCES; }

std::string SocketErrorText(int error) {
  if (error == kBadAddressError) return "not an IPv4 address";
  char text[512] = {};
  // Inserts are ignored because no arguments are passed for them. The length is 0 when the system
  // has no text for the number.
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages end in a line break, which would split the number from its text below.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "Winsock error " + std::to_string(error) : message + " (" + std::to_string(error) + ")";
}

}  // namespace kv
