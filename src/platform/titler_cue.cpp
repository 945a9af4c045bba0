#include "platform/titler_cue.h"

#if KV_HAVE_XCB
#include "platform/x11_titler_cue.h"
#endif

namespace kv {
namespace {

constexpr std::u16string_view kTitlerName = u"Lumacaptioner";
// The title buffer of the Windows form holds 260 characters with its zero.
constexpr size_t kMaxTitleLength = 259;

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Where no window system can be reached, the cue goes nowhere, as when the
// titling program is not running.
class NoTitlerCue final : public TitlerCue {
 public:
  void Post(uint32_t) override {}
};

}  // namespace

bool IsTitlerWindowTitle(std::u16string_view title) {
  title = title.substr(0, kMaxTitleLength);
  if (title.size() < kTitlerName.size()) return false;
  for (size_t i = 0; i < kTitlerName.size(); ++i) {
    if (AsciiLower(title[i]) != AsciiLower(kTitlerName[i])) return false;
  }
  return true;
}

std::unique_ptr<TitlerCue> MakePlatformTitlerCue() {
#if KV_HAVE_XCB
  return MakeX11TitlerCue();
#else
  return std::make_unique<NoTitlerCue>();
#endif
}

}  // namespace kv
