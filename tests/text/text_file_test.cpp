#include "text/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/utf.h"

namespace kv {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// UTF-16LE bytes of text, exactly as given (no mark, no line-end change).
std::string Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

const std::string kMarkLe = "\xFF\xFE";
const std::string kMarkUtf8 = "\xEF\xBB\xBF";

std::vector<std::u16string> ReadAllUnicode(const std::u16string& path) {
  UnicodeTextReader reader;
  int error = 0;
  EXPECT_TRUE(reader.Open(path, error)) << "error " << error;
  std::vector<std::u16string> pieces;
  std::u16string piece;
  while (reader.ReadLine(piece)) pieces.push_back(piece);
  EXPECT_EQ(reader.ReadError(), 0);
  return pieces;
}

std::vector<std::string> ReadAllBytes(const std::u16string& path) {
  ByteTextReader reader;
  int error = 0;
  EXPECT_TRUE(reader.Open(path, error)) << "error " << error;
  std::vector<std::string> pieces;
  std::string piece;
  while (reader.ReadLine(piece)) pieces.push_back(piece);
  EXPECT_EQ(reader.ReadError(), 0);
  return pieces;
}

// ---------------------------------------------------------------- writer

TEST(Utf16TextWriter, MarkCrLfAndNothingAfterTheLastLineEnd) {
  TempDir dir;
  WriteBytes(dir.path() / "out.csv", std::string(1000, 'x'));  // truncated by the open
  Utf16TextWriter writer;
  int error = 0;
  ASSERT_TRUE(writer.Open(dir.u16("out.csv"), error));
  EXPECT_TRUE(writer.Write(u"Pos,Rank,BIP\n"));
  EXPECT_TRUE(writer.Write(u"1,0,17,Ren\u00E9 \U0001F600"));
  EXPECT_TRUE(writer.Write(u"\n"));
  ASSERT_TRUE(writer.Close(error));
  EXPECT_EQ(ReadBytes(dir.path() / "out.csv"), test::Utf16LeFile("Pos,Rank,BIP\n1,0,17,Ren\xC3\xA9 \xF0\x9F\x98\x80\n"));
}

TEST(Utf16TextWriter, EveryLfGetsACrAsInTextMode) {
  TempDir dir;
  Utf16TextWriter writer;
  int error = 0;
  ASSERT_TRUE(writer.Open(dir.u16("out.csv"), error));
  writer.Write(u"a\r\nb\rc\n\n");
  ASSERT_TRUE(writer.Close(error));
  EXPECT_EQ(ReadBytes(dir.path() / "out.csv"), kMarkLe + Le(u"a\r\r\nb\rc\r\n\r\n"));
}

TEST(Utf16TextWriter, NothingWrittenLeavesTheMarkAlone) {
  TempDir dir;
  Utf16TextWriter writer;
  int error = 0;
  ASSERT_TRUE(writer.Open(dir.u16("empty.csv"), error));
  ASSERT_TRUE(writer.Close(error, /*syncToDisk=*/true));
  EXPECT_EQ(ReadBytes(dir.path() / "empty.csv"), kMarkLe);
}

TEST(Utf16TextWriter, LargeOutputSpansManyBlocks) {
  TempDir dir;
  std::u16string line = u"12,RGN,FLG,Jumper One,0,1,30,JUMPER One,88.5,101.5\n";
  std::u16string all;
  Utf16TextWriter writer;
  int error = 0;
  ASSERT_TRUE(writer.Open(dir.u16("big.csv"), error));
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(writer.Write(line));
    all += line;
  }
  ASSERT_TRUE(writer.Close(error, /*syncToDisk=*/true));
  std::u16string crlf;
  for (char16_t c : all) {
    if (c == u'\n') crlf.push_back(u'\r');
    crlf.push_back(c);
  }
  EXPECT_EQ(ReadBytes(dir.path() / "big.csv"), kMarkLe + Le(crlf));
}

TEST(Utf16TextWriter, OpenFailuresGiveErrno) {
  TempDir dir;
  Utf16TextWriter writer;
  int error = 0;
  EXPECT_FALSE(writer.Open(dir.u16("missing/out.csv"), error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(writer.IsOpen());

  if (test::RunningAsRoot()) GTEST_SKIP() << "root is never denied access";
  ASSERT_EQ(::chmod(dir.str().c_str(), 0555), 0);
  error = 0;
  EXPECT_FALSE(writer.Open(dir.u16("out.csv"), error));
  EXPECT_EQ(error, EACCES);
}

TEST(Utf16TextWriter, AFailedWriteIsReportedByClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Utf16TextWriter writer;
  int error = 0;
  ASSERT_TRUE(writer.Open(u"/dev/full", error));
  writer.Write(u"Pos,Rank\n");
  error = 0;
  EXPECT_FALSE(writer.Close(error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_FALSE(writer.IsOpen());

  // A failure inside a long write shows at once, and Close still reports it.
  ASSERT_TRUE(writer.Open(u"/dev/full", error));
  bool failed = false;
  for (int i = 0; i < 10000 && !failed; ++i) failed = !writer.Write(u"0123456789012345678901234567890123456789\n");
  EXPECT_TRUE(failed);
  error = 0;
  EXPECT_FALSE(writer.Close(error));
  EXPECT_EQ(error, ENOSPC);
}

// ---------------------------------------------------------------- Unicode reader

TEST(UnicodeTextReader, MarksLineEndsAndBrokenInput) {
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
  TempDir dir;
  for (const auto& c : cases) {
    WriteBytes(dir.path() / "in.csv", c.bytes);
    EXPECT_EQ(ReadAllUnicode(dir.u16("in.csv")), c.pieces) << c.name;
  }
}

TEST(UnicodeTextReader, LongLinesComeInPiecesOf4095Units) {
  const std::u16string x4094(4094, u'x');
  const std::u16string x4095(4095, u'x');
  const std::u16string x5000(5000, u'x');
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
  TempDir dir;
  for (const auto& c : cases) {
    WriteBytes(dir.path() / "in.csv", kMarkLe + Le(c.text));
    EXPECT_EQ(ReadAllUnicode(dir.u16("in.csv")), c.pieces) << c.name;
  }
}

TEST(UnicodeTextReader, LineEndsAndSequencesAcrossReadBlocks) {
  TempDir dir;
  // Blocks are 64 KiB: the mark plus 32,767 units fill the first one, so the
  // CR is its last unit and the LF the first of the next.
  std::u16string text = std::u16string(32766, u'a') + u"\r\nb\r\n";
  WriteBytes(dir.path() / "le.csv", kMarkLe + Le(text));
  const auto pieces = ReadAllUnicode(dir.u16("le.csv"));
  ASSERT_EQ(pieces.size(), 10u);
  EXPECT_EQ(pieces[8], std::u16string(32766 - 8 * 4095, u'a') + u"\n");
  EXPECT_EQ(pieces[9], u"b\n");

  // UTF-8: two-byte letters after a 3-byte mark put one across the boundary.
  std::string utf8 = kMarkUtf8;
  std::u16string expected;
  for (int line = 0; line < 1000; ++line) {
    for (int i = 0; i < 60; ++i) utf8 += "\xC3\xA9";
    utf8 += "\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    expected += std::u16string(60, u'\u00E9') + u"\u20AC\U0001F600\n";
  }
  WriteBytes(dir.path() / "u8.csv", utf8);
  std::u16string joined;
  for (const auto& piece : ReadAllUnicode(dir.u16("u8.csv"))) joined += piece;
  EXPECT_EQ(joined, expected);
}

TEST(UnicodeTextReader, ManyLinesReadBackInOrder) {
  TempDir dir;
  std::u16string text;
  std::vector<std::u16string> lines;
  for (int i = 0; i < 10000; ++i) {
    lines.push_back(u"12,RGN,FLG,Jumper " + AsciiToUtf16(std::to_string(i)) + u",0,1,30\n");
    text += lines.back();
  }
  Utf16TextWriter writer;
  int error = 0;
  ASSERT_TRUE(writer.Open(dir.u16("project.KestrelProj"), error));
  writer.Write(text);
  ASSERT_TRUE(writer.Close(error));
  EXPECT_EQ(ReadAllUnicode(dir.u16("project.KestrelProj")), lines);
}

TEST(UnicodeTextReader, OpenFailures) {
  TempDir dir;
  UnicodeTextReader reader;
  int error = 0;
  EXPECT_FALSE(reader.Open(dir.u16("missing.csv"), error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(reader.Open(dir.u16("nofolder/race.csv"), error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(reader.Open(dir.prefix(), error));
  EXPECT_EQ(error, EISDIR);

  WriteBytes(dir.path() / "be.csv", "\xFE\xFF" + std::string("\0a\0\n", 4));
  error = 0;
  EXPECT_FALSE(reader.Open(dir.u16("be.csv"), error));
  EXPECT_EQ(error, EINVAL);
  std::u16string piece = u"stale";
  EXPECT_FALSE(reader.ReadLine(piece));
  EXPECT_TRUE(piece.empty());

  if (test::RunningAsRoot()) GTEST_SKIP() << "root is never denied access";
  WriteBytes(dir.path() / "locked.csv", kMarkLe);
  ASSERT_EQ(::chmod(dir.str("locked.csv").c_str(), 0), 0);
  EXPECT_FALSE(reader.Open(dir.u16("locked.csv"), error));
  EXPECT_EQ(error, EACCES);
}

TEST(UnicodeTextReader, ReopenStartsAfresh) {
  TempDir dir;
  WriteBytes(dir.path() / "u8.csv", kMarkUtf8 + "one\ntwo\n");
  WriteBytes(dir.path() / "le.csv", Le(u"three\n"));
  UnicodeTextReader reader;
  int error = 0;
  std::u16string piece;
  ASSERT_TRUE(reader.Open(dir.u16("u8.csv"), error));
  ASSERT_TRUE(reader.ReadLine(piece));
  EXPECT_EQ(piece, u"one\n");
  ASSERT_TRUE(reader.Open(dir.u16("le.csv"), error));
  ASSERT_TRUE(reader.ReadLine(piece));
  EXPECT_EQ(piece, u"three\n");
  EXPECT_FALSE(reader.ReadLine(piece));
  reader.Close();
  EXPECT_FALSE(reader.ReadLine(piece));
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
  TempDir dir;
  for (const auto& c : cases) {
    WriteBytes(dir.path() / "in.csv", c.bytes);
    EXPECT_EQ(ReadAllBytes(dir.u16("in.csv")), c.pieces) << c.name;
  }
}

TEST(ByteTextReader, CrLfAcrossReadBlocks) {
  TempDir dir;
  std::string bytes;
  std::vector<std::string> lines;
  while (bytes.size() < 65535 - 99) {
    lines.push_back(std::string(99, 'a') + "\n");
    bytes += std::string(99, 'a') + "\r\n";
  }
  const size_t fill = 65535 - bytes.size();  // the CR is the last byte of the first block
  lines.push_back(std::string(fill, 'b') + "\n");
  bytes += std::string(fill, 'b') + "\r\nend\n";
  lines.push_back("end\n");
  WriteBytes(dir.path() / "in.csv", bytes);
  EXPECT_EQ(ReadAllBytes(dir.u16("in.csv")), lines);
}

TEST(ByteTextReader, OpenFailures) {
  TempDir dir;
  ByteTextReader reader;
  int error = 0;
  EXPECT_FALSE(reader.Open(dir.u16("missing.csv"), error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(reader.Open(dir.prefix(), error));
  EXPECT_EQ(error, EISDIR);
  std::string piece;
  EXPECT_FALSE(reader.ReadLine(piece));
}

}  // namespace
}  // namespace kv
