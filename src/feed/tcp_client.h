#pragma once
// TCP client of the scoring server: one receive thread per connection, each
// block handed to the user-interface thread with a blocking call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "feed/scoring_stream_parser.h"
#include "model/competition_state.h"

namespace kv {

class FeedConnection;  // shared by a receive thread and the client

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

inline constexpr std::u16string_view kStartWatchingCaption = u"Start TCP Watching";
inline constexpr std::u16string_view kStartWatchingMessage = u"Start TCP Watching";
inline constexpr std::u16string_view kCreateSocketError = u"Can't create socket!\r\nError = %d.";
inline constexpr std::u16string_view kConnectError = u"Can't connect to specified IP & port!\r\nError = %d.";
inline constexpr std::u16string_view kServerStoppedMessage = u"TCP server stopped !!!";

// Everything but the receive thread runs on the user-interface thread. The
// threads hold only their connection and a copy of the hand-over, so the
// client and the state may go away while a thread still waits in a read.
class TcpClient {
 public:
  TcpClient(CompetitionState& state, WindowServices& window, ScoringStreamParser& parser, FeedHandOver handOver);
  // Stops the connection without waiting for its thread.
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void StartWatching();
  void StopWatching();
  bool Connect(uint32_t ip, int32_t port, std::u16string& errorText);
  // The "Watch" check box after its click toggled it.
  void WatchClicked();
  // User-interface thread: the handler of one handed-over block.
  int OnFeedData(const FeedBlock& block);

 private:
  // Ends the live connection, if any; the check box is left alone.
  void StopConnection();
  bool IsLive(const FeedConnection* connection) const;
  static void ReceiveLoop(std::shared_ptr<FeedConnection> connection, FeedHandOver handOver);

  CompetitionState& state_;
  WindowServices& window_;
  ScoringStreamParser& parser_;
  FeedHandOver handOver_;
};

}  // namespace kv
