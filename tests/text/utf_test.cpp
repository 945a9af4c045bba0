/*
 * Tests the conversions between UTF-8, UTF-16 and Windows-1252, above all what happens to broken
 * input. Decoding never fails as a whole: each ill-formed part becomes U+FFFD and reading goes on
 * behind it, while IsValidUtf8 reports whether there was such a part. IncompleteUtf8Tail lets a
 * caller decode in blocks by holding back a sequence that the next block may finish. Encoding
 * replaces lone surrogates in the same way, so only well-formed text survives the round trip.
 */
#include "text/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

constexpr char16_t R = 0xFFFD;

// valid is a field of its own because it can't be told from expected: the bytes EF BF BD are a
// correct encoding of U+FFFD and decode to the same unit as an error does.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string expected;
  bool valid;
};

std::vector<DecodeCase> DecodeCases() {
  // A cut-off sequence gives one R for the longest start that could still have become a character,
  // so E2 82 gives one. Where the second byte is already impossible, each byte counts alone: E0 80
  // AF gives three. In the maximal subparts case F1 80 80, E1 80 and C2 give one R each before the
  // b. Some literals are split because a letter such as A would otherwise join the hex escape
  // before it.
  return {
      {"empty", "", u"", true},
      {"ascii", "Jumper 17;", u"Jumper 17;", true},
      {"two bytes", "\xC3\xA9", u"\u00E9", true},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC", true},
      {"four bytes to a pair", "\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF", true},
      {"below the surrogates", "\xED\x9F\xBF", u"\uD7FF", true},
      {"above the surrogates", "\xEE\x80\x80", u"\uE000", true},
      {"U+FFFD itself", "\xEF\xBF\xBD", u"\uFFFD", true},
      {"NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
      {"lone continuation", "\x80", {R}, false},
      {"two continuations", "\xBF\xBF", {R, R}, false},
      {"overlong C0", "\xC0\x80", {R, R}, false},
      {"overlong C1", "\xC1\xBF", {R, R}, false},
      {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}, false},
      {"overlong four bytes", "\xF0\x80\x80\x80", {R, R, R, R}, false},
      {"surrogate", "\xED\xA0\x80", {R, R, R}, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, false},
      {"F5 lead", "\xF5\x80", {R, R}, false},
      {"FE and FF", "\xFE\xFF", {R, R}, false},
      {"truncated two bytes at end", "a\xC3", {u'a', R}, false},
      {"truncated two bytes before ASCII", "\xC3" "A", {R, u'A'}, false},
      {"truncated three bytes at end", "\xE2\x82", {R}, false},
      {"truncated three bytes before ASCII", "\xE2\x82" "A", {R, u'A'}, false},
      {"truncated four bytes at end", "\xF0\x9F\x98", {R}, false},
      {"truncated four bytes before a lead", "\xF0\x9F\x98\xC3\xA9", {R, u'\u00E9'}, false},
      {"valid then truncated", "\xE2\x82\xAC\xE2", {u'\u20AC', R}, false},
      // The example of the Unicode standard for maximal subparts.
      {"maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}, false},
      {"invalid inside a long ASCII run", "0123456789abcdef\xFF" "0123456789abcdef",
       u"0123456789abcdef\uFFFD0123456789abcdef", false},
  };
}

TEST(Utf8Decoding, TableOfCases) {
  for (const DecodeCase& c : DecodeCases()) {
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected) << c.name;
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
  }
}

TEST(Utf8Decoding, AppendKeepsWhatTheBufferHeld) {
  std::u16string buffer = u"ab";
  AppendUtf8AsUtf16("\xC3\xA9" "c\xF0\x9F\x98\x80", buffer);
  EXPECT_EQ(buffer, u"ab\u00E9c\U0001F600");
  buffer.clear();
  AppendUtf8AsUtf16("x", buffer);
  EXPECT_EQ(buffer, u"x");
}

TEST(Utf8Decoding, SplitAtAnyPointMatchesWholeWhenTheTailIsCarried) {
  // What a block reader does: decode all but an unfinished tail, carry it.
  const std::string text = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xED\xA0\x80z";
  const std::u16string whole = Utf8ToUtf16(text);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string first = text.substr(0, cut);
    // With the cut inside E2 82 AC after two bytes, keep is 2. Those bytes are left out of the
    // first call and put before the rest for the second, giving one U+20AC. Decoded separately,
    // the two parts would each give U+FFFD.
    const size_t keep = IncompleteUtf8Tail(first);
    std::u16string out;
    AppendUtf8AsUtf16(std::string_view(first).substr(0, first.size() - keep), out);
    AppendUtf8AsUtf16(first.substr(first.size() - keep) + text.substr(cut), out);
    EXPECT_EQ(out, whole) << "cut at " << cut;
  }
}

TEST(Utf8Decoding, IncompleteTail) {
  // The tail counts only bytes that more input could still complete, which is at most three. E0
  // 80, F4 90 and ED A0 give 0, as no further byte can make them valid, and so do continuation
  // bytes without a lead. Holding these back would only delay their replacement.
  const struct {
    std::string bytes;
    size_t tail;
  } cases[] = {
      {"", 0},           {"a", 0},           {"\xC3", 1},         {"a\xE2", 1},
      {"\xE2\x82", 2},   {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0}, {"\xE2\x82\xAC", 0},
      {"\xE0\x80", 0},   {"\xF4\x90", 0},    {"\xED\xA0", 0},     {"\x80", 0},
      {"\x80\x80\x80", 0}, {"\xFF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IncompleteUtf8Tail(c.bytes), c.tail) << testing::PrintToString(c.bytes);
}

TEST(Utf16Encoding, KnownSequencesAndLoneSurrogates) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"Abc", "Abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {{0xD83D}, "\xEF\xBF\xBD"},                         // high at the end
      {{0xDE00, u'a'}, "\xEF\xBF\xBD" "a"},               // lone low
      {{0xD83D, u'a'}, "\xEF\xBF\xBD" "a"},               // high before a non-surrogate
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},     // reversed pair
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  // After a high surrogate without its low one, encoding goes on at the very next unit: in D83D
  // D83D DE00 the first is replaced and the other two still form U+1F600.
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes) << testing::PrintToString(c.bytes);
}

TEST(Utf16Encoding, EveryScalarValueRoundTrips) {
  std::u16string text;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values. Alone they would be encoded as U+FFFD and could not come
    // back equal.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp > 0xFFFF) {
      // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D, and its lower ten,
      // 0x200, give DE00.
      text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(cp));
    }
  }
  const std::string bytes = Utf16ToUtf8(text);
  EXPECT_TRUE(IsValidUtf8(bytes));
  EXPECT_EQ(Utf8ToUtf16(bytes), text);
}

TEST(Windows1252, Letters) {
  EXPECT_EQ(Windows1252ToUtf16("Ren\xE9 M\xFCller \x80 \x8A\x9A\x9F"), u"Ren\u00E9 M\u00FCller \u20AC \u0160\u0161\u0178");
  const struct {
    unsigned char byte;
    char16_t unit;
  } high[] = {
      {0x80, 0x20AC}, {0x82, 0x201A}, {0x85, 0x2026}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018},
      {0x93, 0x201C}, {0x96, 0x2013}, {0x97, 0x2014}, {0x99, 0x2122}, {0x9E, 0x017E},
      // undefined in the code page: kept as the C1 control of the same value
      {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
  };
  for (const auto& h : high) {
    EXPECT_EQ(Windows1252ToUtf16(std::string(1, static_cast<char>(h.byte))), std::u16string(1, h.unit)) << int{h.byte};
  }
  // Outside 0x80 to 0x9F a byte keeps its value as a code unit. The loop starts at 0, so a NUL
  // byte must also come through as one unit and not end the text.
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && b < 0xA0) continue;
    EXPECT_EQ(Windows1252ToUtf16(std::string(1, static_cast<char>(b))), std::u16string(1, static_cast<char16_t>(b))) << b;
  }
}

TEST(Ascii, Widens) { EXPECT_EQ(AsciiToUtf16("Error = %d."), u"Error = %d."); }

}  // namespace
}  // namespace kv
