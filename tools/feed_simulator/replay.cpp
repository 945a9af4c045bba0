// replay: serves a recording to each client that connects, with its
// recorded timing.
#include <cstdio>
#include <thread>
#include <vector>

#include "feed_simulator.h"
#include "recording.h"

namespace kv::sim {

// Loads the recording once, then sends its blocks to each client from that client's own thread.
// The threads share chunks by reference and only read it, which holds because Serve joins them
// before it returns. An unreadable or empty recording ends with 1 before any listening starts.
int RunReplay(const std::string& path, double speed, bool asFastAsPossible, const ServeOptions& serve) {
  std::vector<Chunk> chunks;
  std::string error;
  std::string warning;
  if (!ReadRecording(path, chunks, error, warning)) {
    std::fprintf(stderr, "feed_simulator: %s\n", error.c_str());
    return 1;
  }
  if (!warning.empty()) std::fprintf(stderr, "feed_simulator: warning: %s\n", warning.c_str());
  if (chunks.empty()) {
    std::fprintf(stderr, "feed_simulator: the recording %s holds no block\n", path.c_str());
    return 1;
  }
  int64_t bytes = 0;
  for (const Chunk& chunk : chunks) bytes += static_cast<int64_t>(chunk.bytes.size());
  if (!serve.quiet) {
    Say(std::to_string(chunks.size()) + " blocks, " + std::to_string(bytes) + " bytes over " +
        OneDecimal(static_cast<double>(chunks.back().atMilliseconds) / 1000.0) + " s recorded.");
  }
  return Serve(serve, "the recording", [&](Client& client, int) {
    const auto start = Clock::now();
    for (const Chunk& chunk : chunks) {
      if (!asFastAsPossible) {
        // Due times count from the client's start, so delays do not add up: at speed 2 a block
        // recorded at 3000 ms is due after 1500 ms.
        const auto due = std::chrono::duration<double, std::milli>(static_cast<double>(chunk.atMilliseconds) / speed);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(due));
      }
      if (!client.Send(chunk.bytes)) return;
    }
  });
}

}  // namespace kv::sim
