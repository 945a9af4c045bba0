#pragma once
// A main view that records what the controller asked of the window, and a
// fixture with a started controller over a two-race list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "support/fake_view.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "support/temp_dir.h"
#include "support/test_os.h"
#include "text/utf.h"
#include "ui/core/controller.h"
#include "ui/core/race_selector.h"

namespace kv::test {

inline StandingsRowTexts Row(std::u16string pos, std::u16string rank, std::u16string bib, std::u16string name,
                        std::u16string country, std::u16string score) {
  return {std::move(pos), std::move(rank), std::move(bib), std::move(name), std::move(country), std::move(score)};
}

// A started window over races 1 (men) and 2 (ladies), with results going to
// the test's own folder.
class ControllerTest : public ::testing::Test {
 protected:
  explicit ControllerTest(FeedHandOver handOver = [](const FeedBlock&) { return 0; }) {
    WriteBytes(dir.path() / "race.csv", Utf16LeFile("1,0,Men HS140\n2,1,Ladies HS98\n"));
    controller = std::make_unique<KestrelviewController>(state, settings, view, cue, trace, std::move(handOver));
    settings.ResultPath = dir.u16("Result.csv");
  }

  void SetUp() override { ASSERT_TRUE(controller->InitWindow(dir.u16("race.csv"))); }

  PlayerRecord& Add(PlayerRecord record) { return state.Players.emplace_back(std::move(record)); }

  // Race 1: Doe (17) and Roe (5, ranked in both runs); race 2: Lee, who
  // shares bib 17.
  void AddCompetitors() {
    Add(Player().Bib(17).Race(1).Pos(1).Name(u"Doe John").Region(u"NOR"));
    Add(Player().Bib(5).Race(1).Pos(2).Name(u"Roe Rick").Region(u"AUT").Result(0, 1, 1234).Result(1, 2, 2500));
    Add(Player().Bib(17).Race(2).Pos(1).Name(u"Lee Lara").Region(u"SLO"));
  }

  void Tick() { controller->OnTimer(kStatusTimer); }

  void FeedText(std::string_view bytes) {
    controller->OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  std::string ResultFile(const std::string& name) const { return ReadBytes(dir.path() / name); }

  TempDir dir;
  CompetitionState state;
  Settings settings;
  FakeView view;
  RecordingCue cue;
  NullTraceSink trace;
  std::unique_ptr<KestrelviewController> controller;
};

}  // namespace kv::test
