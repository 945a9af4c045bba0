// The built-in pages' connection to Kestrelview in a real browser: a
// server that is away, full or stalled, and ?test without any server data.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/write.hpp>

#include "live_page_rig.h"

namespace kv::test {
namespace {

// A connection between the browser and the server that can stop passing
// anything either way while staying open: a frozen server, a pulled cable.
class FreezingProxy {
 public:
  explicit FreezingProxy(uint16_t target) : target_(target), acceptor_(ioc_, Loopback(0)) {
    Accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~FreezingProxy() {
    ioc_.stop();
    thread_.join();
  }
  FreezingProxy(const FreezingProxy&) = delete;
  FreezingProxy& operator=(const FreezingProxy&) = delete;

  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  // Frozen, what comes in is swallowed: nothing gets through, nothing closes.
  void Freeze(bool frozen) { frozen_ = frozen; }

 private:
  using Socket = std::shared_ptr<tcp::socket>;

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket client) {
      if (ec) return;
      auto server = std::make_shared<tcp::socket>(ioc_);
      server->connect(Loopback(target_), ec);
      if (!ec) {
        auto browser = std::make_shared<tcp::socket>(std::move(client));
        Pass(browser, server);
        Pass(server, browser);
      }
      Accept();
    });
  }

  void Pass(const Socket& from, const Socket& to) {
    auto buffer = std::make_shared<std::array<char, 4096>>();
    from->async_read_some(net::buffer(*buffer), [this, from, to, buffer](boost::system::error_code ec, size_t n) {
      if (ec) {
        to->shutdown(tcp::socket::shutdown_send, ec);
        return;
      }
      if (frozen_) return Pass(from, to);
      net::async_write(*to, net::buffer(*buffer, n), [this, from, to, buffer](boost::system::error_code e, size_t) {
        if (!e) Pass(from, to);
      });
    });
  }

  uint16_t target_;
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::atomic<bool> frozen_{false};
  std::thread thread_;
};

// A browser's own reconnecting gives up for good on an answer other than
// 200; the page must not. While the stream is away it shows a mark, and
// after a while nothing of what may be stale.
TEST_F(LivePageInBrowser, ComesBackAfterTheServerWasAwayOrFull) {
  ASSERT_NO_FATAL_FAILURE(StartServer(std::filesystem::path(KV_SOURCE_DIR) / "samples" / "players.csv"));
  FeedText("$BibCurrent:31;\r\n$NameCurrent:TOMAS LINDQVIST;\r\n$R1SpeedCurrent:91.5;\r\n");
  auto jumperShown = [](const json& shown) -> testing::AssertionResult {
    const bool shows = !shown["third"].is_null() && shown["third"]["bib"] == "31" && !shown["lost"];
    return shows ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted bib 31 on the hill and no mark";
  };

  HeadlessChromium chromium(dir.path() / "chromium");
  auto tab = chromium.Open(Address("/"));
  ASSERT_TRUE(tab) << "the browser did not start within 120 s";
  ASSERT_TRUE(WaitFor(*tab, jumperShown, seconds(60)));
  tab->Call("Network.enable");

  controller->Live().Stop();
  ASSERT_TRUE(WaitFor(*tab, [](const json& shown) {
    return shown["lost"] ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted the mark";
  }));
  EXPECT_FALSE(tab->EvaluateJson(kShown).value()["third"].is_null()) << "hidden at once: a short break blanks the page";
  EXPECT_TRUE(WaitFor(
      *tab,
      [](const json& shown) {
        return shown["third"].is_null() && shown["lost"] ? testing::AssertionSuccess()
                                                         : testing::AssertionFailure() << "wanted only the mark";
      },
      seconds(40)));

  // Back, but full: every attempt of the page's is turned away with a 503.
  // Should the page slip in before the server is full, it is tried again.
  net::io_context ioc;
  std::vector<tcp::socket> others;
  auto fill = [&] {
    for (;;) {
      tcp::socket& stream = others.emplace_back(ioc);
      stream.connect(Loopback(port_));
      net::write(stream, net::buffer(std::string("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
      std::string head;
      net::read_until(stream, net::dynamic_buffer(head), "\r\n\r\n");
      if (head.rfind("HTTP/1.1 200", 0) != 0) {
        others.pop_back();
        return;
      }
    }
  };
  for (int attempt = 0; attempt < 3 && others.size() != static_cast<size_t>(kLiveMaxEventStreams); ++attempt) {
    controller->Live().Stop();
    others.clear();
    std::u16string error;
    ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), port_, false, error)) << Utf16ToUtf8(error);
    fill();
  }
  ASSERT_EQ(others.size(), static_cast<size_t>(kLiveMaxEventStreams));
  auto turnedAway = [&tab] {
    for (const json& event : tab->Events()) {
      if (event.value("method", "") != "Network.responseReceived") continue;
      const json& response = event["params"]["response"];
      if (response.value("status", 0) == 503 && response.value("url", "").find("/api/events") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(WaitFor(*tab, [&](const json& shown) -> testing::AssertionResult {
    if (!turnedAway()) return testing::AssertionFailure() << "no 503 yet";
    return shown["third"].is_null() && shown["lost"] ? testing::AssertionSuccess()
                                                     : testing::AssertionFailure() << "wanted only the mark";
  }));

  others.clear();
  EXPECT_TRUE(WaitFor(*tab, jumperShown));
}

// A server that stops without closing the connection sends no more
// "alive": after two missed the page shows the mark, reconnects, and once
// the server answers again follows it as before.
TEST_F(LivePageInBrowser, AStalledStreamIsALostConnection) {
  ASSERT_NO_FATAL_FAILURE(StartServer(std::filesystem::path(KV_SOURCE_DIR) / "samples" / "players.csv"));
  FeedText("$BibCurrent:31;\r\n$NameCurrent:TOMAS LINDQVIST;\r\n");
  FreezingProxy proxy(port_);
  auto onTheHill = [](const char* bib) {
    return [bib](const json& shown) -> testing::AssertionResult {
      const bool shows = !shown["third"].is_null() && shown["third"]["bib"] == bib && !shown["lost"];
      return shows ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted bib " << bib << ", no mark";
    };
  };

  HeadlessChromium chromium(dir.path() / "chromium");
  auto tab = chromium.Open("http://127.0.0.1:" + std::to_string(proxy.Port()) + "/");
  ASSERT_TRUE(tab) << "the browser did not start within 120 s";
  ASSERT_TRUE(WaitFor(*tab, onTheHill("31"), seconds(60)));
  // A stream that has been quiet a while is not lost while "alive" comes.
  Idle(milliseconds(12000));
  ASSERT_TRUE(WaitFor(*tab, onTheHill("31"), milliseconds(100))) << "a quiet competition is no lost connection";

  proxy.Freeze(true);
  const auto frozen = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor(
      *tab,
      [](const json& shown) {
        return shown["lost"] ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted the mark";
      },
      seconds(20)))
      << "two missed keep-alives (5 s apart) are a lost connection";
  const auto noticed = std::chrono::steady_clock::now() - frozen;
  EXPECT_GE(noticed, seconds(5)) << "not before a keep-alive was missed";
  EXPECT_LE(noticed, seconds(12)) << "two missed keep-alives and a second's grace";

  // The server answers again: the page is back on its own, and follows.
  proxy.Freeze(false);
  ASSERT_TRUE(WaitFor(*tab, [](const json& shown) {
    return !shown["lost"] ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted the mark gone";
  }));
  FeedText("$BibCurrent:29;\r\n$NameCurrent:MATEJ HORVAT;\r\n");
  EXPECT_TRUE(WaitFor(*tab, onTheHill("29")));
}

// ?test needs no data: each phase of the lower third in turn with sample
// figures, a sample list and the outline of the safe area, on each page,
// inside the safe area at either size.
TEST_F(LivePageInBrowser, TestModeShowsSamplesWithoutData) {
  std::u16string error;
  ASSERT_TRUE(controller->Live().Start(state, ReadSelection(state, view), 0, false, error));
  port_ = controller->Live().Port();

  HeadlessChromium chromium(dir.path() / "chromium");
  auto lower = chromium.Open(Address("/?test"));
  ASSERT_TRUE(lower) << "the browser did not start within 120 s";
  // Every phase comes in turn, each with its figures, inside the safe area.
  for (const std::string phase : {"hill", "landed", "result"}) {
    SCOPED_TRACE(phase);
    EXPECT_TRUE(WaitFor(
        *lower,
        [&phase](const json& shown) -> testing::AssertionResult {
          if (!shown["frame"] || shown["third"].is_null() || shown["top"].size() != 10) {
            return testing::AssertionFailure() << "wanted the frame, a jumper and a top ten";
          }
          const json& third = shown["third"];
          if (third["phase"] != phase) return testing::AssertionFailure() << "not the phase yet";
          const bool figures = phase == "hill"     ? third["tobeat"].is_string() && third["leader"].is_string()
                               : phase == "landed" ? third["distance"].is_string() && third["speed"].is_string()
                                                   : third["marks"].size() == 5 && third["wind"].is_string() &&
                                                         third["points"].is_string() && third["rank"].is_string();
          return figures ? testing::AssertionSuccess() : testing::AssertionFailure() << "wanted its figures";
        },
        seconds(60)));
    EXPECT_TRUE(InsideTheSafeArea(*lower, true, false));
  }
  // Held at one phase for the pictures: each phase of run 2 at both sizes.
  for (const std::string phase : {"hill", "landed", "result"}) {
    lower->Navigate(Address("/?test&phase=" + phase));
    EXPECT_TRUE(WaitFor(*lower, [&phase](const json& shown) {
      return !shown["third"].is_null() && shown["third"]["phase"] == phase
                 ? testing::AssertionSuccess()
                 : testing::AssertionFailure() << "wanted " << phase;
    }));
    EXPECT_TRUE(InsideTheSafeArea(*lower));
    Screenshots(*lower, "live-test-" + phase);
  }

  for (const std::string page : {"/board?test", "/start?test"}) {
    SCOPED_TRACE(page);
    auto tab = chromium.Open(Address(page));
    ASSERT_TRUE(tab);
    EXPECT_TRUE(WaitFor(*tab, [](const json& shown) {
      return shown["frame"] && !shown["board"].is_null() && shown["board"]["rows"].size() == 10
                 ? testing::AssertionSuccess()
                 : testing::AssertionFailure() << "wanted the frame and ten rows";
    }));
    EXPECT_TRUE(InsideTheSafeArea(*tab));
  }
}

}  // namespace
}  // namespace kv::test
