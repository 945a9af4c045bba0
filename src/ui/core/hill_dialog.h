#pragma once
// The "Hill..." dialog of either front end: the K-point of the selected
// race and, if the operator wants, points per metre other than the table's.
// The texts are read here, so that both front ends accept the same input.
#include <string>
#include <string_view>

#include "model/hill.h"

namespace kv {

struct HillDialogValues {
  std::u16string RaceName;     // shown, not edited
  std::u16string KPoint;       // metres; empty: no hill given
  std::u16string MetrePoints;  // empty: by the table
};

HillDialogValues HillDialogFor(std::u16string raceName, const HillSetting& hill);

// The texts as a hill (K-point 0 when none is given); false with what is
// wrong, for a message box, when they are not one.
bool ReadHillDialog(const HillDialogValues& values, HillSetting& hill, std::u16string& error);

// What the table gives for the K-point text: "By the table: 1.8 points per
// metre, 60 at the K-point"; empty for a text that is no K-point.
std::u16string HillTableNote(std::u16string_view kPoint);

}  // namespace kv
