/*
 * Checks which window titles count as the titling program's: its name must stand at the very
 * start, ASCII letters match in either case, and whatever follows is ignored.
 */
#include "platform/titler_cue.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"

namespace kv {
namespace {

TEST(TitlerWindowTitle, MatchesNameAsPrefixIgnoringAsciiCase) {
  struct Case {
    std::u16string title;
    bool matches;
  };
  // The name has 13 characters; the last row adds 400 more and must still match.
  const Case cases[] = {
      {u"Lumacaptioner", true},
      {u"lumacaptioner", true},
      {u"LUMACAPTIONER - Ski Jumping HS140.lcp", true},
      {u"LumaCaptionerX", true},
      {u"Lumacaptione", false},  // 12 characters
      {u"", false},
      {u" Lumacaptioner", false},
      {u"Lumacaptionar", false},
      {u"Kestrelview", false},
      {u"Lumacapt\u0130oner", false},  // a dotted capital I is not ASCII
      {u"Lumacaptioner" + std::u16string(400, u'x'), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTitlerWindowTitle(c.title), c.matches) << Utf16ToUtf8(c.title);
}

}  // namespace
}  // namespace kv
