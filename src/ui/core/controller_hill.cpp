// The "Hill..." dialog: the hill of the selected race, kept with the
// settings and handed to the live data.
#include <algorithm>

#include "ui/core/controller.h"
#include "ui/core/race_selector.h"

namespace kv {

// Nothing is stored until a race is selected, the dialog is accepted and ReadHillDialog takes its
// values; each earlier return leaves settings_.Hills as it was.
void KestrelviewController::OnHill() {
  const std::optional<int32_t> race = SelectedRace(state_, view_);
  if (!race) {
    view_.ShowMessage(u"Select the race whose hill to set.", u"Hill", MessageIcon::Information);
    return;
  }
  const auto info = std::find_if(state_.Races.begin(), state_.Races.end(),
                                 [&race](const RaceInfo& r) { return r.RaceIndex == *race; });
  const auto stored = settings_.Hills.find(*race);
  // A race without a stored hill opens with a default HillSetting.
  HillDialogValues values = HillDialogFor(info != state_.Races.end() ? info->RaceName : std::u16string(),
                                          stored != settings_.Hills.end() ? stored->second : HillSetting{});
  if (!view_.RunHillSettings(values)) return;
  HillSetting hill;
  std::u16string error;
  if (!ReadHillDialog(values, hill, error)) {
    view_.ShowMessage(error, u"Hill", MessageIcon::Warning);
    return;
  }
  // A K-point of 0 removes the race's entry instead of storing a zero.
  if (hill.KPoint == 0) {
    settings_.Hills.erase(*race);
  } else {
    settings_.Hills[*race] = hill;
  }
  // Called after either branch, so an erased hill is passed on too.
  live_.SetHills(state_, Selected(), settings_.Hills);
}

}  // namespace kv
