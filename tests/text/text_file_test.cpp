/*
 * Tests both directions of text file handling: turning text into UTF-16LE bytes with a mark and CR
 * LF, and turning file bytes back into lines. The Unicode path decodes the whole file first and
 * then cuts the text with TextLines; the byte path only turns CR LF into LF before cutting.
 * NextPiece stops at a line end or after 4,095 units, whereas NextLine has no such limit. The
 * helpers below run each path from end to end, so the tables can compare raw bytes with the
 * finished pieces.
 */
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

// UTF-16LE bytes of text, exactly as given (no mark, no line-end change).
std::string Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // The low byte goes first, so U+20AC becomes AC 20. Units are written one by one, without any
    // check of surrogates.
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The marks are kept apart from Le, so that a case can leave the mark out, use the other one or
// put a second one later in the text.
const std::string kMarkLe = "\xFF\xFE";
const std::string kMarkUtf8 = "\xEF\xBB\xBF";

// The pieces a Unicode text file reads as, one fgetws-sized read each.
std::vector<std::u16string> ReadAllUnicode(const std::string& bytes) {
  std::u16string text;
  int error = 0;
  EXPECT_TRUE(DecodeUnicodeFile(bytes, text, error)) << "error " << error;
  // NextPiece hands out views, so each piece is copied into a string of its own that outlasts the
  // local text.
  std::vector<std::u16string> pieces;
  TextLines<char16_t> lines(text);
  std::u16string_view piece;
  while (lines.NextPiece(piece)) pieces.emplace_back(piece);
  return pieces;
}

std::vector<std::string> ReadAllBytes(std::string bytes) {
  // This changes the bytes in place, which is why the parameter is a copy. It has to come before
  // the cutting, or the CR of a CR LF would count towards the 4,095 bytes of a piece.
  TranslateCrLf(bytes);
  std::vector<std::string> pieces;
  TextLines<char> lines(bytes);
  std::string_view piece;
  while (lines.NextPiece(piece)) pieces.emplace_back(piece);
  return pieces;
}

// ---------------------------------------------------------------- writer

TEST(Utf16FileBytes, MarkCrLfAndNothingAfterTheLastLineEnd) {
  EXPECT_EQ(Utf16FileBytes(u"Pos,Rank,BIP\n1,0,17,Ren\u00E9 \U0001F600\n"),
            test::Utf16LeFile("Pos,Rank,BIP\n1,0,17,Ren\xC3\xA9 \xF0\x9F\x98\x80\n"));
  // Every LF gets a CR, as in text mode, whatever stands before it.
  EXPECT_EQ(Utf16FileBytes(u"a\r\nb\rc\n\n"), kMarkLe + Le(u"a\r\r\nb\rc\r\n\r\n"));
  // An empty text still gets its mark, and the reader below turns such a file into no pieces at
  // all.
  EXPECT_EQ(Utf16FileBytes(u""), kMarkLe);
}

TEST(AppendLineSafeText, LineBreaksInsideAValueBecomeSpacesAndCommasStay) {
  const struct {
    std::u16string text;
    std::u16string written;
  } cases[] = {
      {u"92.5\r\n99,RGN", u"92.5  99,RGN"},
      {u"\nA\rB\n", u" A B "},
      {u"Kowalski, Jan", u"Kowalski, Jan"},
      {u"\u2028tab\t", u"\u2028tab\t"},  // only CR and LF end a line in these files
  };
  // Each CR or LF becomes one space, so CR LF leaves two and the length doesn't change. The "x,"
  // in front shows that the function appends to the line.
  for (const auto& c : cases) {
    std::u16string line = u"x,";
    AppendLineSafeText(line, c.text);
    EXPECT_EQ(line, u"x," + c.written) << Utf16ToUtf8(c.text);
  }
}

// ---------------------------------------------------------------- Unicode reader

TEST(UnicodeTextReader, MarksLineEndsAndBrokenInput) {
  // Only a CR directly before an LF is dropped, and only one of them: CR CR LF reads as CR LF.
  // Without a full mark the bytes are taken in pairs, low byte first, so EF BB 61 62 gives U+BBEF
  // and U+6261. A last byte without a partner becomes U+FFFD.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {"UTF-16LE mark", kMarkLe + Le(u"1,0,Men HS140\r\n2,1,Ladies\r\n"), {u"1,0,Men HS140\n", u"2,1,Ladies\n"}},
      {"no mark is UTF-16LE", Le(u"a\r\nb"), {u"a\n", u"b"}},
      {"UTF-8 mark", kMarkUtf8 + "Ren\xC3\xA9\r\n\xF0\x9F\x98\x80", {u"Ren\u00E9\n", u"\U0001F600"}},
      {"LF alone", kMarkLe + Le(u"a\nb\n"), {u"a\n", u"b\n"}},
      {"lone CR stays", kMarkLe + Le(u"a\rb\r\n"), {u"a\rb\n"}},
      {"CR CR LF", kMarkLe + Le(u"\r\r\n"), {u"\r\n"}},
      {"CR at the end", kMarkLe + Le(u"a\r"), {u"a\r"}},
      {"empty lines", kMarkLe + Le(u"\r\n\n"), {u"\n", u"\n"}},
      {"empty file", "", {}},
      {"only the mark", kMarkLe, {}},
      {"only the UTF-8 mark", kMarkUtf8, {}},
      {"odd last byte", kMarkLe + Le(u"ab") + "c", {u"ab\uFFFD"}},
      {"single byte", "c", {u"\uFFFD"}},
      {"broken UTF-8", kMarkUtf8 + "a\xC3\r\n\xE2\x82", {u"a\uFFFD\n", u"\uFFFD"}},
      {"mark not repeated later", kMarkLe + Le(u"\uFEFFx"), {u"\uFEFFx"}},
      {"half a UTF-8 mark is UTF-16LE", "\xEF\xBB" "ab", {u"\uBBEF\u6261"}},
      // 8 bytes of "1,0,Men\n" are 4 units, none of them a line end
      {"UTF-8 without mark reads as UTF-16LE", "1,0,Men\n", {u"\u2C31\u2C30\u654D\u0A6E"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllUnicode(c.bytes), c.pieces) << c.name;
}

TEST(UnicodeTextReader, LongLinesComeInPiecesOf4095Units) {
  const std::u16string x4094(4094, u'x');
  const std::u16string x4095(4095, u'x');
  const std::u16string x5000(5000, u'x');
  // Lengths count after CR LF has become LF. 4,094 units and the LF make exactly 4,095 and stay
  // together; with 4,095 units the LF becomes a piece of its own. A surrogate pair on the limit is
  // cut in half, so pieces must be joined before they are converted.
  const struct {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {"5,000 units", x5000 + u"\r\nend\r\n", {x4095, std::u16string(905, u'x') + u"\n", u"end\n"}},
      {"4,094 units and CR LF fit", x4094 + u"\r\n", {x4094 + u"\n"}},
      {"4,095 units leave the LF alone", x4095 + u"\r\n", {x4095, u"\n"}},
      {"a lone CR counts", x4094 + u"\rz", {x4094 + u"\r", u"z"}},
      {"a pair is split as fgetws splits it", x4094 + u"\U0001F600\n", {x4094 + u"\xD83D", u"\xDE00\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllUnicode(kMarkLe + Le(c.text)), c.pieces) << c.name;
}

TEST(UnicodeTextReader, ManyLinesReadBackInOrder) {
  std::u16string text;
  std::vector<std::u16string> lines;
  for (int i = 0; i < 10000; ++i) {
    lines.push_back(u"12,RGN,FLG,Jumper " + AsciiToUtf16(std::to_string(i)) + u",0,1,30\n");
    text += lines.back();
  }
  // The writer adds the mark and a CR before each LF, and the reader takes both away again, so the
  // lines come back as they were built.
  EXPECT_EQ(ReadAllUnicode(Utf16FileBytes(text)), lines);

  // UTF-8 with letters of every length.
  std::string utf8 = kMarkUtf8;
  std::u16string expected;
  for (int line = 0; line < 1000; ++line) {
    // A line takes 60 * 2 + 3 + 4 + 2 = 129 bytes, an odd number, so the letters fall at shifting
    // offsets through the file. It reads back as 64 units.
    for (int i = 0; i < 60; ++i) utf8 += "\xC3\xA9";
    utf8 += "\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    expected += std::u16string(60, u'\u00E9') + u"\u20AC\U0001F600\n";
  }
  std::u16string joined;
  for (const auto& piece : ReadAllUnicode(utf8)) joined += piece;
  EXPECT_EQ(joined, expected);
}

TEST(UnicodeTextReader, BigEndianMarkIsRefusedWith22) {
  std::u16string text = u"stale";
  int error = 0;
  // The explicit length keeps the NUL bytes; a string built from the bare literal would end at the
  // first one.
  EXPECT_FALSE(DecodeUnicodeFile("\xFE\xFF" + std::string("\0a\0\n", 4), text, error));
  EXPECT_EQ(error, EINVAL);
}

TEST(TextLines, WholeLinesWhateverTheirLength) {
  const std::string x5000(5000, 'x');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"short and long", "a\n" + x5000 + "\nb", {"a\n", x5000 + "\n", "b"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    // Here the 5,000 units come back in one view together with their LF, where NextPiece would
    // return two pieces.
    TextLines<char> lines(c.text);
    std::vector<std::string> got;
    std::string_view line;
    while (lines.NextLine(line)) got.emplace_back(line);
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

// ---------------------------------------------------------------- byte reader

TEST(ByteTextReader, LineEndsAndPieces) {
  const std::string x4095(4095, 'x');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> pieces;
  } cases[] = {
      {"CR LF and LF", "Pos;Number\r\n1;17\n", {"Pos;Number\n", "1;17\n"}},
      {"lone CR stays", "a\rb\r\n", {"a\rb\n"}},
      {"no final line break", "a\nb", {"a\n", "b"}},
      {"bytes pass unchanged", "\xEF\xBB\xBFNumber\xE9\n", {"\xEF\xBB\xBFNumber\xE9\n"}},
      {"empty file", "", {}},
      {"5,000 bytes", std::string(5000, 'x') + "\n", {x4095, std::string(905, 'x') + "\n"}},
      {"4,095 bytes leave the LF alone", x4095 + "\r\n", {x4095, "\n"}},
  };
  // Nothing is decoded on this path: a UTF-8 mark stays at the front of the first piece, and a
  // byte such as E9 comes through as it is.
  for (const auto& c : cases) EXPECT_EQ(ReadAllBytes(c.bytes), c.pieces) << c.name;
}

}  // namespace
}  // namespace kv
