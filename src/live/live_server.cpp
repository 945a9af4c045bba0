#include "live/live_server.h"

#include <chrono>
#include <exception>
#include <string_view>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "live/live_event_stream.h"
#include "live/live_http_session.h"
#include "live/live_server_impl.h"
#include "text/format.h"

namespace kv {

namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

#if !KV_LIVE_REUSE_ADDRESS
// Windows' SO_EXCLUSIVEADDRUSE, which Asio has no name for.
using ExclusiveAddressUse = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

// The answer to a connection beyond the limit, made once.
const std::string& BusyBytes() {
  static const std::string bytes =
      LiveResponseBytes(LiveErrorResponse(503, "too many connections"), 11, false);
  return bytes;
}

bool OutOfResources(const error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// Opens, binds and listens; the error of the first step that failed.
error_code Listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restart take the port back from connections in TIME_WAIT; on
  // Windows the same option would let two programs share it, so it is off
  // there, and the port is claimed for this server alone instead (as the
  // platform's listeners do), so that no other program can bind over it.
#if KV_LIVE_REUSE_ADDRESS
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#else
  if (!ec) acceptor.set_option(ExclusiveAddressUse(true), ec);
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  return ec;
}

}  // namespace

void LiveServer::Impl::Accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, a connection that waits for its request makes
      // room as at the limit; with none, wait a little rather than spin.
      if (OutOfResources(ec) && !waiting.empty()) {
        waiting.front()->Evict();
        return Accept();
      }
      acceptRetry.expires_after(kAcceptRetry);
      acceptRetry.async_wait([this](error_code waitError) {
        if (!waitError) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

void LiveServer::Impl::Admit(tcp::socket socket) {
  if (plainConnections >= limits.plainConnections) {
    if (waiting.empty()) {
      // Every place is busy answering: the client is told to come back.
      auto refused = std::make_shared<tcp::socket>(std::move(socket));
      net::async_write(*refused, net::buffer(BusyBytes()), [refused](error_code, size_t) {
        error_code ignored;
        refused->shutdown(tcp::socket::shutdown_both, ignored);
        refused->close(ignored);
      });
      return;
    }
    // The connection that has waited longest for its request makes room:
    // idle connections must not keep a page load out.
    waiting.front()->Evict();
  }
  std::make_shared<HttpSession>(std::move(socket), *this)->Read();
}

void LiveServer::Impl::NotifyStreams() {
  notifyQueued = false;
  // A stream leaves the list only when destroyed, which a pump never does
  // at once: its pending operations hold it until they complete.
  for (EventStream* stream : streams) stream->Pump();
}

void LiveServer::Impl::QueueNotify() {
  if (!notifyQueued.exchange(true)) net::post(ioc, [this] { NotifyStreams(); });
}

LiveServer::LiveServer(LiveFeed& feed, LiveLimits limits) : feed_(feed), limits_(limits) {}

LiveServer::~LiveServer() { Stop(); }

bool LiveServer::Start(uint16_t port, bool allowOthers, std::u16string& errorText) {
  if (impl_ && port != 0 && port == impl_->port) {
    if (allowOthers == impl_->allowOthers) return true;
    // Two listeners cannot share the port, not even for a moment.
    Stop();
  }
  auto impl = std::make_unique<Impl>(feed_, limits_);
  const net::ip::address address = allowOthers ? net::ip::address(net::ip::address_v4::any())
                                               : net::ip::address(net::ip::address_v4::loopback());
  const error_code ec = Listen(impl->acceptor, tcp::endpoint(address, port));
  if (ec) {
    // A running server stays as it was.
    const int wanted = port;
    if (ec != net::error::address_in_use && ec != net::error::access_denied) {
      errorText = Format(u"Can't open port %d for live data.\r\nError = %d.", {wanted, ec.value()});
    } else if (impl_) {
      errorText = Format(u"Port %d is in use by another program.\r\nLive data stays on port %d; choose another "
                         u"port under \"Live Data...\".",
                         {wanted, static_cast<int>(impl_->port)});
    } else {
      errorText = Format(u"Port %d is in use by another program.\r\nLive data is off; choose another port under "
                         u"\"Live Data...\".",
                         {wanted});
    }
    return false;
  }
  Stop();
  error_code ignored;
  impl->port = impl->acceptor.local_endpoint(ignored).port();
  impl->allowOthers = allowOthers;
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
  feed_.SetListener([raw] { raw->QueueNotify(); });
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
