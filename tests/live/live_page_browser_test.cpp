// The built-in page in a real browser: headless Chromium opens "/" while
// the scoring-feed simulator plays a competition into the window, and the
// page shows a jumper the window had on the hill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "files/player_import.h"
#include "http_client.h"
#include "text/utf.h"
#include "ui_core/fake_view.h"

namespace kv::test {
namespace {

namespace websocket = beast::websocket;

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

// Headless Chromium showing one page, asked through its debugging
// protocol what the page shows. Reading the page's text once it has it
// needs no guess of when the browser is done loading: a page that follows
// an event stream never is.
class HeadlessChromium {
 public:
  HeadlessChromium(const std::filesystem::path& profile, std::string url) : profile_(profile), url_(std::move(url)) {
    std::filesystem::create_directories(profile_);
    const std::string profileOption = "--user-data-dir=" + profile_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own: the browser's helper processes end with it.
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execl(kChromium, kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--remote-debugging-port=0", "--window-size=1280,720", profileOption.c_str(), url_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~HeadlessChromium() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // The value of a JavaScript expression on the page as text; nothing while
  // the browser or the page is not there yet.
  std::optional<std::string> Evaluate(const std::string& expression) {
    try {
      if (!socket_ && !Attach()) return std::nullopt;
      const int id = ++lastId_;
      const nlohmann::json call = {{"id", id},
                                   {"method", "Runtime.evaluate"},
                                   {"params", {{"expression", expression}, {"returnByValue", true}}}};
      socket_->write(net::buffer(call.dump()));
      for (;;) {
        beast::flat_buffer buffer;
        socket_->read(buffer);
        const nlohmann::json reply = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
        if (reply.value("id", 0) != id) continue;  // an event of the page's
        const nlohmann::json& value = reply["result"]["result"]["value"];
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
      }
    } catch (const std::exception&) {
      socket_.reset();
      return std::nullopt;
    }
  }

 private:
  // The browser writes its debugging port into the profile once it listens;
  // the page's own connection is then listed under /json/list.
  bool Attach() {
    std::ifstream portFile(profile_ / "DevToolsActivePort");
    int port = 0;
    if (!(portFile >> port) || port <= 0) return false;
    const HttpReply list = Get(static_cast<uint16_t>(port), "/json/list");
    if (list.status != 200) return false;
    for (const nlohmann::json& target : list.Json()) {
      if (target.value("type", "") != "page" || target.value("url", "").rfind(url_, 0) != 0) continue;
      const std::string address = target.value("webSocketDebuggerUrl", "");
      const size_t path = address.find("/devtools/");
      if (path == std::string::npos) return false;
      auto socket = std::make_unique<websocket::stream<tcp::socket>>(ioc_);
      socket->next_layer().connect(Loopback(static_cast<uint16_t>(port)));
      socket->handshake("127.0.0.1:" + std::to_string(port), address.substr(path));
      socket->text(true);
      socket_ = std::move(socket);
      return true;
    }
    return false;
  }

  std::filesystem::path profile_;
  std::string url_;
  pid_t pid_ = -1;
  net::io_context ioc_;
  std::unique_ptr<websocket::stream<tcp::socket>> socket_;
  int lastId_ = 0;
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

  const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/";
  if (screenshot != nullptr) {
    // A picture for the documentation, on a backdrop, taken a while after
    // the page began to load.
    const std::filesystem::path profile = dir.path() / "chromium-screenshot";
    std::filesystem::create_directories(profile);
    const std::string command = "timeout 150 " + std::string(kChromium) +
                                " --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                                profile.string() +
                                " --window-size=1280,720 --timeout=15000 --default-background-color=3a4f66ff"
                                " --screenshot=" + screenshot + " " + page + " 2>/dev/null";
    auto browser = std::async(std::launch::async, [command] { return Capture(command); });
    play([&] { return browser.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    GTEST_SKIP() << "screenshot written to " << screenshot;
  }

  // The name in the lower third, asked for until the page shows one (a
  // busy machine may take long to start a browser).
  auto shown = std::async(std::launch::async, [&]() -> std::optional<std::string> {
    HeadlessChromium browser(dir.path() / "chromium-profile", page);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<std::string> name = browser.Evaluate("document.getElementById('name').textContent");
      if (name && !name->empty()) return name;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
  });
  play([&] { return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });

  const std::optional<std::string> name = shown.get();
  ASSERT_TRUE(name) << "the page showed no jumper within 120 s";
  EXPECT_TRUE(shownNames.count(*name) == 1) << *name << " was never on the hill";
}

}  // namespace
}  // namespace kv::test
