#include "platform/titler_cue.h"

#if KV_HAVE_XCB
#include "platform/x11_titler_cue.h"
#endif

namespace kv {
namespace {

// Where no window system can be reached, the cue goes nowhere, as when the
// titling program is not running.
class NoTitlerCue final : public TitlerCue {
 public:
  bool Post(uint32_t) override { return false; }
};

}  // namespace

std::unique_ptr<TitlerCue> MakePlatformTitlerCue() {
#if KV_HAVE_XCB
  return MakeX11TitlerCue();
#else
  return std::make_unique<NoTitlerCue>();
#endif
}

}  // namespace kv
