/*
 * Checks the arithmetic on the judges' marks and the conversion between texts and tenths of a
 * point. The marks of a run are parsed from the record's texts, one highest and one lowest are
 * struck, and the other three are added up. Unless all five are numbers there is no result at all.
 */
#include "model/jump_figures.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model/points.h"

namespace kv {
namespace {

// Marks in tenths (18.5 is 185); which is struck, and what the three left
// add up to.
struct StrikeCase {
  const char* what;
  std::array<int32_t, 5> marks;
  // An index from 0 to 4 into marks, like lowest, not a mark.
  int highest;
  int lowest;
  int32_t counting;
};

TEST(StrikeMarks, StrikesExactlyOneHighestAndOneLowest) {
  // On a tie the first of the highest and the last of the lowest are struck, so five equal marks
  // lose 0 and 4, never the same one twice: 5 x 18.0 less two leaves 54.0.
  const StrikeCase cases[] = {
      {"all different", {180, 185, 175, 190, 170}, 3, 4, 540},
      {"all five equal", {180, 180, 180, 180, 180}, 0, 4, 540},
      {"two highest tie", {190, 185, 190, 180, 185}, 0, 3, 560},
      {"two lowest tie", {170, 185, 170, 180, 185}, 1, 2, 535},
      {"highest and lowest both tie", {195, 170, 195, 170, 180}, 0, 3, 545},
      {"four equal and one high", {175, 175, 200, 175, 175}, 2, 4, 525},
      {"four equal and one low", {175, 175, 100, 175, 175}, 0, 2, 525},
      {"extremes: the whole scale", {200, 0, 200, 0, 100}, 0, 3, 300},
      {"extremes at the ends", {0, 150, 150, 150, 200}, 4, 0, 450},
  };
  for (const StrikeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const StruckMarks struck = StrikeMarks(c.marks);
    EXPECT_EQ(struck.highest, c.highest);
    EXPECT_EQ(struck.lowest, c.lowest);
    ASSERT_NE(struck.highest, struck.lowest);
    PlayerRecord r;
    // Fills run 2 only, so the same record also shows that run 1 stays unknown.
    for (int i = 0; i < 5; ++i) r.Referee[1][i] = PointsToText(c.marks[static_cast<size_t>(i)]);
    const auto figures = JudgesOf(r, 1);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->counting, c.counting);
    EXPECT_EQ(figures->marks, c.marks);
    EXPECT_FALSE(JudgesOf(r, 0)) << "run 1 has no marks";
  }
}

TEST(JudgesOf, IsUnknownUntilAllFiveMarksAreGiven) {
  PlayerRecord r;
  const char16_t* marks[] = {u"18.5", u"19.0", u"18.0", u"18.5", u""};
  for (int i = 0; i < 5; ++i) r.Referee[0][i] = marks[i];
  EXPECT_FALSE(JudgesOf(r, 0));
  r.Referee[0][4] = u"-";
  EXPECT_FALSE(JudgesOf(r, 0)) << "a placeholder is not a mark";
  r.Referee[0][4] = u"17.5";
  ASSERT_TRUE(JudgesOf(r, 0));
  // 19.0 and 17.5 are struck, which leaves 55.0.
  EXPECT_EQ(JudgesOf(r, 0)->counting, 185 + 180 + 185);
}

TEST(JumpFigures, TextsBecomeTenthsAndWindKeepsItsSign) {
  struct Case {
    std::u16string text;
    std::optional<int32_t> tenths;
    std::u16string signedText;
  } cases[] = {
      {u"4.2", 42, u"+4.2"}, {u"-3.0", -30, u"-3.0"}, {u"-0.4", -4, u"-0.4"},
      {u"0", 0, u"0.0"},     {u" 12.5", 125, u"+12.5"}, {u"", std::nullopt, u""},
  };
  // "-0.4" is the delicate case: its whole part is zero, so the sign can't be taken from that
  // number. Zero itself gets no plus.
  for (const Case& c : cases) {
    EXPECT_EQ(TextToTenths(c.text), c.tenths);
    if (c.tenths) {
      EXPECT_EQ(SignedPointsText(*c.tenths), c.signedText);
    }
  }
}

}  // namespace
}  // namespace kv
