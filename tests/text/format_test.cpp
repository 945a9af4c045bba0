/*
 * Pins down the template rules shared by Format, which returns a new string, and FormatTo, which
 * appends to one: %s and %d take the arguments from left to right, and %% gives one percent sign.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kv {
namespace {

TEST(Format, MessagesAndFileLines) {
  const std::u16string path = u"/out/tmp.csv";
  EXPECT_EQ(Format(u"Can't create file '%s'\r\nError = %d.", {path, 13}),
            u"Can't create file '/out/tmp.csv'\r\nError = 13.");
  EXPECT_EQ(Format(u"%d:%s", {2, u"Ladies HS98"}), u"2:Ladies HS98");
  // One argument list mixes int, long, long long and a string view; the empty view adds nothing
  // after the last comma.
  EXPECT_EQ(Format(u"%d,%d,%d,%s", {-1, 0L, 2147483647LL, std::u16string_view(u"")}), u"-1,0,2147483647,");
  EXPECT_EQ(Format(u"%d pages", {size_t{5}}), u"5 pages");
  EXPECT_EQ(Format(u"%s%s.csv", {u"dir/", u"Current"}), u"dir/Current.csv");
}

TEST(Format, PercentSignsAndMissingArguments) {
  EXPECT_EQ(Format(u"100%%", {}), u"100%");
  EXPECT_EQ(Format(u"%x %5d", {1}), u"%x %5d");  // other forms are copied
  // With no argument left for it, the second %d stays in the text as written.
  EXPECT_EQ(Format(u"%d and %d", {1}), u"1 and %d");
  EXPECT_EQ(Format(u"ends with %", {}), u"ends with %");
  EXPECT_EQ(Format(u"", {}), u"");
}

TEST(Format, AppendsToTheBuffer) {
  std::u16string out = u"BIP:";
  FormatTo(out, u"%d  Speed=%s", {17, u"92.5"});
  EXPECT_EQ(out, u"BIP:17  Speed=92.5");
}

}  // namespace
}  // namespace kv
