/*
 * Converts between a stored hill and the dialog's texts. Reading fills a local hill and copies it
 * out only after both texts pass, so refused input leaves the caller's hill as it was. The K-point
 * check is shared with the table note, so a note appears just for K-points the dialog would
 * accept.
 */
#include "ui/core/hill_dialog.h"

#include <optional>

#include "model/jump_figures.h"
#include "model/points.h"
#include "text/format.h"
#include "text/numbers.h"

namespace kv {

namespace {

// Whole metres only: K-points are.
std::optional<int32_t> ReadKPoint(std::u16string_view text) {
  text = TrimWide(text);
  // Three characters at most keep ReadInt far from overflow; "0120" is refused for its length.
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const int32_t k = ReadInt(text);
  if (k < kLowestKPoint || k > kHighestKPoint) return std::nullopt;
  return k;
}

}  // namespace

HillDialogValues HillDialogFor(std::u16string raceName, const HillSetting& hill) {
  HillDialogValues values;
  values.RaceName = std::move(raceName);
  // A zero leaves the text empty, which ReadHillDialog reads back as not given.
  if (hill.KPoint > 0) values.KPoint = IntToText(hill.KPoint);
  if (hill.MetrePointsTenths > 0) values.MetrePoints = PointsToText(hill.MetrePointsTenths);
  return values;
}

bool ReadHillDialog(const HillDialogValues& values, HillSetting& hill, std::u16string& error) {
  HillSetting read;
  const std::u16string_view kText = TrimWide(values.KPoint);
  const std::u16string_view perMetreText = TrimWide(values.MetrePoints);
  if (!kText.empty()) {
    const std::optional<int32_t> k = ReadKPoint(kText);
    if (!k) {
      error = u"The K-point is a whole number of metres from 20 to 300.";
      return false;
    }
    read.KPoint = *k;
  }
  if (!perMetreText.empty()) {
    const std::optional<int32_t> tenths = TextToTenths(perMetreText);
    bool number = tenths.has_value();
    // Only digits and points pass, so a sign or a comma is refused whatever TextToTenths makes of
    // it.
    for (char16_t c : perMetreText) number = number && ((c >= u'0' && c <= u'9') || c == u'.');
    if (!number || *tenths < 1 || *tenths > 99) {
      error = u"Points per metre are a figure from 0.1 to 9.9, or empty for the table's.";
      return false;
    }
    // Still 0 here only when the K-point text was empty.
    if (read.KPoint == 0) {
      error = u"Points per metre need the K-point they count from.";
      return false;
    }
    read.MetrePointsTenths = *tenths;
  }
  hill = read;
  return true;
}

std::u16string HillTableNote(std::u16string_view kPoint) {
  const std::optional<int32_t> k = ReadKPoint(kPoint);
  if (!k) return {};
  return Format(u"By the table: %s points per metre, %d at the K-point",
                {PointsToText(TablePointsPerMetreTenths(*k)), PointsAtKPointTenths(*k) / 10});
}

}  // namespace kv
