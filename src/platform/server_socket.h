#pragma once
// The listening side of TCP, for tools that stand in for the scoring server.
// Descriptors are those of socket.h; every failing call reports the system's
// error number of the call that failed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace kv {

// A blocking IPv4 listener on address:port (dotted quad; port 0 picks a free
// one), or kInvalidSocket with the error. An address that is not a dotted
// quad gives kBadAddressError.
SocketHandle ListenTcp(const std::string& address, uint16_t port, int& error);

// The port a listener is bound to (for port 0).
uint16_t LocalPort(SocketHandle listener);

// Blocks until a client connects: its socket, or kInvalidSocket with the
// error. A signal does not end the wait.
SocketHandle AcceptTcp(SocketHandle listener, int& error);

// Sends every byte, with small writes going out at once (no Nagle delay when
// noDelay was set). False with the error when the peer has gone; never
// raises SIGPIPE.
bool SendAll(SocketHandle fd, const void* data, size_t size, int& error);

// Waits up to milliseconds (0: only looks) for the peer of a connection
// that is sent to and never sends to go away: true once it has hung up (end
// of stream or a reset), false when the time ran out with the peer still
// there. Whatever the peer does send is read and dropped.
bool AwaitPeerGone(SocketHandle fd, int milliseconds);

// Each write leaves at once instead of waiting to be merged with the next.
void SetNoDelay(SocketHandle fd);

// True for the error of a port that another program holds.
bool IsAddressInUse(int error);

inline constexpr int kBadAddressError = -2;

// The system's text for an error number of these calls.
std::string SocketErrorText(int error);

}  // namespace kv
