/*
 * Holds the number readers to C-like rules: skip leading white space, take the longest prefix that
 * is a number, and give zero when there is none. The tables run through both the byte and the
 * UTF-16 overloads, which differ only in the wide spaces that UTF-16 text may start with. Further
 * tests cover the process locale, the way back from integer to text, and trimming at both ends.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "text/utf.h"

namespace kv {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Every case is read both as UTF-16 and as bytes: the rules are the same.
TEST(ReadInt, CRules) {
  // One sign at most may stand directly before the digits, so "- 5" and "+-5" have no number and
  // give 0. Values outside int32_t are clamped and do not wrap: "2147483648" reads as kMax.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"17", 17},
      {"  -42x", -42},
      {"+7", 7},
      {"0017", 17},
      {"12abc", 12},
      {"1.9", 1},
      {"\t\n\v\f\r5", 5},
      {"", 0},
      {"abc", 0},
      {"yes", 0},
      {"-", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999", kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadInt(std::string_view(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ReadInt(AsciiToUtf16(c.text)), c.value) << '"' << c.text << '"';
  }
}

TEST(ReadInt, WideSpacesAreSkippedOnlyInWideText) {
  EXPECT_EQ(ReadInt(u"\u00A05"), 5);
  EXPECT_EQ(ReadInt(u"\u30005"), 5);
  EXPECT_EQ(ReadInt(u"\u2003\u2028 -5"), -5);
  EXPECT_EQ(ReadInt(u"\u200B5"), 0);  // zero-width space is not white space
  // The literal is in two parts because a hex escape takes in every hex digit after it, and the 5
  // would become part of it. In byte text 0xA0 is not white space, so reading stops before the
  // digit.
  EXPECT_EQ(ReadInt(std::string_view("\xA0" "5")), 0);
  EXPECT_EQ(ReadInt(u"\uFF15"), 0);  // only ASCII digits count
}

TEST(ReadDouble, CRulesInTheClassicLocale) {
  const double inf = std::numeric_limits<double>::infinity();
  // Range is judged on the whole value, not on the exponent alone: "100000e304" is 1e309 and
  // overflows, while "0.0001e309" is 1e305 and still fits. An exponent without digits is left out
  // of the number, so "1e+" reads as 1.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"119.5", 119.5},
      {"  119.5 m", 119.5},
      {"1e2", 100.0},
      {"1E2", 100.0},
      {"12,3", 12.0},
      {"-1.5", -1.5},
      {"+7", 7.0},
      {"", 0.0},
      {"abc", 0.0},
      {"00012.50", 12.5},
      {"1.5e-1x", 0.15},
      {"2.5e+1", 25.0},
      // the longest prefix that is a number
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1e-x", 1.0},
      {"1.", 1.0},
      {"1.e1", 10.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {".", 0.0},
      {"-", 0.0},
      {"+.e3", 0.0},
      {"e5", 0.0},
      // only the decimal form
      {"0x1A", 0.0},
      {"inf", 0.0},
      {"nan", 0.0},
      {"infinity", 0.0},
      // out of range as strtod: overflow to infinity, underflow to zero
      {"1e400", inf},
      {"-1e400", -inf},
      {"100000e304", inf},
      {"0.0001e309", 1e305},
      {"1e99999999999999999999", inf},
      {"1e-400", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"0e99999", 0.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadDouble(std::string_view(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ReadDouble(AsciiToUtf16(c.text)), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(ReadDouble(u"\u00A0\u3000 2.5"), 2.5);
  // Zero and minus zero compare equal, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(ReadDouble("-0")));
}

TEST(ReadDouble, IgnoresTheProcessLocale) {
  // A toolkit sets the locale from the environment; a comma locale must not
  // change how "1.5" reads.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // Locale names differ between systems. setlocale returns null for a name it doesn't know and
  // leaves the locale as it was, so the first one accepted is used.
  const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  bool switched = false;
  for (const char* name : commaLocales) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      switched = true;
      break;
    }
  }
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const double wide = ReadDouble(u"1.5");
  const double bytes = ReadDouble(std::string_view("2.25"));
  // The locale is put back before the checks, so they and later tests run under the old one. The
  // name was copied into a string because a later setlocale call may overwrite the one first
  // returned.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(wide, 1.5);
  EXPECT_EQ(bytes, 2.25);
}

TEST(IntToText, Decimal) {
  EXPECT_EQ(IntToText(0), u"0");
  EXPECT_EQ(IntToText(-15), u"-15");
  EXPECT_EQ(IntToText(2147483647), u"2147483647");
  // The magnitude of this value doesn't fit in int64_t, so simply negating it before writing the
  // digits would overflow.
  EXPECT_EQ(IntToText(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
}

TEST(TrimWide, BothEnds) {
  EXPECT_EQ(TrimWide(u"  \t119.5 m\r\n"), u"119.5 m");
  EXPECT_EQ(TrimWide(u"\u00A0x\u3000"), u"x");
  EXPECT_EQ(TrimWide(u" \t "), u"");
  EXPECT_EQ(TrimWide(u""), u"");
  EXPECT_EQ(TrimWide(u"a b"), u"a b");
}

}  // namespace
}  // namespace kv
