#pragma once
// TCP client of the scoring server: one receive thread per connection, each
// block handed to the user-interface thread with a blocking call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/socket.h"

namespace kv {

class FeedConnection;  // shared by a receive thread and the client
struct PendingConnect;  // shared by a connecting thread and the client

// One socket read: count 0 means the server closed the connection (or the
// read failed, which ends the connection the same way).
struct FeedBlock {
  std::shared_ptr<FeedConnection> connection;
  int count = 0;
  const unsigned char* data = nullptr;
};

// Runs on the receive thread: delivers the block to the user-interface
// thread, waits until it has been handled and returns the reply (1 keeps
// reading). Must return 0 when the block could not be delivered.
using FeedHandOver = std::function<int(const FeedBlock& block)>;

inline constexpr int kReceiveBufferSize = 16384;
inline constexpr int kConnectTimeoutMilliseconds = 10000;

inline constexpr std::u16string_view kCreateSocketError = u"Can't create socket!\r\nError = %d.";
inline constexpr std::u16string_view kConnectError = u"Can't connect to specified IP & port!\r\nError = %d.";

// What a handed-over block is to the client.
enum class BlockKind {
  Stale,   // of a connection stopped since it was read: dropped, uncounted
  Closed,  // the server ended the connection
  Data,    // counted; its bytes are the stream's
};

// Everything but the receive thread runs on the user-interface thread. The
// threads hold only their connection and a copy of the hand-over, so the
// client may go away while a thread still waits in a read.
class TcpClient {
 public:
  explicit TcpClient(FeedHandOver handOver);
  // Stops the connection without waiting for its thread.
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Stops the live connection, then connects and starts its receive
  // thread. False with the message text when it fails.
  bool Connect(uint32_t ip, int32_t port, std::u16string& errorText);
  // Ends the live connection, if any, and forgets a connect under way.
  void Stop();

  // A connect that never holds up the user-interface thread: it runs on a
  // thread of its own, bounded by timeoutMilliseconds, and the window asks
  // how it went. Stops the live connection first.
  void BeginConnect(uint32_t ip, int32_t port, int timeoutMilliseconds);
  enum class ConnectProgress { None, Pending, Connected, Failed };
  // Connected: the connection is live and its receive thread reads.
  ConnectProgress PollConnect();
  // User-interface thread: sorts one handed-over block and counts its bytes.
  BlockKind Accept(const FeedBlock& block);
  // The block's connection is still the live one.
  bool IsLive(const FeedBlock& block) const { return IsLive(block.connection.get()); }

  bool Watching() const { return live_ != nullptr; }
  SocketHandle Socket() const { return socket_; }
  // Since the connection began; a counter shown as "%d", wrapping on a
  // days-long feed.
  int32_t BytesReceived() const { return bytesReceived_; }
  // True once after each change of the connection or its count.
  bool TakeStatusChange() { return std::exchange(statusChanged_, false); }

 private:
  bool IsLive(const FeedConnection* connection) const;
  // Makes a connected socket the live connection and starts its thread.
  bool Adopt(SocketHandle fd, std::u16string& errorText);
  static void ReceiveLoop(std::shared_ptr<FeedConnection> connection, FeedHandOver handOver);

  FeedHandOver handOver_;
  std::shared_ptr<FeedConnection> live_;
  std::shared_ptr<PendingConnect> connecting_;
  SocketHandle socket_ = kInvalidSocket;
  int32_t bytesReceived_ = 0;
  bool statusChanged_ = false;
};

}  // namespace kv
