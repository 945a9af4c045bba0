// The built-in page in a real browser: headless Chromium opens "/" while
// the scoring-feed simulator plays a competition into the window, and the
// page shows a jumper the window had on the hill.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <optional>
#include <string>
#include <string_view>

#include "files/player_import.h"
#include "http_client.h"
#include "text/utf.h"
#include "ui_core/fake_view.h"

namespace kv::test {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// Runs a command line and returns what it wrote to its standard output.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

uint16_t FreePort() {
  net::io_context ioc;
  tcp::acceptor probe(ioc, Loopback(0));
  return probe.local_endpoint().port();
}

bool WaitForConnection(tcp::socket& socket, uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    boost::system::error_code ec;
    socket.connect(Loopback(port), ec);
    if (!ec) return true;
    socket.close(ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The simulator as a child process, stopped with the test.
class Simulator {
 public:
  Simulator(uint16_t port, const std::string& players, int paceMilliseconds) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string portText = std::to_string(port);
      const std::string paceText = std::to_string(paceMilliseconds);
      ::execl(KV_FEED_SIMULATOR, KV_FEED_SIMULATOR, "play", "--quiet", "--bind", "127.0.0.1", "--port", portText.c_str(), "--players",
              players.c_str(), "--pace-ms", paceText.c_str(), "--loop", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Simulator() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

 private:
  pid_t pid_ = -1;
};

class LivePageInBrowser : public ControllerTest {};

TEST_F(LivePageInBrowser, ShowsTheJumperOnTheHillWhileTheSimulatorPlays) {
#ifdef KV_BROWSER_TEST
  ASSERT_TRUE(std::filesystem::exists(kChromium)) << "no " << kChromium << " (apt-get install chromium)";
#else
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no " << kChromium;
#endif
  const std::string players = std::string(KV_SOURCE_DIR) + "/samples/players.csv";
  std::u16string error;
  ASSERT_TRUE(ImportPlayers(state, Utf8ToUtf16(players), error, [this] { controller->RefreshStandings(); }));
  ASSERT_TRUE(controller->Live().Start(state, view, 0, false, error));
  const uint16_t port = controller->Live().Port();

  const char* screenshot = std::getenv("KV_LIVE_SCREENSHOT");
  const uint16_t feedPort = FreePort();
  // Fast for the test; at a real jump's pace for a picture.
  Simulator simulator(feedPort, players, screenshot != nullptr ? 400 : 60);
  net::io_context ioc;
  tcp::socket feed(ioc);
  ASSERT_TRUE(WaitForConnection(feed, feedPort));

  // The window: data parsed as it comes, a tick every 100 ms; every name it
  // had on the hill is noted.
  std::set<std::string> shownNames;
  auto play = [&](const std::function<bool()>& until) {
    auto nextTick = std::chrono::steady_clock::now();
    while (!until()) {
      pollfd entry{feed.native_handle(), POLLIN, 0};
      if (::poll(&entry, 1, 10) == 1) {
        unsigned char buffer[16384];
        const ssize_t n = ::recv(feed.native_handle(), buffer, sizeof buffer, 0);
        if (n <= 0) return;
        controller->Parser().Feed(buffer, static_cast<size_t>(n));
      }
      if (std::chrono::steady_clock::now() >= nextTick) {
        Tick();
        nextTick += std::chrono::milliseconds(100);
        if (state.Current != nullptr) shownNames.insert(Utf16ToUtf8(state.Current->Name));
      }
    }
  };
  play([&] { return state.Current != nullptr && !state.Current->Distance[0].empty(); });
  ASSERT_FALSE(shownNames.empty());

  int attempt = 0;
  // The page is taken a while after it began to load: the event stream
  // never ends, so waiting for the network to go quiet would wait for ever.
  // A busy machine gets longer tries.
  auto takePage = [&](int waitMilliseconds) {
    // A new profile each time: a browser still ending would hold the old one.
    const std::filesystem::path profile = dir.path() / ("chromium-profile-" + std::to_string(++attempt));
    std::filesystem::create_directories(profile);
    std::string command = "timeout 150 " + std::string(kChromium) +
                          " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update --disable-sync"
                          " --user-data-dir=" + profile.string() +
                          " --window-size=1280,720 --timeout=" + std::to_string(waitMilliseconds);
    // A picture for the documentation, on a backdrop.
    command += screenshot != nullptr
                   ? std::string(" --default-background-color=3a4f66ff --screenshot=") + screenshot
                   : std::string(" --dump-dom");
    command += " http://127.0.0.1:" + std::to_string(port) + "/ 2>/dev/null";
    auto browser = std::async(std::launch::async, [command] { return Capture(command); });
    play([&] { return browser.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return browser.get();
  };
  // The text of <div id="name">, or nothing while the lower third is empty.
  const auto shownName = [](const std::string& dom) -> std::optional<std::string> {
    constexpr std::string_view kOpen = "<div id=\"name\">";
    const size_t start = dom.find(kOpen);
    if (start == std::string::npos) return std::nullopt;
    const size_t end = dom.find('<', start + kOpen.size());
    if (end == std::string::npos || end == start + kOpen.size()) return std::nullopt;
    return dom.substr(start + kOpen.size(), end - start - kOpen.size());
  };
  if (screenshot != nullptr) {
    takePage(15000);
    GTEST_SKIP() << "screenshot written to " << screenshot;
  }
  std::string dom;
  for (const int wait : {8000, 25000, 60000}) {
    dom = takePage(wait);
    if (shownName(dom)) break;
  }

  const std::optional<std::string> name = shownName(dom);
  ASSERT_TRUE(name) << dom;
  EXPECT_TRUE(shownNames.count(*name) == 1) << *name << " was never on the hill";
}

}  // namespace
}  // namespace kv::test
