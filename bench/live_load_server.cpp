// The live-data server alone, for load runs from another process (see
// bench/live_load.py, which starts it): LiveServer on a port of loopback,
// a LiveFeed fed by hand, driven by commands on stdin, one a line:
//   publish-every MS   publish a "current" change every MS ms (0: stop)
//   publish            publish one change now
//   seq                print the number of the last change published
//   rss                print this process's resident memory (VmRSS, kB)
//   start PORT         Start again on PORT, print "ok PORT" or "failed ..."
//   quit
// Every answer is one line on stdout. Publishing and Start stay on the main
// thread, as the window's thread does in the application.
//
//   build/srv-bench/bench/live_load_server [--port N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "live/live_feed.h"
#include "live/live_server.h"
#include "text/utf.h"

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = static_cast<uint16_t>(std::atoi(argv[i + 1]));
  }
  kv::LiveFeed feed;
  kv::LiveServer server(feed);
  std::u16string error;
  if (!server.Start(port, false, error)) {
    std::printf("failed %s\n", kv::Utf16ToUtf8(error).c_str());
    return 1;
  }
  std::printf("port %d\n", server.Port());
  std::fflush(stdout);

  std::mutex mutex;
  std::deque<std::string> commands;
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::lock_guard<std::mutex> lock(mutex);
      commands.push_back(line);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    commands.push_back("quit");
  });
  reader.detach();

  using Clock = std::chrono::steady_clock;
  long seq = 0;
  std::chrono::milliseconds every{0};
  Clock::time_point next = Clock::now();
  const auto publish = [&] {
    ++seq;
    feed.PublishCurrent(R"({"bib":)" + std::to_string(seq % 100) + R"(,"seq":)" + std::to_string(seq) + "}");
  };
  for (;;) {
    std::string command;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!commands.empty()) {
        command = commands.front();
        commands.pop_front();
      }
    }
    if (command.empty()) {
      if (every.count() > 0 && Clock::now() >= next) {
        publish();
        next += every;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (command == "quit") break;
    if (command.rfind("publish-every ", 0) == 0) {
      every = std::chrono::milliseconds(std::atol(command.c_str() + 14));
      next = Clock::now();
      std::printf("ok\n");
    } else if (command == "publish") {
      publish();
      std::printf("ok %ld\n", seq);
    } else if (command == "seq") {
      std::printf("seq %ld\n", seq);
    } else if (command == "rss") {
      std::printf("rss %ld\n", ResidentKb());
    } else if (command.rfind("start ", 0) == 0) {
      const auto wanted = static_cast<uint16_t>(std::atoi(command.c_str() + 6));
      if (server.Start(wanted, false, error)) {
        std::printf("ok %d\n", server.Port());
      } else {
        std::string text = kv::Utf16ToUtf8(error);
        for (char& c : text) c = c == '\r' || c == '\n' ? ' ' : c;
        std::printf("failed %s (serving on %d)\n", text.c_str(), server.Port());
      }
    } else {
      std::printf("unknown %s\n", command.c_str());
    }
    std::fflush(stdout);
  }
  server.Stop();
  std::printf("rss %ld\n", ResidentKb());
  return 0;
}
