#pragma once
// Thin seams over the system's TCP sockets for the scoring-feed client.
// Every failing call reports the system's number for the failure: errno on
// POSIX, WSAGetLastError on Windows (10061 refused, 10060 timed out).
#include <cstddef>
#include <cstdint>

namespace kv {

// Wide enough for a Windows SOCKET (a pointer-sized handle) and a POSIX
// descriptor alike.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};

// The socket layer's start-up, once per process before any other call here
// (WSAStartup on Windows; nothing to do on POSIX). False with the error when
// sockets cannot be used.
bool StartSockets(int& error);

// A blocking IPv4 TCP socket, or kInvalidSocket with the error.
SocketHandle CreateTcpSocket(int& error);

// Connects socket to ip:port (both in host byte order), giving up after
// timeoutMilliseconds with the platform's time-out number (ETIMEDOUT,
// WSAETIMEDOUT). The socket is back in blocking mode afterwards, whatever
// the outcome.
bool ConnectWithTimeout(SocketHandle socket, uint32_t ip, uint16_t port, int timeoutMilliseconds, int& error);

// Blocks until bytes, end of stream or an error: the number of bytes read,
// 0 at end of stream, -1 with the error. A signal does not end the wait.
long ReceiveSome(SocketHandle socket, unsigned char* buffer, size_t size, int& error);

// Ends both directions; a recv blocked on the socket in another thread
// returns 0.
void ShutdownSocket(SocketHandle socket);

void CloseSocket(SocketHandle socket);

}  // namespace kv
