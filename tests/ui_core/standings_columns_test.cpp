/*
 * Checks how a standings list 1000 units wide is divided into its six columns: their order,
 * headings, alignment and widths, where five take a whole-number fraction of the width and Name
 * takes the remainder, here 579.
 */
#include "ui/core/standings_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(StandingsColumns, FinalOrderWidthsAndAlignment) {
  // 1000 / 25 = 40, / 12 = 83, / 13 = 76, / 9 = 111; Name takes the rest.
  const std::vector<StandingsColumn> columns = StandingsColumns(1000);
  // This has to stop the test, because the loop below runs to columns.size() and would read past
  // the six expected entries if there were more.
  ASSERT_EQ(columns.size(), 6u);
  const struct {
    std::u16string heading;
    ColumnAlign align;
    int width;
  } expected[] = {
      {u"#", ColumnAlign::Center, 40},       {u"Rank", ColumnAlign::Center, 83},
      {u"BIP", ColumnAlign::Center, 76},     {u"Name", ColumnAlign::Left, 1000 - (40 + 83 + 76 + 222)},
      {u"Country", ColumnAlign::Center, 111}, {u"Score", ColumnAlign::Left, 111},
  };
  int total = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(columns[i].Heading, expected[i].heading);
    EXPECT_EQ(columns[i].Align, expected[i].align);
    EXPECT_EQ(columns[i].Width, expected[i].width);
    total += columns[i].Width;
  }
  EXPECT_EQ(total, 1000);  // the Name column absorbs every rounding
}

}  // namespace
}  // namespace kv
