#include "platform/x11_titler_cue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/x11_connection.h"
#include "platform/x11_window_mirror.h"

namespace kv {
namespace {

// Windows' virtual keys F1..F24 and their X keysyms.
constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF24 = 0x87;
constexpr x11::Keysym kXkF1 = 0xFFBE;

// Batches of questions one search may ask: the root, the top-level windows,
// one per frame level, and a few more for windows that change meanwhile.
constexpr int kMaxRounds = x11::kMaxFrameDepth + 4;
// Sends of one cue: the first, and again when the display turns out to
// have changed just before the key arrived.
constexpr int kMaxSends = 3;

// The key of a WM_HOTKEY lParam (virtual key in the high word) as a keysym.
std::optional<x11::Keysym> KeysymOfHotKey(uint32_t hotKeyLParam) {
  const uint32_t virtualKey = hotKeyLParam >> 16;
  if (virtualKey < kVkF1 || virtualKey > kVkF24) return std::nullopt;
  return kXkF1 + (virtualKey - kVkF1);
}

class X11TitlerCue final : public TitlerCue {
 public:
  X11TitlerCue(std::string displayName, std::function<void()> beforeKey)
      : connection_(std::move(displayName)), beforeKey_(std::move(beforeKey)) {}

  // The picture of the display is kept up to date from events, so in the
  // steady state the search asks the server nothing and the cue costs the
  // one round trip of the checked key. Every event the server sent before
  // it processed the key is queued once that check returns: if one of them
  // changed the answer (or the window was gone), the search runs again and
  // the key is sent again.
  bool Post(uint32_t hotKeyLParam) override {
    const std::optional<x11::Keysym> keysym = KeysymOfHotKey(hotKeyLParam);
    if (!keysym || !EnsureConnected()) return false;
    connection_.TakeEvents(x11::Connection::Reading::Arrived, mirror_);
    std::optional<std::pair<x11::WindowId, x11::Keycode>> sent;
    bool delivered = false;
    for (int send = 0; send < kMaxSends && connection_.IsOpen(); ++send) {
      const std::optional<x11::WindowId> target = FindTarget();
      if (!target || *target == x11::kNoWindow) break;
      const std::optional<x11::Keycode> keycode = mirror_.KeycodeOf(*keysym);
      if (!keycode) break;
      if (sent && sent->first == *target && sent->second == *keycode) break;
      if (beforeKey_) beforeKey_();
      const uint64_t version = mirror_.Version();
      const std::optional<x11::Connection::KeySent> key = connection_.SendKey(*target, *keycode);
      if (!key) break;
      sent = {*target, *keycode};
      connection_.TakeEvents(x11::Connection::Reading::Queued, mirror_, key->pressSequence);
      delivered = !key->refused;
      if (key->refused) {
        // The window went away before the key reached it: start over from
        // what the server says now.
        mirror_.Forget();
      } else if (mirror_.Version() == version) {
        break;
      }
    }
    if (connection_.Broken()) Disconnect();
    mirror_.Prune();
    return delivered;
  }

 private:
  bool EnsureConnected() {
    if (connection_.IsOpen()) return true;
    if (!connection_.Open()) return false;
    mirror_.Reset(connection_.Root());
    return true;
  }

  void Disconnect() {
    connection_.Close();
    mirror_.Reset(x11::kNoWindow);
  }

  // Searches the picture, asking the server in one batch for whatever the
  // answer still depends on, as often as that takes. kNoWindow: no window
  // matches; nullopt: the display kept changing or went away.
  std::optional<x11::WindowId> FindTarget() {
    for (int round = 0; round < kMaxRounds && connection_.IsOpen(); ++round) {
      x11::Need need;
      const std::optional<x11::WindowId> target = mirror_.Search(need);
      if (target && !mirror_.KeyboardStale()) return target;
      mirror_.Apply(connection_.Ask(need, mirror_.KeyboardStale()));
      if (connection_.Broken()) {
        Disconnect();
        return std::nullopt;
      }
      // Events the server sent before its answers are queued by now.
      connection_.TakeEvents(x11::Connection::Reading::Queued, mirror_);
    }
    return std::nullopt;
  }

  x11::Connection connection_;
  x11::WindowMirror mirror_;
  std::function<void()> beforeKey_;
};

}  // namespace

std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName) {
  return std::make_unique<X11TitlerCue>(std::move(displayName), nullptr);
}

std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName, std::function<void()> beforeKey) {
  return std::make_unique<X11TitlerCue>(std::move(displayName), std::move(beforeKey));
}

}  // namespace kv
