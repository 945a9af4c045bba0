#include "text/shorten.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"

namespace kv {
namespace {

TEST(ShortenMiddle, KeepsTheStartAndTheFileName) {
  struct Case {
    std::u16string path;
    size_t max;
    std::u16string shortened;
  };
  const std::u16string usb = u"/media/usb/operator/season-2026/competition.log";
  const Case cases[] = {
      {usb, usb.size(), usb},
      {usb, 200, usb},
      {usb, usb.size() - 1, u"/media/usb/operator/…/competition.log"},
      {usb, 30, u"/media/usb/…/competition.log"},
      {usb, 28, u"/media/usb/…/competition.log"},
      {usb, 27, u"/media/…/competition.log"},
      {usb, 18, u"/…/competition.log"},
      // Nothing of the start fits beside the file name: the name stays.
      {usb, 17, u"…/competition.log"},
      {u"verylongfirstfolder/sub/competition.log", 22, u"veryl…/competition.log"},
      {u"D:\\Kestrelview\\journal\\2026\\competition.log", 25, u"D:\\…\\competition.log"},
      {u"\\\\server\\share\\journal\\competition.log", 32, u"\\\\server\\share\\…\\competition.log"},
      // A folder name ends the path: it is the part that stays.
      {u"/media/usb/operator/journal/", 21, u"/media/usb/…/journal/"},
      {u"no-separators-in-this-name.log", 11, u"no-se…e.log"},
      {u"abcdef", 1, u"…"},
      {u"abcdef", 0, u""},
      {u"", 0, u""},
  };
  for (const Case& c : cases) {
    const std::u16string got = ShortenMiddle(c.path, c.max);
    EXPECT_EQ(got, c.shortened) << Utf16ToUtf8(c.path) << " in " << c.max << ": " << Utf16ToUtf8(got);
    EXPECT_LE(got.size(), c.max) << Utf16ToUtf8(c.path);
  }
}

// Every high surrogate followed by a low one, and no low one alone.
bool PairsWhole(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
    const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
    if (low) return false;
    if (high && (++i == text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF)) return false;
  }
  return true;
}

TEST(ShortenMiddle, NeverSplitsASurrogatePair) {
  // "😀" is two UTF-16 units; every cut position in turn falls on one.
  const std::u16string path = u"😀😀😀😀/😀😀😀😀/😀😀😀😀😀😀😀😀😀😀😀😀";
  for (size_t max = 0; max <= path.size(); ++max) {
    const std::u16string got = ShortenMiddle(path, max);
    EXPECT_LE(got.size(), max);
    EXPECT_TRUE(PairsWhole(got)) << max << ": " << Utf16ToUtf8(got);
  }
}

}  // namespace
}  // namespace kv
