#pragma once
// Thin seams over the system's TCP sockets for the scoring-feed client.
// Every failing call reports the errno of the call that failed.
#include <cstddef>
#include <cstdint>

namespace kv {

inline constexpr int kInvalidSocket = -1;

// A blocking IPv4 TCP socket, or kInvalidSocket with errno in error.
int CreateTcpSocket(int& error);

// Connects fd to ip:port (both in host byte order), giving up after
// timeoutMilliseconds with ETIMEDOUT. The socket is back in blocking mode
// afterwards, whatever the outcome.
bool ConnectWithTimeout(int fd, uint32_t ip, uint16_t port, int timeoutMilliseconds, int& error);

// Blocks until bytes, end of stream or an error: the number of bytes read,
// 0 at end of stream, -1 with errno in error. A signal does not end the wait.
long ReceiveSome(int fd, unsigned char* buffer, size_t size, int& error);

// Ends both directions; a recv blocked on fd in another thread returns 0.
void ShutdownSocket(int fd);

void CloseSocket(int fd);

}  // namespace kv
