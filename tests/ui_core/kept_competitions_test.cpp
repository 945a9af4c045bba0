// The rows of "Reopen Competition...": what both windows show of a kept
// competition.
#include <array>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "text/utf.h"
#include "ui/core/kept_competitions.h"

namespace kv {
namespace {

TEST(KeptCompetitions, RowTextsPadTheDateAndTimeAndNameHowItEnded) {
  struct Case {
    const char* what;
    KeptCompetitionRow row;
    std::array<std::u16string, kKeptCompetitionColumnCount> texts;
  };
  // Date and time fields are padded with zeros and the counts are not: {2027, 1, 2, 0, 5, 9} with
  // 7 competitors gives "2027-01-02", "00:05:09" and "7". A default time leaves the first two
  // texts empty, while the counts and the ending still show.
  const Case cases[] = {
      {"afternoon", {{2026, 12, 16, 14, 3, 22}, 48, 31, CompetitionEnd::Exit},
       {u"2026-12-16", u"14:03:22", u"48", u"31", u"Exit"}},
      {"small hours, one-digit fields", {{2027, 1, 2, 0, 5, 9}, 7, 0, CompetitionEnd::SetAside},
       {u"2027-01-02", u"00:05:09", u"7", u"0", u"Set aside"}},
      {"a long list", {{2026, 3, 8, 23, 59, 59}, 10000, 9998, CompetitionEnd::Damaged},
       {u"2026-03-08", u"23:59:59", u"10000", u"9998", u"Damaged"}},
      {"empty list", {{2026, 12, 17, 9, 0, 0}, 0, 0, CompetitionEnd::Stopped},
       {u"2026-12-17", u"09:00:00", u"0", u"0", u"Journal stopped"}},
      {"time the system could not convert", {{}, 3, 2, CompetitionEnd::Exit}, {u"", u"", u"3", u"2", u"Exit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto texts = KeptCompetitionTexts(c.row);
    for (size_t i = 0; i < kKeptCompetitionColumnCount; ++i) {
      // Both sides go through UTF-8 so that a mismatch prints as readable text.
      EXPECT_EQ(Utf16ToUtf8(texts[i]), Utf16ToUtf8(c.texts[i])) << "column " << i;
    }
  }
}

TEST(KeptCompetitions, ColumnsShareTheClientWidthInTheirOrder) {
  // 401 and 577 are prime, so proportional shares cannot all be whole pixels and some column must
  // take up the rounding.
  for (const int width : {360, 401, 577, 1000}) {
    SCOPED_TRACE(width);
    const std::vector<StandingsColumn> columns = KeptCompetitionColumns(width);
    // Fatal on a mismatch, because the loop indexes headings by column and the alignment checks
    // read columns 2 to 4.
    ASSERT_EQ(columns.size(), kKeptCompetitionColumnCount);
    const char16_t* headings[] = {u"Date", u"Time", u"Competitors", u"Results", u"Ended"};
    int total = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].Heading, headings[i]);
      // Integer division sets the floor: at 401 the bound is 50, so a column needs at least 51
      // pixels.
      EXPECT_GT(columns[i].Width, width / 8) << Utf16ToUtf8(columns[i].Heading);
      total += columns[i].Width;
    }
    // Filled exactly: no horizontal scroll bar, no gap after the last column.
    EXPECT_EQ(total, width);
    // The two counts are centred; the alignment of Date and Time is left open here.
    EXPECT_EQ(columns[2].Align, ColumnAlign::Center);
    EXPECT_EQ(columns[3].Align, ColumnAlign::Center);
    EXPECT_EQ(columns[4].Align, ColumnAlign::Left);
  }
}

}  // namespace
}  // namespace kv
