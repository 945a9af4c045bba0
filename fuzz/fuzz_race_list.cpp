// Arbitrary bytes as race.csv. Besides memory and undefined behaviour it
// checks that the selector and the list agree item by item, that the result
// says whether a race was read, and that no name holds a field or line end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/competition_state.h"
#include "model/race_list.h"
#include "scratch_file.h"
#include "support/fake_view.h"
#include "text/format.h"
#include "ui/core/race_selector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kv::fuzz::Finding;
  const std::u16string path = kv::fuzz::ScratchFolder::Instance().Write("race.csv", data, size);

  kv::CompetitionState state;
  kv::test::FakeView window;
  const bool ok = kv::LoadRaceList(state, window, path);

  if (ok != !state.Races.empty()) Finding("the result does not say whether a race was read");
  if (window.raceItems.size() != state.Races.size()) Finding("selector and race list differ in length");
  constexpr std::u16string_view kCuts(u",\r\n\0", 4);
  for (size_t i = 0; i < state.Races.size(); ++i) {
    const kv::RaceInfo& race = state.Races[i];
    if (race.RaceName.find_first_of(kCuts) != std::u16string::npos) Finding("a race name holds a field end");
    if (window.raceItems[i] != kv::Format(u"%d:%s", {race.RaceIndex, race.RaceName}))
      Finding("a selector item does not show its race");
  }
  return 0;
}
