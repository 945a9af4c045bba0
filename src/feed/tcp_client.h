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

// One socket read: count 0 means the server closed the connection.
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

class TcpClient {
 public:
  TcpClient(CompetitionState& state, WindowServices& window, ScoringStreamParser& parser, FeedHandOver handOver);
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
  CompetitionState& state_;
  WindowServices& window_;
  ScoringStreamParser& parser_;
  FeedHandOver handOver_;
};

}  // namespace kv
