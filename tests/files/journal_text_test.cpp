#include "files/journal_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "text/utf.h"

namespace kv {
namespace {

TEST(JournalText, LongPathsLoseTheirMiddle) {
  const struct {
    std::u16string text;
    size_t max;
    std::u16string shortened;
  } cases[] = {
      {u"/state/journal", 20, u"/state/journal"},
      {u"/state/journal", 14, u"/state/journal"},
      {u"/home/operator/.local/state/Veltrix-Works/Kestrelview/", 20, u"/home/ope\u2026strelview/"},
      {u"abcdef", 5, u"ab\u2026ef"},
      {u"abcdef", 1, u"\u2026"},
      {u"abcdef", 0, u""},
      // A pair is kept whole or left out, never cut in two.
      {u"ab\U0001F3BFcdefgh", 6, u"ab\u2026fgh"},
      {u"a\U0001F3BFbcdefgh", 6, u"a\u2026fgh"},
      {u"abcdef\U0001F3BFgh", 6, u"ab\u2026gh"},
      {u"abcdefg\U0001F3BFh", 6, u"ab\u2026\U0001F3BFh"},
  };
  for (const auto& c : cases) {
    const std::u16string out = ShortenInMiddle(c.text, c.max);
    EXPECT_EQ(Utf16ToUtf8(out), Utf16ToUtf8(c.shortened)) << Utf16ToUtf8(c.text) << " to " << c.max;
    EXPECT_LE(out.size(), c.max);
  }
}

TEST(JournalText, ErrorsInWords) {
  EXPECT_EQ(ErrorWords(ENOSPC), u"no space left on the disk");
  EXPECT_EQ(ErrorWords(EACCES), u"access denied");
  EXPECT_EQ(ErrorWords(ENOTDIR), u"a file is in the way");
  EXPECT_EQ(ErrorWords(123456), u"error 123456");
}

}  // namespace
}  // namespace kv
