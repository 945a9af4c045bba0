// The connection's side of the controller: the status line, and a dropped
// link tried again while "Watch" stays ticked.
#include <utility>

#include "text/format.h"
#include "ui/core/controller.h"

namespace kv {

namespace {

// A dropped link is tried again every second; each try is bounded so that
// it ends before the next, and runs off the window's thread.
constexpr int kReconnectPollMilliseconds = 100;
constexpr int kReconnectEveryMilliseconds = 1000;
constexpr int kReconnectConnectTimeoutMilliseconds = 900;

constexpr std::u16string_view kCurrentHeldStatus = u"Current.csv held by another program";
// A dropped cue stands in the status line this long, above the hold itself.
constexpr int kDroppedCueMilliseconds = 10000;

// 192.168.1.20, from the host-order address of the settings.
std::u16string AddressText(uint32_t ip) {
  return Format(u"%d.%d.%d.%d", {static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 0xFF),
                                 static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF)});
}

}  // namespace

// What matters most right now: a cue dropped over a held file, a cue
// waiting for its file, a link being tried again, a notice, or the
// connection's count. What changes comes first, should the line be cut.
void KestrelviewController::ShowStatusLine() {
  std::u16string text;
  if (!cueNotice_.empty()) {
    text = cueNotice_;
  } else if (trigger_.CurrentHeld()) {
    text = kCurrentHeldStatus;
  } else if (reconnecting_) {
    text = Format(u"Reconnecting (try %d) to %s:%d...",
                  {reconnectTry_, AddressText(settings_.ServerIp),
                   static_cast<int>(static_cast<uint16_t>(settings_.ServerPort))});
  } else if (!notice_.empty()) {
    text = notice_;
  } else {
    text = tcpStatus_;
  }
  if (text == statusShown_) return;
  view_.SetStatusText(text);
  statusShown_ = std::move(text);
}

void KestrelviewController::ShowDroppedCue(std::u16string_view text) {
  cueNotice_ = text;
  cueNoticeMilliseconds_ = kDroppedCueMilliseconds;
  ShowStatusLine();
}

void KestrelviewController::BeginReconnect() {
  reconnecting_ = true;
  reconnectTry_ = 0;
  TryReconnect();
  view_.StartWindowTimer(kReconnectTimer, kReconnectPollMilliseconds);
}

void KestrelviewController::TryReconnect() {
  ++reconnectTry_;
  reconnectMilliseconds_ = 0;
  // The address of this moment: TCP Settings may have changed it.
  tcp_.BeginConnect(settings_.ServerIp, settings_.ServerPort, kReconnectConnectTimeoutMilliseconds);
  ShowStatusLine();
}

void KestrelviewController::EndReconnect() {
  if (!std::exchange(reconnecting_, false)) return;
  view_.StopWindowTimer(kReconnectTimer);
  ShowStatusLine();
}

void KestrelviewController::ReconnectTick() {
  if (!reconnecting_) {
    view_.StopWindowTimer(kReconnectTimer);
    return;
  }
  reconnectMilliseconds_ += kReconnectPollMilliseconds;
  switch (tcp_.PollConnect()) {
    case TcpClient::ConnectProgress::Connected:
      // A record cut by the drop is discarded, as on any new connection.
      Record(JournalKind::ConnectionStart);
      parser_.Reset();
      EndReconnect();
      return;
    case TcpClient::ConnectProgress::Pending:
      return;
    case TcpClient::ConnectProgress::None:
    case TcpClient::ConnectProgress::Failed:
      break;
  }
  if (reconnectMilliseconds_ >= kReconnectEveryMilliseconds) TryReconnect();
}

}  // namespace kv
