#pragma once
// What the browser tests drive: headless Chromium asked through its
// debugging protocol what a page shows, the scoring-feed simulator as a
// child process, and the window's timers run as a real window runs them.
// POSIX only.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/read.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_client.h"
#include "ui_core/fake_view.h"

namespace kv::test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

inline uint16_t FreePort() {
  net::io_context ioc;
  tcp::acceptor probe(ioc, Loopback(0));
  return probe.local_endpoint().port();
}

inline bool WaitForConnection(tcp::socket& socket, uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    boost::system::error_code ec;
    socket.connect(Loopback(port), ec);
    if (!ec) return true;
    socket.close(ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// In a forked child before exec: the test's own descriptors stay behind. A
// child holding the live server's listening socket would keep its port
// taken after the server stopped.
inline void CloseInheritedDescriptors() { ::close_range(3, ~0U, 0); }

// A program as a child process, ended with the object.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> arguments) {
    pid_ = ::fork();
    if (pid_ == 0) {
      CloseInheritedDescriptors();
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// Every byte a server sends on one connection until it hangs up.
inline std::string ReadAll(uint16_t port) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  if (!WaitForConnection(socket, port)) return {};
  std::string bytes;
  boost::system::error_code ec;
  net::read(socket, net::dynamic_buffer(bytes), ec);
  return bytes;
}

inline std::string DecodeBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// A debugging websocket of the browser or of one of its tabs. Each read
// has a time limit: a browser that stops answering fails the test rather
// than hanging it.
class DevToolsConnection {
 public:
  DevToolsConnection(uint16_t port, const std::string& path) : socket_(ioc_) {
    socket_.next_layer().connect(Loopback(port));
    socket_.handshake("127.0.0.1:" + std::to_string(port), path);
    socket_.text(true);
  }

  // The result of a method; throws on an error answer or when none came.
  nlohmann::json Call(const std::string& method, nlohmann::json params = nlohmann::json::object()) {
    const int id = ++lastId_;
    const nlohmann::json call = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    socket_.write(net::buffer(call.dump()));
    for (;;) {
      nlohmann::json reply = nlohmann::json::parse(Read());
      if (!reply.contains("id")) {
        events_.push_back(std::move(reply));
        continue;
      }
      if (reply.value("id", 0) != id) continue;
      if (reply.contains("error")) throw std::runtime_error(method + ": " + reply["error"].dump());
      return reply["result"];
    }
  }

  // Protocol events that came in between answers (enabled domains only).
  const std::vector<nlohmann::json>& Events() const { return events_; }

 private:
  std::string Read() {
    beast::flat_buffer buffer;
    bool done = false;
    boost::system::error_code error;
    socket_.async_read(buffer, [&](boost::system::error_code ec, size_t) {
      done = true;
      error = ec;
    });
    ioc_.restart();
    ioc_.run_for(std::chrono::seconds(60));
    if (!done) {
      boost::system::error_code ignored;
      socket_.next_layer().close(ignored);
      ioc_.restart();
      ioc_.run();
      throw std::runtime_error("the browser did not answer within 60 s");
    }
    if (error) throw boost::system::system_error(error);
    return beast::buffers_to_string(buffer.data());
  }

  net::io_context ioc_;
  beast::websocket::stream<tcp::socket> socket_;
  int lastId_ = 0;
  std::vector<nlohmann::json> events_;
};

// One tab of the browser, in a window of its own so that it is never a
// background tab (those get no frames).
class BrowserTab {
 public:
  BrowserTab(uint16_t port, const std::string& path) : connection_(port, path) {}

  nlohmann::json Call(const std::string& method, nlohmann::json params = nlohmann::json::object()) {
    return connection_.Call(method, std::move(params));
  }

  // The value of a JavaScript expression (a promise is awaited) as JSON;
  // nothing when it threw.
  std::optional<nlohmann::json> Evaluate(const std::string& expression) {
    const nlohmann::json result =
        Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (result.contains("exceptionDetails")) return std::nullopt;
    return result["result"].value("value", nlohmann::json());
  }

  // An expression that yields JSON.stringify(...), parsed.
  std::optional<nlohmann::json> EvaluateJson(const std::string& expression) {
    const std::optional<nlohmann::json> text = Evaluate(expression);
    if (!text || !text->is_string()) return std::nullopt;
    return nlohmann::json::parse(text->get<std::string>());
  }

  void Navigate(const std::string& url) { Call("Page.navigate", {{"url", url}}); }

  // The size of the page's frame, as a browser source of that size has it.
  void Resize(int width, int height) {
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    // Two frames: the page's resize handlers have run and it is laid out.
    Evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
  }

  // A PNG of what the tab shows, its transparent parts on a backdrop.
  std::string Screenshot() {
    Call("Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 58}, {"g", 79}, {"b", 102}, {"a", 1}}}});
    const nlohmann::json shot = Call("Page.captureScreenshot", {{"format", "png"}});
    return DecodeBase64(shot.value("data", ""));
  }

  const std::vector<nlohmann::json>& Events() const { return connection_.Events(); }

 private:
  DevToolsConnection connection_;
};

// Headless Chromium with tabs opened on demand. Asking a page what it shows
// needs no guess of when the browser is done loading: a page that follows
// an event stream never is.
class HeadlessChromium {
 public:
  explicit HeadlessChromium(const std::filesystem::path& profile) : profile_(profile) {
    std::filesystem::create_directories(profile_);
    const std::string profileOption = "--user-data-dir=" + profile_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own: the browser's helper processes end with it.
      ::setpgid(0, 0);
      CloseInheritedDescriptors();
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      // Tabs in the background keep their timers running at full speed.
      ::execl(kChromium, kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
              "--disable-backgrounding-occluded-windows", "--remote-debugging-port=0", "--window-size=1920,1080",
              profileOption.c_str(), "about:blank", static_cast<char*>(nullptr));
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

  // A new tab showing url at 1920x1080; nothing when the browser did not
  // come up within the time given (a busy machine may take long to start one).
  std::unique_ptr<BrowserTab> Open(const std::string& url, std::chrono::seconds patience = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        if (const int port = DebuggingPort(); port > 0) {
          if (!browser_) {
            const HttpReply version = Get(static_cast<uint16_t>(port), "/json/version");
            const std::string address = version.Json().value("webSocketDebuggerUrl", "");
            browser_ = std::make_unique<DevToolsConnection>(static_cast<uint16_t>(port),
                                                            address.substr(address.find("/devtools/")));
          }
          const nlohmann::json target = browser_->Call(
              "Target.createTarget", {{"url", url}, {"newWindow", true}, {"width", 1920}, {"height", 1080}});
          auto tab = std::make_unique<BrowserTab>(static_cast<uint16_t>(port),
                                                  "/devtools/page/" + target.value("targetId", ""));
          tab->Resize(1920, 1080);
          return tab;
        }
      } catch (const std::exception&) {
        // Not listening yet.
        browser_.reset();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return nullptr;
  }

 private:
  // The browser writes its debugging port into the profile once it listens.
  int DebuggingPort() const {
    std::ifstream portFile(profile_ / "DevToolsActivePort");
    int port = 0;
    if (!(portFile >> port)) return 0;
    return port;
  }

  std::filesystem::path profile_;
  pid_t pid_ = -1;
  std::unique_ptr<DevToolsConnection> browser_;
};

// The window's timers, fired as a real window fires them: each running
// timer every time its period has passed.
class WindowTimers {
 public:
  WindowTimers(KestrelviewController& controller, FakeView& view) : controller_(controller), view_(view) {}

  void Pump() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(due_, [this](const auto& entry) { return !view_.TimerRunning(entry.first); });
    for (const auto& [id, milliseconds] : view_.runningTimers) {
      due_.try_emplace(id, now + std::chrono::milliseconds(milliseconds));
    }
    for (auto& [id, at] : std::map(due_)) {
      if (now < at || !view_.TimerRunning(id)) continue;
      due_[id] = now + std::chrono::milliseconds(view_.runningTimers[id]);
      controller_.OnTimer(id);
    }
  }

  // Runs the window until done says so or the time is up; false then.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      Pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  KestrelviewController& controller_;
  FakeView& view_;
  std::map<int, std::chrono::steady_clock::time_point> due_;
};

}  // namespace kv::test
