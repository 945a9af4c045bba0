/*
 * Checks that ErrorWords gives plain words for three known error codes, and falls back to the bare
 * number for 123456.
 */
#include "files/journal_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "text/utf.h"

namespace kv {
namespace {

TEST(JournalText, ErrorsInWords) {
  EXPECT_EQ(ErrorWords(ENOSPC), u"no space left on the disk");
  EXPECT_EQ(ErrorWords(EACCES), u"access denied");
  EXPECT_EQ(ErrorWords(ENOTDIR), u"a file is in the way");
  EXPECT_EQ(ErrorWords(123456), u"error 123456");
}

}  // namespace
}  // namespace kv
