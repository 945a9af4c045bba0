// The texts of the "Hill..." dialog, read alike by both front ends.
#include "ui/core/hill_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/utf.h"

namespace kv::test {
namespace {

// The K-point must be a whole number from 20 to 300, and spaces around it are ignored. The figure
// per metre is kept in tenths, so 2.2 becomes 22; it takes a point, not a comma, and 0 and 10 are
// already out of range. Both boxes blank means no hill, but a figure without a K-point is refused.
TEST(HillDialog, ReadsAKPointAndAnOptionalFigure) {
  struct Case {
    std::u16string kPoint, perMetre;
    std::optional<HillSetting> hill;  // none: refused
  } cases[] = {
      {u"125", u"", HillSetting{125, 0}},
      {u" 98 ", u"2.2", HillSetting{98, 22}},
      {u"240", u"1.2", HillSetting{240, 12}},
      {u"20", u"", HillSetting{20, 0}},
      {u"300", u"9.9", HillSetting{300, 99}},
      {u"", u"", HillSetting{0, 0}},
      {u"19", u"", std::nullopt},
      {u"301", u"", std::nullopt},
      {u"12.5", u"", std::nullopt},
      {u"K125", u"", std::nullopt},
      {u"125", u"0", std::nullopt},
      {u"125", u"10", std::nullopt},
      {u"125", u"-1.8", std::nullopt},
      {u"125", u"1,8", std::nullopt},
      {u"", u"1.8", std::nullopt},
  };
  for (const Case& c : cases) {
    // 7 is below the smallest K-point accepted, so this start value can't be mistaken for one that
    // was read.
    HillSetting hill{7, 7};
    std::u16string error;
    const bool read = ReadHillDialog({u"Men HS140", c.kPoint, c.perMetre}, hill, error);
    SCOPED_TRACE(Utf16ToUtf8(c.kPoint + u" / " + c.perMetre));
    EXPECT_EQ(read, c.hill.has_value());
    if (c.hill) {
      EXPECT_EQ(hill, *c.hill);
    } else {
      EXPECT_EQ(hill, (HillSetting{7, 7})) << "untouched";
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(HillDialog, ShowsWhatIsStoredAndWhatTheTableGives) {
  // The way back from tenths to text: 22 shows as 2.2.
  const HillDialogValues values = HillDialogFor(u"Men HS140", {125, 22});
  EXPECT_EQ(values.KPoint, u"125");
  EXPECT_EQ(values.MetrePoints, u"2.2");
  EXPECT_EQ(HillDialogFor(u"", {}).KPoint, u"");
  EXPECT_EQ(HillTableNote(u"125"), u"By the table: 1.8 points per metre, 60 at the K-point");
  EXPECT_EQ(HillTableNote(u"200"), u"By the table: 1.2 points per metre, 120 at the K-point");
  // 12 is below the accepted range, so there is no note.
  EXPECT_EQ(HillTableNote(u"12"), u"");
}

}  // namespace
}  // namespace kv::test
