#pragma once
// A scoring server on 127.0.0.1 with a port of its own, played by the test.
// test_os_posix.cpp and test_os_win32.cpp implement it.
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::test {

class LoopbackServer {
 public:
  // Accepted: it listens, with room for backlog connections not yet
  // accepted (0 lets a full queue drop further connects). Refused: bound but
  // not listening, so every connect to port() is refused and the port stays
  // taken for the server's life.
  enum class Connects { Accepted, Refused };

  explicit LoopbackServer(Connects connects = Connects::Accepted, int backlog = 8);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }

  // The server's end of one connection; false for none.
  struct Peer {
    intptr_t socket = -1;  // the system's handle
    explicit operator bool() const { return socket != -1; }
  };

  // The next client's connection; none when no client came in time.
  Peer Accept(std::chrono::milliseconds patience = std::chrono::seconds(10));
  // All of bytes, or false when the connection broke first.
  bool Send(Peer peer, std::string_view bytes);
  // To the client accepted last.
  bool Send(std::string_view bytes) { return Send(last_, bytes); }
  void Close(Peer peer);
  void ClosePeer() { Close(last_); }

  // Closes the listening socket: connects to the port are refused from now
  // on (unless another program takes the port meanwhile).
  void StopListening();

 private:
  intptr_t listener_ = -1;
  uint16_t port_ = 0;
  std::vector<intptr_t> peers_;  // accepted and not yet closed
  Peer last_;
};

}  // namespace kv::test
