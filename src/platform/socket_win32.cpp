/*
 * The Winsock side of the client's sockets: start-up, creation, a bounded connect, reading and
 * closing. ConnectWithTimeout makes the socket non-blocking, lets AwaitConnect watch it with
 * select and then restores blocking mode, on which ReceiveSome relies. StartSockets has to succeed
 * before the other calls, since Winsock refuses them until it is started.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/socket.h"

namespace kv {
namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

bool SetNonBlocking(SOCKET socket, bool nonBlocking, int& error) {
  u_long mode = nonBlocking ? 1 : 0;
  if (::ioctlsocket(socket, FIONBIO, &mode) == SOCKET_ERROR) {
    error = ::WSAGetLastError();
    return false;
  }
  return true;
}

// Waits for a non-blocking connect to finish; 0 or the error it ended with.
int AwaitConnect(SOCKET socket, int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The remainder is cut to whole milliseconds, so less than one left counts as timed out, and a
    // timeout of 0 fails without a select.
    if (left <= 0) return WSAETIMEDOUT;
    // Both sets are rebuilt each round because select replaces them with the sockets that are
    // ready.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval wait{};
    // 2500 milliseconds left become 2 seconds and 500000 microseconds.
    wait.tv_sec = static_cast<long>(left / 1000);
    wait.tv_usec = static_cast<long>(left % 1000) * 1000;
    // Winsock reports a refused connect in the except set, not as writable.
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) {
      const int error = ::WSAGetLastError();
      if (error == WSAEINTR) continue;
      return error;
    }
    if (ready == 0) return WSAETIMEDOUT;
    // The sets only say that the connect is over; SO_ERROR holds its outcome.
    int result = 0;
    int length = sizeof result;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) == SOCKET_ERROR) {
      return ::WSAGetLastError();
    }
    // A socket in the except set has failed even if SO_ERROR reads 0; returning that 0 would pass
    // it off as connected.
    if (result == 0 && FD_ISSET(socket, &failed)) return WSAECONNREFUSED;
    return result;
  }
}

}  // namespace

bool StartSockets(int& error) {
  WSADATA data{};
  const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
  if (result != 0) {
    error = result;
    return false;
  }
  // WSAStartup can succeed with a lower version than the one asked for. That start is undone
  // before the failure is reported, so a false return leaves no start counted.
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    ::WSACleanup();
    error = WSAVERNOTSUPPORTED;
    return false;
  }
  return true;
}

SocketHandle CreateTcpSocket(int& error) {
  // Not inherited, so that a program started from the tool does not keep
  // the scoring server's connection open.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    error = ::WSAGetLastError();
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(socket);
}

bool ConnectWithTimeout(SocketHandle handle, uint32_t ip, uint16_t port, int timeoutMilliseconds, int& error) {
  const SOCKET socket = Native(handle);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(ip);

  if (!SetNonBlocking(socket, true, error)) return false;
  int result = 0;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    // WSAEWOULDBLOCK is Winsock's answer for a connect under way; other errors are final and need
    // no wait.
    const int started = ::WSAGetLastError();
    result = started == WSAEWOULDBLOCK ? AwaitConnect(socket, timeoutMilliseconds) : started;
  }
  int restoreError = 0;
  // Runs after failure as well as success, with its own error variable so that the connect's
  // number survives.
  const bool restored = SetNonBlocking(socket, false, restoreError);
  if (result != 0) {
    error = result;
    return false;
  }
  // A socket left non-blocking would make ReceiveSome fail with WSAEWOULDBLOCK whenever no data is
  // waiting.
  if (!restored) {
    error = restoreError;
    return false;
  }
  return true;
}

long ReceiveSome(SocketHandle handle, unsigned char* buffer, size_t size, int& error) {
  // recv takes an int length. Capping the request is harmless, as the caller learns from the
  // result how much arrived.
  const int wanted = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    const int n = ::recv(Native(handle), reinterpret_cast<char*>(buffer), wanted, 0);
    if (n != SOCKET_ERROR) return n;
    const int failure = ::WSAGetLastError();
    if (failure == WSAEINTR) continue;
    error = failure;
    return -1;
  }
}

void ShutdownSocket(SocketHandle handle) { ::shutdown(Native(handle), SD_BOTH); }

void CloseSocket(SocketHandle handle) { ::closesocket(Native(handle)); }

}  // namespace kv
