/*
 * Checks both directions between decimal text and whole tenths, where 123.4 is held as 1234.
 * Reading multiplies the leading number by ten, adds 0.499 and truncates toward zero, so it is not
 * an exact inverse of writing for negative values: -15 is written as -1.5, but -1.5 reads back as
 * -14.
 */
#include "model/points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kv {
namespace {

struct TextCase {
  // The input when reading, the expected output when writing.
  std::u16string text;
  int32_t tenths;
};

TEST(TextToPoints, ReadsLikeWcstodThenRoundsUpFromJustBelowAHalf) {
  const TextCase cases[] = {
      {u"123.4", 1234},
      {u"119.5", 1195},
      {u"  119.5 m", 1195},   // leading blanks skipped, the unit ends the number
      {u"1e2", 1000},
      {u"12,3", 120},         // the comma ends the number
      {u"12.35", 123},        // 123.5 + 0.499 stays below 124
      {u"12.351", 124},
      {u"0.05", 0},
      {u"-1.5", -14},         // truncation toward zero
      {u"+7", 70},
      {u"", 0},
      {u"m", 0},
      {u".", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToPoints(c.text), c.tenths) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(TextToPoints, SaturatesOutsideTheIntRangeAndReadsNanAsZero) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(TextToPoints(u"214748364.7"), kMax);
  // 2147483648.499 lies past the range and is clamped, while the line above gets the same value by
  // plain truncation of 2147483647.499.
  EXPECT_EQ(TextToPoints(u"214748364.8"), kMax);
  EXPECT_EQ(TextToPoints(u"1e300"), kMax);
  EXPECT_EQ(TextToPoints(u"1e999"), kMax);  // reads as infinity
  EXPECT_EQ(TextToPoints(u"-214748364.8"), kMin + 1);  // -2147483647.501 truncates up
  // -2147483648.501 truncates to exactly the minimum; the value after it is already out of range
  // and clamps.
  EXPECT_EQ(TextToPoints(u"-214748364.9"), kMin);
  EXPECT_EQ(TextToPoints(u"-214748365"), kMin);
  EXPECT_EQ(TextToPoints(u"-1e300"), kMin);
  EXPECT_EQ(TextToPoints(u"-1e999"), kMin);
  EXPECT_EQ(TextToPoints(u"nan"), 0);
}

// -5 / 10 is 0 and carries no sign, so -0.5 needs its minus written separately, and the minimum
// has no positive counterpart in int32_t.
TEST(PointsToText, WritesTenthsWithOneDecimalAndTheSignOnce) {
  const TextCase cases[] = {
      {u"0.0", 0},
      {u"0.5", 5},
      {u"0.7", 7},
      {u"1.0", 10},
      {u"123.4", 1234},
      {u"120.0", 1200},
      {u"-1.5", -15},
      {u"-0.5", -5},
      {u"214748364.7", std::numeric_limits<int32_t>::max()},
      {u"-214748364.8", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PointsToText(c.tenths), c.text) << c.tenths;
  }
}

TEST(PointsToText, AppendKeepsWhatIsAlreadyThere) {
  std::u16string line = u"Score,";
  AppendPointsText(line, 1234);
  line += u',';
  AppendPointsText(line, -15);
  EXPECT_EQ(line, u"Score,123.4,-1.5");
}

}  // namespace
}  // namespace kv
