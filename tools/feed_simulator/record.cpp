// record: connects to a scoring server as Kestrelview does and stores every
// block it receives, with its time, until the server hangs up or Ctrl-C.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "feed_simulator.h"
#include "platform/interrupt.h"
#include "platform/server_socket.h"
#include "recording.h"

namespace kv::sim {
namespace {

std::atomic<SocketHandle> gRecordingSocket{kInvalidSocket};

// Ctrl-C ends the recording as a server's hang-up would: the blocked read
// returns and everything received so far is on disk.
void StopRecording() {
  const SocketHandle fd = gRecordingSocket.load();
  if (fd != kInvalidSocket) ShutdownSocket(fd);
}

bool ParseEndpoint(const std::string& text, uint32_t& ip, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  int64_t value = 0;
  if (!ParseWhole(text.substr(colon + 1), value) || value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  ip = 0;
  std::string_view address = std::string_view(text).substr(0, colon);
  for (int part = 0; part < 4; ++part) {
    const size_t dot = address.find('.');
    if ((part < 3) == (dot == std::string_view::npos)) return false;
    if (!ParseWhole(address.substr(0, dot), value) || value > 255) return false;
    ip = ip << 8 | static_cast<uint32_t>(value);
    address.remove_prefix(dot == std::string_view::npos ? address.size() : dot + 1);
  }
  return true;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  return text;
}

}  // namespace

int RunRecord(const std::string& from, const std::string& out) {
  uint32_t ip = 0;
  uint16_t port = 0;
  if (!ParseEndpoint(from, ip, port)) {
    std::fprintf(stderr, "feed_simulator: give the scoring server as IPv4:PORT, for example 192.168.1.20:25000 (not "
                         "\"%s\")\n",
                 from.c_str());
    return 2;
  }
  // Connected first, so that a server that is not there leaves an earlier
  // recording of the same name alone.
  int error = 0;
  const SocketHandle fd = CreateTcpSocket(error);
  if (fd == kInvalidSocket || !ConnectWithTimeout(fd, ip, port, 10000, error)) {
    std::fprintf(stderr, "feed_simulator: cannot connect to %s: %s\n", from.c_str(), SocketErrorText(error).c_str());
    if (fd != kInvalidSocket) CloseSocket(fd);
    return 1;
  }
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "feed_simulator: cannot create %s: %s\n", out.c_str(), std::strerror(errno));
    CloseSocket(fd);
    return 1;
  }
  const std::string header = RecordingHeader("from " + from + " at " + UtcNow());
  std::fwrite(header.data(), 1, header.size(), file);
  std::fflush(file);
  gRecordingSocket.store(fd);
  SetInterruptHandler(StopRecording);
  Say("Recording " + from + " into " + out + "; Ctrl-C ends it.");

  const auto start = Clock::now();
  std::vector<unsigned char> buffer(16384);
  long long blocks = 0;
  long long total = 0;
  bool written = true;
  for (;;) {
    const long n = ReceiveSome(fd, buffer.data(), buffer.size(), error);
    if (n <= 0) break;
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const std::string line =
        RecordingLine(at, std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n)));
    // Each block reaches the disk whole before the next read, so a recorder
    // that is killed leaves a readable file.
    written = std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0;
    if (!written) break;
    ++blocks;
    total += n;
  }
  SetInterruptHandler(nullptr);
  gRecordingSocket.store(kInvalidSocket);
  CloseSocket(fd);
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "feed_simulator: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Say("Recorded " + std::to_string(blocks) + " blocks, " + std::to_string(total) + " bytes in " + OneDecimal(seconds) +
      " s.");
  return 0;
}

}  // namespace kv::sim
