#include "live/live_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "text/format.h"

namespace kv {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// A request must arrive whole within this time; an idle kept-alive
// connection is closed after it too.
constexpr auto kReadTimeout = std::chrono::seconds(15);
// A client that takes longer than this to take one write is dropped.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// How soon a browser reconnects after the stream broke.
constexpr std::string_view kRetryLine = "retry: 2000\n\n";
constexpr std::string_view kHeartbeat = ": keep-alive\n\n";
constexpr std::string_view kBusyResponse =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n"
    "Access-Control-Allow-Origin: *\r\n\r\n";

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

#if !KV_LIVE_REUSE_ADDRESS
// Windows' SO_EXCLUSIVEADDRUSE, which Asio has no name for.
using ExclusiveAddressUse = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

class EventStream;

struct LiveServer::Impl {
  explicit Impl(LiveFeed& f) : feed(f) {}

  void Accept();
  void RefuseBusy(tcp::socket socket);
  void NotifyStreams();

  LiveFeed& feed;
  // Touched on the server's thread only (and at teardown, after it ended).
  int connections = 0;
  std::vector<std::weak_ptr<EventStream>> streams;
  std::atomic<bool> notifyQueued{false};
  uint16_t port = 0;
  // Declared after what the connections use: destroying the context
  // destroys the connections still waiting in it.
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptRetry{ioc};
  std::thread thread;
};

// One client of /api/events: the present state at once, then every change
// it has not seen yet. A client that does not keep up gets the newest
// state when it takes the next write, never a growing queue.
class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(tcp::socket socket, LiveServer::Impl& server)
      : socket_(std::move(socket)), server_(server), writeTimer_(server.ioc), heartbeat_(server.ioc) {
    ++server_.connections;
  }
  ~EventStream() { --server_.connections; }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  void Start(unsigned httpVersion) {
    http::response<http::empty_body> head{http::status::ok, httpVersion};
    head.set(http::field::server, "Kestrelview");
    head.set(http::field::content_type, "text/event-stream; charset=utf-8");
    head.set(http::field::cache_control, "no-store");
    head.set(http::field::access_control_allow_origin, "*");
    // Reverse proxies must pass each event on at once.
    head.set("X-Accel-Buffering", "no");
    std::ostringstream text;
    text << head.base();
    out_ = text.str();
    out_.append(kRetryLine);
    server_.streams.push_back(weak_from_this());
    WatchForClose();
    ArmHeartbeat();
    Pump();
  }

  // Sends what the client has not seen, unless a write is still under way:
  // its completion pumps again.
  void Pump() {
    if (writing_ || closed_) return;
    const std::shared_ptr<const LiveSnapshot> snapshot = server_.feed.Latest();
    struct Topic {
      size_t index;
      uint64_t version;
      std::string_view name;
      const std::string* json;
    };
    std::array<Topic, 3> topics{{
        {0, snapshot->currentVersion, "current", snapshot->current.get()},
        {1, snapshot->lastVersion, "last", snapshot->last.get()},
        {2, snapshot->standingsVersion, "standings", &snapshot->standings->Selected()},
    }};
    std::sort(topics.begin(), topics.end(), [](const Topic& a, const Topic& b) { return a.version < b.version; });
    for (const Topic& topic : topics) {
      if (sent_[topic.index] == topic.version) continue;
      sent_[topic.index] = topic.version;
      out_.append("event: ").append(topic.name).append("\ndata: ").append(*topic.json).append("\n\n");
    }
    if (heartbeatDue_ && out_.empty()) out_.append(kHeartbeat);
    heartbeatDue_ = false;
    if (out_.empty()) return;
    writing_ = true;
    writeTimer_.expires_after(kWriteTimeout);
    writeTimer_.async_wait([weak = weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->Close();
    });
    net::async_write(socket_, net::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
      self->writing_ = false;
      self->out_.clear();
      self->writeTimer_.cancel();
      if (ec) return self->Close();
      self->Pump();
    });
  }

 private:
  // The client never sends after its request; a read ends when it leaves.
  void WatchForClose() {
    socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->Close();
      self->WatchForClose();
    });
  }

  void ArmHeartbeat() {
    heartbeat_.expires_after(std::chrono::seconds(kLiveHeartbeatSeconds));
    heartbeat_.async_wait([weak = weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) {
        self->heartbeatDue_ = true;
        self->Pump();
        self->ArmHeartbeat();
      }
    });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    writeTimer_.cancel();
    heartbeat_.cancel();
  }

  tcp::socket socket_;
  LiveServer::Impl& server_;
  net::steady_timer writeTimer_;
  net::steady_timer heartbeat_;
  std::string out_;
  std::array<char, 512> discard_{};
  // The version of each topic last sent; none sent yet at first.
  std::array<uint64_t, 3> sent_{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
  bool writing_ = false;
  bool heartbeatDue_ = false;
  bool closed_ = false;
};

// One connection that reads requests and answers them; /api/events hands
// the socket on to an EventStream.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, LiveServer::Impl& server)
      : stream_(std::move(socket)), server_(server), buffer_(kLiveMaxHeaderBytes + kLiveMaxBodyBytes) {
    ++server_.connections;
  }
  ~HttpSession() { --server_.connections; }
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kLiveMaxHeaderBytes));
    parser_->body_limit(kLiveMaxBodyBytes);
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return Answer(http::status::request_header_fields_too_large, kJsonType,
                    R"({"error":"request header too large"})", false);
    }
    if (ec == http::error::body_limit) {
      return Answer(http::status::payload_too_large, kJsonType, R"({"error":"request body too large"})", false);
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted) {
      return Close();
    }
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return Answer(http::status::bad_request, kJsonType, R"({"error":"bad request"})", false);
      }
      return Close();
    }
    const auto& request = parser_->get();
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    const size_t fields = static_cast<size_t>(std::distance(request.begin(), request.end()));
    if (fields > kLiveMaxHeaderFields) {
      return Answer(http::status::request_header_fields_too_large, kJsonType, R"({"error":"too many header fields"})",
                    false);
    }
    if (request.method() != http::verb::get) {
      return Answer(http::status::method_not_allowed, kJsonType, R"({"error":"only GET is served"})", keepAlive_);
    }
    const std::string_view target = View(request.target());
    const size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    if (path == "/" || path == "/index.html") {
      return Answer(http::status::ok, "text/html; charset=utf-8", LivePageHtml(), keepAlive_);
    }
    if (path == "/api/current") return Answer(http::status::ok, kJsonType, *server_.feed.Latest()->current, keepAlive_);
    if (path == "/api/last") return Answer(http::status::ok, kJsonType, *server_.feed.Latest()->last, keepAlive_);
    if (path == "/api/standings") return Standings(query);
    if (path == "/api/events") return Events();
    Answer(http::status::not_found, kJsonType, R"({"error":"no such address"})", keepAlive_);
  }

  void Standings(std::string_view query) {
    const std::shared_ptr<const LiveSnapshot> snapshot = server_.feed.Latest();
    const LiveStandings& standings = *snapshot->standings;
    const auto raceText = QueryValue(query, "race");
    const auto runText = QueryValue(query, "run");
    if (!raceText && !runText) return Answer(http::status::ok, kJsonType, standings.Selected(), keepAlive_);
    bool haveRace = standings.selected.has_value();
    int32_t race = haveRace ? standings.selected->first : 0;
    int run = haveRace ? standings.selected->second : 1;
    if (raceText) {
      const auto parsed = ParseInt(*raceText);
      if (!parsed) return Answer(http::status::bad_request, kJsonType, R"({"error":"race must be a number"})", keepAlive_);
      race = *parsed;
      haveRace = true;
    }
    if (runText) {
      const auto parsed = ParseInt(*runText);
      if (!parsed || (*parsed != 1 && *parsed != 2)) {
        return Answer(http::status::bad_request, kJsonType, R"({"error":"run must be 1 or 2"})", keepAlive_);
      }
      run = *parsed;
    }
    const std::string* list = haveRace ? standings.Find(race, run) : nullptr;
    if (list == nullptr) return Answer(http::status::not_found, kJsonType, R"({"error":"no such race"})", keepAlive_);
    Answer(http::status::ok, kJsonType, *list, keepAlive_);
  }

  void Events() {
    stream_.expires_never();
    auto events = std::make_shared<EventStream>(stream_.release_socket(), server_);
    events->Start(version_);
  }

  void Answer(http::status status, std::string_view type, std::string_view body, bool keepAlive) {
    auto response = std::make_shared<http::response<http::string_body>>(status, version_);
    response->set(http::field::server, "Kestrelview");
    response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response->set(http::field::access_control_allow_origin, "*");
    response->set(http::field::cache_control, "no-store");
    if (status == http::status::method_not_allowed) response->set(http::field::allow, "GET");
    response->keep_alive(keepAlive);
    response->body().assign(body.data(), body.size());
    response->prepare_payload();
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response](error_code ec, size_t) {
      if (ec || !response->keep_alive()) return self->Close();
      self->Read();
    });
  }

  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  LiveServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
};

void LiveServer::Impl::Accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: wait a little rather than spin.
      acceptRetry.expires_after(kAcceptRetry);
      acceptRetry.async_wait([this](error_code waitError) {
        if (!waitError) Accept();
      });
      return;
    }
    if (connections >= kLiveMaxConnections) {
      RefuseBusy(std::move(socket));
    } else {
      std::make_shared<HttpSession>(std::move(socket), *this)->Read();
    }
    Accept();
  });
}

void LiveServer::Impl::RefuseBusy(tcp::socket socket) {
  auto refused = std::make_shared<tcp::socket>(std::move(socket));
  net::async_write(*refused, net::buffer(kBusyResponse.data(), kBusyResponse.size()), [refused](error_code, size_t) {
    error_code ignored;
    refused->shutdown(tcp::socket::shutdown_both, ignored);
    refused->close(ignored);
  });
}

void LiveServer::Impl::NotifyStreams() {
  notifyQueued = false;
  std::erase_if(streams, [](const std::weak_ptr<EventStream>& weak) { return weak.expired(); });
  for (const std::weak_ptr<EventStream>& weak : std::vector(streams)) {
    if (auto stream = weak.lock()) stream->Pump();
  }
}

LiveServer::LiveServer(LiveFeed& feed) : feed_(feed) {}

LiveServer::~LiveServer() { Stop(); }

bool LiveServer::Start(uint16_t port, bool allowOthers, std::u16string& errorText) {
  Stop();
  auto impl = std::make_unique<Impl>(feed_);
  const net::ip::address address = allowOthers ? net::ip::address(net::ip::address_v4::any())
                                               : net::ip::address(net::ip::address_v4::loopback());
  const tcp::endpoint endpoint(address, port);
  error_code ec;
  impl->acceptor.open(endpoint.protocol(), ec);
  // Lets a restart take the port back from connections in TIME_WAIT; on
  // Windows the same option would let two programs share it, so it is off
  // there, and the port is claimed for this server alone instead (as the
  // platform's listeners do), so that no other program can bind over it.
#if KV_LIVE_REUSE_ADDRESS
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#else
  if (!ec) impl->acceptor.set_option(ExclusiveAddressUse(true), ec);
#endif
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    if (ec == net::error::address_in_use || ec == net::error::access_denied) {
      errorText = Format(u"Port %d is in use by another program.\r\nLive data is off; choose another port under "
                         u"\"Live Data...\".",
                         {static_cast<int>(port)});
    } else {
      errorText = Format(u"Can't open port %d for live data.\r\nError = %d.", {static_cast<int>(port), ec.value()});
    }
    return false;
  }
  impl->port = impl->acceptor.local_endpoint(ec).port();
  impl->Accept();
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] {
    for (;;) {
      try {
        raw->ioc.run();
        return;
      } catch (const std::exception&) {
        // Only the connection whose handler threw is lost; serve on.
      }
    }
  });
  feed_.SetListener([raw] {
    if (!raw->notifyQueued.exchange(true)) net::post(raw->ioc, [raw] { raw->NotifyStreams(); });
  });
  impl_ = std::move(impl);
  return true;
}

void LiveServer::Stop() {
  if (!impl_) return;
  feed_.SetListener(nullptr);
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_.reset();
}

bool LiveServer::Running() const { return impl_ != nullptr; }

uint16_t LiveServer::Port() const { return impl_ ? impl_->port : 0; }

}  // namespace kv
