// Arbitrary bytes into the parser, whole and in two reads split where the
// first input byte says: neither may touch memory it does not own, and
// both must leave the same model behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "feed/scoring_stream_parser.h"
#include "ui/core/controller.h"
#include "model/competition_state.h"
#include "support/fake_view.h"
#include "support/scoring_stream.h"

namespace kv {
namespace {

class NoCue final : public TitlerCue {
 public:
  bool Post(uint32_t) override { return true; }
};

class DiscardingTrace final : public TraceSink {
 public:
  bool Enabled() const override { return true; }
  void Write(std::u16string_view text) override { length += text.size(); }
  size_t length = 0;
};

struct Rig {
  CompetitionState state;
  Settings settings;
  test::FakeView window;
  NoCue cue;
  DiscardingTrace trace;
  KestrelviewController controller{state, settings, window, cue, trace, [](const FeedBlock&) { return 0; }};

  explicit Rig(bool run2) {
    state.Races = {{1, false, u"Men"}};
    // No such folder: a trigger costs a failed open, not a file.
    settings.ResultPath = u"/nonexistent-kestrelview-fuzz/Result.csv";
    state.Players = test::StreamRoster(12, 1);
    window.run2 = run2;
  }

  void Feed(const uint8_t* data, size_t size) { controller.OnFeedBytes(data, size); }

  void Check() {
    const int32_t length = controller.Parser().RecordLength();
    if (length < 0 || length > kRecordOverflow) std::abort();
    bool currentFound = state.Current == nullptr;
    bool lastFound = state.Last == nullptr;
    for (const PlayerRecord& p : state.Players) {
      currentFound |= &p == state.Current;
      lastFound |= &p == state.Last;
    }
    if (!currentFound || !lastFound) std::abort();
  }
};

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool run2 = (data[0] & 0x80) != 0;
  const size_t split = data[0] & 0x7F;
  ++data;
  --size;

  kv::Rig whole(run2);
  whole.Feed(data, size);
  whole.Check();

  kv::Rig pieces(run2);
  const size_t cut = split < size ? split : size;
  pieces.Feed(data, cut);
  pieces.Feed(data + cut, size - cut);
  pieces.Check();

  if (!(whole.state.Players == pieces.state.Players) || whole.trace.length != pieces.trace.length) std::abort();
  return 0;
}
