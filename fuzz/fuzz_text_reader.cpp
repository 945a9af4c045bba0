// Arbitrary bytes as a text file, read the way race.csv, the project and
// the start list are read, against plain models:
// - the whole file comes back byte for byte, and a size limit one byte
//   short of it refuses the file with 27;
// - a Unicode file decodes as a simple one-code-point-at-a-time decoder
//   decodes it (mark, UTF-8 with one U+FFFD per maximal invalid part, or
//   UTF-16LE with U+FFFD for an odd last byte), then each CR LF becomes LF;
// - the 8-bit text gets the same CR LF translation;
// - lines and pieces join to exactly that text; a piece is at most 4,095
//   units, holds a "\n" only at its end, and is shorter only where its line
//   or the text ends; a line runs to its "\n" or the end.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "scratch_file.h"
#include "text/text_file.h"

namespace {

using kv::fuzz::Finding;

bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

template <typename Text>
Text JoinCrLf(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

void Append(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// The Unicode table of well-formed UTF-8: a lead byte fixes the length and
// the range of the second byte; the rest are 80..BF. A sequence broken off
// is one U+FFFD, and decoding goes on at the byte that broke it.
std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    if (b >= 0xE0 && b <= 0xEF) length = 3;
    if (b >= 0xF0 && b <= 0xF4) length = 4;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
    if (length == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    char32_t cp = b & (0x7F >> length);
    size_t j = 1;
    for (; j < length && i + j < bytes.size(); ++j) {
      const auto c = static_cast<uint8_t>(bytes[i + j]);
      if (c < (j == 1 ? low : 0x80) || c > (j == 1 ? high : 0xBF)) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (j < length) {
      out.push_back(u'\uFFFD');
    } else {
      Append(out, cp);
    }
    i += j;
  }
  return out;
}

std::u16string DecodeWhole(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return DecodeUtf8(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) bytes.remove_prefix(2);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  if (bytes.size() % 2 != 0) text.push_back(u'\uFFFD');
  return text;
}

template <typename Char>
void CheckLines(const std::basic_string<Char>& text) {
  using View = std::basic_string_view<Char>;
  constexpr size_t kMax = kv::TextLines<Char>::kMaxPiece;
  std::basic_string<Char> joined;
  kv::TextLines<Char> pieces(text);
  View piece;
  while (pieces.NextPiece(piece)) {
    if (piece.empty() || piece.size() > kMax) Finding("a piece is empty or longer than 4,095 units");
    const size_t lf = piece.find(Char('\n'));
    if (lf != View::npos && lf + 1 != piece.size()) Finding("a line end inside a piece");
    joined += piece;
    if (lf == View::npos && piece.size() != kMax && joined.size() != text.size())
      Finding("a short piece that ends no line");
  }
  if (joined != text) Finding("the pieces do not join to the text");

  joined.clear();
  kv::TextLines<Char> lines(text);
  View line;
  while (lines.NextLine(line)) {
    const size_t lf = line.find(Char('\n'));
    if (line.empty() || (lf != View::npos && lf + 1 != line.size())) Finding("a line is empty or runs past its end");
    joined += line;
    if (lf == View::npos && joined.size() != text.size()) Finding("a line without its end before the text ends");
  }
  if (joined != text) Finding("the lines do not join to the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = kv::fuzz::ScratchFolder::Instance().Write("text.csv", data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string bytes;
  int error = 0;
  if (kv::ReadWholeFile(path, size, bytes, error) != kv::ReadStatus::Ok) Finding("a plain file did not read");
  if (bytes != input) Finding("the bytes read differ from the file");
  if (size > 0) {
    std::string shortened;
    if (kv::ReadWholeFile(path, size - 1, shortened, error) != kv::ReadStatus::ReadFailed || error != EFBIG)
      Finding("a file over the limit was not refused with 27");
  }

  std::u16string text;
  error = 0;
  const bool decoded = kv::DecodeUnicodeFile(bytes, text, error);
  if (StartsWith(bytes, "\xFE\xFF")) {
    if (decoded || error != EINVAL) Finding("a UTF-16BE file decoded, or was refused without 22");
  } else {
    if (!decoded) Finding("a Unicode file was refused");
    if (text != JoinCrLf(DecodeWhole(bytes))) Finding("the decoded text differs from the plain decoder's");
    CheckLines(text);
  }

  std::string eightBit = bytes;
  kv::TranslateCrLf(eightBit);
  if (eightBit != JoinCrLf(bytes)) Finding("8-bit text: CR LF not read as LF alone");
  CheckLines(eightBit);
  return 0;
}
