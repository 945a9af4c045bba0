#pragma once
// The controller's feed path (parser, cues, timers) wired to a fake window,
// a cue that records what it is asked to post and a trace sink that keeps
// every line, with Current.csv going to a folder of its own.
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "feed/scoring_stream_parser.h"
#include "model/competition_state.h"
#include "support/fake_view.h"
#include "support/recording_cue.h"
#include "ui/core/controller.h"
#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv::test {

class TraceLog final : public TraceSink {
 public:
  bool enabled = true;
  std::u16string text;
  int writes = 0;

  bool Enabled() const override { return enabled; }
  void Write(std::u16string_view line) override {
    text.append(line);
    ++writes;
  }
};

// The race selected in the rig is race 1 (item 0); race 2 is the other.
inline constexpr int32_t kSelectedRace = 1;
inline constexpr int32_t kOtherRace = 2;

struct FeedRig {
  std::optional<TempDir> ownDir;
  const TempDir& dir;
  CompetitionState state;
  Settings settings;
  FakeView window;
  RecordingCue cue;
  TraceLog trace;
  KestrelviewController controller{state, settings, window, cue, trace, [](const FeedBlock&) { return 0; }};
  const ScoringStreamParser& parser = controller.Parser();

  // Rigs made by the thousand share one folder: removing a folder per rig
  // costs more than the rig.
  explicit FeedRig(std::list<PlayerRecord> players, const TempDir* sharedDir = nullptr)
      : dir(sharedDir != nullptr ? *sharedDir : ownDir.emplace()) {
    state.Races = {{kSelectedRace, false, u"Men HS 140"}, {kOtherRace, true, u"Women HS 140"}};
    window.raceItem = 0;
    settings.ResultPath = dir.prefix() + u"Result.csv";
    state.Players = std::move(players);
  }

  void Feed(std::string_view bytes) {
    controller.OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  PlayerRecord* Find(int32_t race, int32_t bib) {
    for (PlayerRecord& p : state.Players) {
      if (p.Race == race && p.Bip == bib) return &p;
    }
    return nullptr;
  }

  std::filesystem::path CurrentCsv() const { return dir.path() / "Current.csv"; }
};

// The text of a UTF-16LE file after its byte-order mark, as UTF-8.
inline std::string ReadUtf16File(const std::filesystem::path& path) {
  const std::string bytes = ReadBytes(path);
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return Utf16ToUtf8(text);
}

}  // namespace kv::test
