// Arbitrary bytes through the text readers, against a plain model: decode
// the whole file at once, then turn each CR LF into LF. The pieces the
// reader hands out must join to exactly that text, each at most 4,095
// units, with a "\n" only at its end, and shorter than that only where a
// line ends or the file does. The 8-bit reader the start list uses gets
// the same bytes and the same check.
//
// The readers decode in blocks, so the first input byte may ask for the
// rest to begin just before a block seam: the file then starts with the
// rest's byte-order mark and filler lines up to that point.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scratch_file.h"
#include "text/text_file.h"
#include "text/utf.h"

namespace {

using kv::fuzz::Finding;

constexpr size_t kSeam = 64 * 1024;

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

std::u16string DecodeWhole(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return kv::Utf8ToUtf16(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) bytes.remove_prefix(2);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  if (bytes.size() % 2 != 0) text.push_back(u'\uFFFD');
  return text;
}

// The file: the input as it is, or its mark, filler lines and the rest of it
// so that the rest begins `before` bytes ahead of the first block seam.
std::string Build(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const uint8_t control = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((control & 0x80) == 0) return rest;
  std::string mark;
  for (const char* m : {"\xEF\xBB\xBF", "\xFF\xFE"}) {
    if (StartsWith(rest, m)) mark = m;
  }
  rest.erase(0, mark.size());
  const bool utf16 = mark != "\xEF\xBB\xBF";
  const size_t before = control & 0x7F;
  std::string file = mark;
  size_t target = kSeam - before;
  if (utf16 && (target - file.size()) % 2 != 0) --target;
  for (size_t column = 0; file.size() < target; ++column) {
    file.push_back(column % 80 == 79 ? '\n' : 'a');
    if (utf16) file.push_back('\0');
  }
  return file + rest;
}

template <typename Text>
void CheckPiece(const Text& piece, bool last) {
  if (piece.empty()) Finding("an empty piece");
  if (piece.size() > 4095) Finding("a piece longer than 4,095 units");
  const size_t lf = piece.find('\n');
  if (lf != Text::npos && lf + 1 != piece.size()) Finding("a line end inside a piece");
  if (lf == Text::npos && piece.size() != 4095 && !last) Finding("a short piece that ends no line");
}

void CheckUnicode(const std::u16string& path, const std::string& bytes) {
  kv::UnicodeTextReader reader;
  int error = 0;
  const bool opened = reader.Open(path, error);
  if (StartsWith(bytes, "\xFE\xFF")) {
    if (opened || error != EINVAL) Finding("a UTF-16BE file opened, or not with 22");
    return;
  }
  if (!opened) Finding("a readable file did not open");
  const std::u16string expected = JoinCrLf(DecodeWhole(bytes));
  std::u16string joined, piece, previous;
  bool any = false;
  while (reader.ReadLine(piece)) {
    if (any) CheckPiece(previous, false);
    joined += piece;
    previous = piece;
    any = true;
    if (joined.size() > expected.size()) Finding("the reader gives more text than the file holds");
  }
  if (any) CheckPiece(previous, true);
  if (reader.ReadError() != 0) Finding("a read error on a plain file");
  if (joined != expected) Finding("the Unicode reader's text differs from the whole file decoded");
}

void CheckBytes(const std::u16string& path, const std::string& bytes) {
  kv::ByteTextReader reader;
  int error = 0;
  if (!reader.Open(path, error)) Finding("a readable file did not open");
  const std::string expected = JoinCrLf(bytes);
  std::string joined, piece, previous;
  bool any = false;
  while (reader.ReadLine(piece)) {
    if (any) CheckPiece(previous, false);
    joined += piece;
    previous = piece;
    any = true;
    if (joined.size() > expected.size()) Finding("the reader gives more bytes than the file holds");
  }
  if (any) CheckPiece(previous, true);
  if (reader.ReadError() != 0) Finding("a read error on a plain file");
  if (joined != expected) Finding("the byte reader's text differs from the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = Build(data, size);
  const std::u16string path = kv::fuzz::ScratchFolder::Instance().Write(
      "text.csv", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  CheckUnicode(path, bytes);
  CheckBytes(path, bytes);
  return 0;
}
