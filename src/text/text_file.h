#pragma once
// The tool's text file formats, on memory (the platform layer moves the
// bytes): UTF-16LE with mark and CR LF for every file written; the reading
// of Unicode text files by their mark and of 8-bit text files; and lines
// cut the way a 4,096-unit line buffer cuts them.
#include <string>
#include <string_view>

namespace kv {

// Appends text as file bytes: UTF-16LE, each "\n" as CR LF.
void AppendUtf16FileBytes(std::string& out, std::u16string_view text);
// A whole file: the mark FF FE, then text as above.
std::string Utf16FileBytes(std::u16string_view text);

// Appends text as a field of one line: a CR or LF inside it becomes a space,
// so no value can end its line or start another in a file. Commas stay.
void AppendLineSafeText(std::u16string& out, std::u16string_view text);

// Decodes a Unicode text file by its mark: FF FE or none is UTF-16LE,
// EF BB BF is UTF-8; the mark is not part of the text. FE FF (UTF-16BE) is
// refused: false with 22. Broken input decodes as U+FFFD: an odd last byte
// of a UTF-16 file, each maximal invalid part of UTF-8. CR LF becomes LF as
// in text mode (a lone CR stays). A NUL unit stays as it is.
bool DecodeUnicodeFile(std::string_view bytes, std::u16string& text, int& error);

// Text mode's CR LF to LF, in place; a lone CR stays.
void TranslateCrLf(std::string& text);
void TranslateCrLf(std::u16string& text);

// Lines of a text whose CR LF pairs are already LF.
template <typename Char>
class TextLines {
 public:
  // What one read of a 4,096-unit buffer takes, the "\n" included.
  static constexpr size_t kMaxPiece = 4095;
  using View = std::basic_string_view<Char>;

  explicit TextLines(View text) : text_(text) {}

  // The next piece: up to and including "\n", at most kMaxPiece units, so
  // a longer line comes in several pieces (a surrogate pair may be split
  // between two, as fgetws splits it). False at the end.
  bool NextPiece(View& piece) {
    if (pos_ >= text_.size()) return false;
    const size_t limit = text_.size() - pos_ < kMaxPiece ? text_.size() - pos_ : kMaxPiece;
    const size_t lf = text_.substr(pos_, limit).find(Char('\n'));
    const size_t length = lf == View::npos ? limit : lf + 1;
    piece = text_.substr(pos_, length);
    pos_ += length;
    return true;
  }

  // The next whole line with its "\n" (none on a last line without one),
  // whatever its length. False at the end.
  bool NextLine(View& line) {
    if (pos_ >= text_.size()) return false;
    const size_t lf = text_.find(Char('\n'), pos_);
    const size_t end = lf == View::npos ? text_.size() : lf + 1;
    line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

 private:
  View text_;
  size_t pos_ = 0;
};

}  // namespace kv
