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
class FeedConnection final {
 public:
  explicit FeedConnection(SocketHandle fd) : fd_(fd) {}
  ~FeedConnection() {
    // Only when no receive thread ever ran for it.
    if (fd_ != kInvalidSocket) CloseSocket(fd_);
  }
  FeedConnection(const FeedConnection&) = delete;
  FeedConnection& operator=(const FeedConnection&) = delete;

  // Any thread. Wakes a recv blocked on the socket; never waits for it.
  void Stop() {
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

// A connect on its own thread. Whichever of the two lets go last closes a
// socket nobody took: the thread when the client gave up on it, the
// client when it drops a finished connect it no longer wants.
struct PendingConnect {
  std::mutex mutex;
  bool done = false;
  bool abandoned = false;
  SocketHandle fd = kInvalidSocket;

  void Abandon() {
    std::lock_guard lock(mutex);
    abandoned = true;
    if (done && fd != kInvalidSocket) CloseSocket(fd);
    fd = kInvalidSocket;
  }
};

TcpClient::TcpClient(FeedHandOver handOver) : handOver_(std::move(handOver)) {}

TcpClient::~TcpClient() { Stop(); }

void TcpClient::Stop() {
  if (connecting_) std::exchange(connecting_, nullptr)->Abandon();
  if (socket_ != kInvalidSocket) {
    socket_ = kInvalidSocket;
    statusChanged_ = true;
    bytesReceived_ = 0;
  }
  if (live_) {
    live_->Stop();
    live_.reset();
  }
}

bool TcpClient::Connect(uint32_t ip, int32_t port, std::u16string& errorText) {
  Stop();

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

  return Adopt(fd, errorText);
}

void TcpClient::BeginConnect(uint32_t ip, int32_t port, int timeoutMilliseconds) {
  Stop();
  auto pending = std::make_shared<PendingConnect>();
  try {
    std::thread([pending, ip, port, timeoutMilliseconds] {
      int error = 0;
      SocketHandle fd = CreateTcpSocket(error);
      if (fd != kInvalidSocket && !ConnectWithTimeout(fd, ip, static_cast<uint16_t>(port), timeoutMilliseconds, error)) {
        CloseSocket(fd);
        fd = kInvalidSocket;
      }
      std::lock_guard lock(pending->mutex);
      pending->done = true;
      if (pending->abandoned) {
        if (fd != kInvalidSocket) CloseSocket(fd);
      } else {
        pending->fd = fd;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: it counts as a failed try.
    pending->done = true;
  }
  connecting_ = std::move(pending);
}

TcpClient::ConnectProgress TcpClient::PollConnect() {
  if (!connecting_) return ConnectProgress::None;
  SocketHandle fd = kInvalidSocket;
  {
    std::lock_guard lock(connecting_->mutex);
    if (!connecting_->done) return ConnectProgress::Pending;
    fd = std::exchange(connecting_->fd, kInvalidSocket);
  }
  connecting_.reset();
  std::u16string ignored;
  return fd != kInvalidSocket && Adopt(fd, ignored) ? ConnectProgress::Connected : ConnectProgress::Failed;
}

bool TcpClient::Adopt(SocketHandle fd, std::u16string& errorText) {
  auto connection = std::make_shared<FeedConnection>(fd);
  socket_ = fd;
  statusChanged_ = true;
  bytesReceived_ = 0;
  live_ = connection;
  try {
    std::thread(ReceiveLoop, connection, handOver_).detach();
  } catch (const std::system_error& failure) {
    // No thread: the connection object closes the socket when released.
    Stop();
    errorText = Format(kConnectError, {failure.code().value()});
    return false;
  }
  return true;
}

bool TcpClient::IsLive(const FeedConnection* connection) const {
  return connection != nullptr && connection == live_.get() && !connection->Stopped();
}

BlockKind TcpClient::Accept(const FeedBlock& block) {
  if (!IsLive(block.connection.get())) return BlockKind::Stale;
  if (block.count <= 0) return BlockKind::Closed;
  bytesReceived_ = static_cast<int32_t>(static_cast<uint32_t>(bytesReceived_) + static_cast<uint32_t>(block.count));
  statusChanged_ = true;
  return BlockKind::Data;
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
