#include "feed/tcp_client.h"

#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/socket.h"
#include "text/format.h"

namespace kv {

// One connection, shared by its receive thread and the client. Only the
// receive thread closes the descriptor: a descriptor closed under a blocked
// recv would not wake it, and its number could come back from the next
// socket() for the thread to read a later connection's bytes.
class FeedConnection final : public ConnectionHandle {
 public:
  explicit FeedConnection(SocketHandle fd) : fd_(fd) {}
  ~FeedConnection() override {
    // Only when no receive thread ever ran for it.
    if (fd_ != kInvalidSocket) CloseSocket(fd_);
  }
  FeedConnection(const FeedConnection&) = delete;
  FeedConnection& operator=(const FeedConnection&) = delete;

  // Any thread. Wakes a recv blocked on the socket; never waits for it.
  void Stop() override {
    stopped_.store(true);
    std::lock_guard lock(mutex_);
    if (fd_ != kInvalidSocket) ShutdownSocket(fd_);
  }

  bool Stopped() const { return stopped_.load(); }

  // Receive thread only; fd_ changes on that thread alone.
  long Receive(unsigned char* buffer, size_t size, int& error) { return ReceiveSome(fd_, buffer, size, error); }

  // Receive thread only, when it leaves its loop.
  void Close() {
    std::lock_guard lock(mutex_);
    if (fd_ == kInvalidSocket) return;
    CloseSocket(fd_);
    fd_ = kInvalidSocket;
  }

 private:
  std::mutex mutex_;
  SocketHandle fd_;
  std::atomic<bool> stopped_{false};
};

TcpClient::TcpClient(CompetitionState& state, WindowServices& window, ScoringStreamParser& parser,
                     FeedHandOver handOver)
    : state_(state), window_(window), parser_(parser), handOver_(std::move(handOver)) {}

TcpClient::~TcpClient() { StopConnection(); }

void TcpClient::WatchClicked() {
  if (window_.IsWatchChecked()) {
    StartWatching();
  } else {
    StopWatching();
  }
}

void TcpClient::StartWatching() {
  if (state_.Watching) return;
  std::u16string errorText;
  if (Connect(state_.ServerIp, state_.ServerPort, errorText)) {
    window_.ShowMessage(kStartWatchingMessage, kAppName, MessageIcon::None);
    // The server may have gone while the box was open; a ticked box over a
    // dead connection would tell the operator the feed is live.
    if (state_.Watching && !window_.IsWatchChecked()) window_.SetWatchCheck(true);
    return;
  }
  window_.ShowMessage(errorText, kStartWatchingCaption, MessageIcon::Error);
  StopWatching();
}

void TcpClient::StopWatching() {
  StopConnection();
  if (window_.IsWatchChecked()) window_.SetWatchCheck(false);
}

void TcpClient::StopConnection() {
  state_.Watching = false;
  if (state_.Socket != kInvalidSocket) {
    state_.Socket = kInvalidSocket;
    state_.StatusChanged = true;
    state_.BytesReceived = 0;
  }
  if (state_.ReceiveThread) {
    state_.ReceiveThread->Stop();
    state_.ReceiveThread.reset();
  }
}

bool TcpClient::Connect(uint32_t ip, int32_t port, std::u16string& errorText) {
  StopConnection();

  int error = 0;
  const SocketHandle fd = CreateTcpSocket(error);
  if (fd == kInvalidSocket) {
    errorText = Format(kCreateSocketError, {error});
    return false;
  }
  // htons keeps the low 16 bits, as the port always has.
  if (!ConnectWithTimeout(fd, ip, static_cast<uint16_t>(port), kConnectTimeoutMilliseconds, error)) {
    CloseSocket(fd);
    errorText = Format(kConnectError, {error});
    return false;
  }

  auto connection = std::make_shared<FeedConnection>(fd);
  state_.Socket = fd;
  state_.StatusChanged = true;
  state_.BytesReceived = 0;
  state_.RecordLength = 0;
  state_.FeedSection = 0;
  state_.Watching = true;
  state_.ReceiveThread = connection;
  try {
    std::thread(ReceiveLoop, connection, handOver_).detach();
  } catch (const std::system_error& failure) {
    // No thread: the connection object closes the socket when released.
    StopConnection();
    errorText = Format(kConnectError, {failure.code().value()});
    return false;
  }
  return true;
}

bool TcpClient::IsLive(const FeedConnection* connection) const {
  return connection != nullptr && connection == state_.ReceiveThread.get() && !connection->Stopped();
}

int TcpClient::OnFeedData(const FeedBlock& block) {
  // A block of a connection stopped since it was read is dropped, uncounted.
  if (!IsLive(block.connection.get())) return 0;
  if (block.count <= 0) {
    window_.ShowMessage(kServerStoppedMessage, kAppName, MessageIcon::Warning);
    // The operator may have restarted watching while the box was open.
    if (IsLive(block.connection.get())) StopWatching();
    return 0;
  }
  // A counter shown as "%d"; wrap rather than overflow on a days-long feed.
  state_.BytesReceived = static_cast<int32_t>(static_cast<uint32_t>(state_.BytesReceived) +
                                              static_cast<uint32_t>(block.count));
  state_.StatusChanged = true;
  parser_.Feed(block.data, static_cast<size_t>(block.count));
  return IsLive(block.connection.get()) ? 1 : 0;
}

void TcpClient::ReceiveLoop(std::shared_ptr<FeedConnection> connection, FeedHandOver handOver) {
  std::array<unsigned char, kReceiveBufferSize> buffer;
  while (!connection->Stopped()) {
    int error = 0;
    long count = connection->Receive(buffer.data(), buffer.size(), error);
    // After a stop the read ends with 0 or an error: leave without a word.
    if (connection->Stopped()) break;
    // A failed read ends the connection as a closed one does.
    if (count < 0) count = 0;
    const FeedBlock block{connection, static_cast<int>(count), buffer.data()};
    const int reply = handOver(block);
    // After the end of the stream every read would return 0 at once.
    if (count == 0 || reply != 1) break;
  }
  connection->Close();
}

}  // namespace kv
