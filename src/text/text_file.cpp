#include "text/text_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/fs.h"
#include "text/utf.h"

namespace kv {
namespace {

constexpr size_t kBlock = 64 * 1024;

std::FILE* OpenFile(const std::u16string& path, const char* mode, int& error) {
  return OpenFileStream(path, mode, error);
}

// Linux opens a folder for reading; the failure would only show at the first
// read, which callers would take for an empty file.
bool RefuseFolder(std::FILE*& file, int& error) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    file = nullptr;
    error = EISDIR;
    return true;
  }
  return false;
}

// Appends up to one block to raw; a short read is the end or an error.
void ReadBlock(std::FILE* file, std::string& raw, bool& eof, int& readError) {
  const size_t old = raw.size();
  raw.resize(old + kBlock);
  const size_t got = std::fread(raw.data() + old, 1, kBlock, file);
  raw.resize(old + got);
  if (got < kBlock) {
    if (std::ferror(file)) readError = errno != 0 ? errno : EIO;
    eof = true;
  }
}

// Cuts the next piece from text at pos the way fgets/fgetws with a buffer of
// 4,096 units does: up to and including "\n", at most 4,095 units. CR LF is
// translated first, as the stream's text mode does. fill() appends more text
// (it may move the unread part to the front and reset pos) and returns false
// at the end.
template <typename Char, typename FillFn>
bool CutPiece(std::basic_string<Char>& text, size_t& pos, FillFn fill, std::basic_string<Char>& piece) {
  constexpr size_t kMax = 4095;
  piece.clear();
  while (piece.size() < kMax) {
    if (pos == text.size() && !fill()) break;
    const Char* p = text.data() + pos;
    const size_t n = std::min(text.size() - pos, kMax - piece.size());
    size_t i = 0;
    while (i < n && p[i] != Char('\n') && p[i] != Char('\r')) ++i;
    piece.append(p, i);
    pos += i;
    if (i == n) continue;
    if (p[i] == Char('\n')) {
      piece.push_back(Char('\n'));
      ++pos;
      return true;
    }
    // A CR: drop it when an LF follows, which may still be in the file.
    if (pos + 1 == text.size()) fill();
    if (pos + 1 < text.size() && text[pos + 1] == Char('\n')) {
      ++pos;
      continue;
    }
    piece.push_back(Char('\r'));
    ++pos;
  }
  return !piece.empty();
}

}  // namespace

// ---------------------------------------------------------------- writer

Utf16TextWriter::~Utf16TextWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Utf16TextWriter::Open(const std::u16string& path, int& error) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  file_ = OpenFile(path, "wb", error);
  if (file_ == nullptr) return false;
  // Our own buffer is the only one; stdio's would copy every byte again.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  error_ = 0;
  buffer_.assign("\xFF\xFE", 2);
  return true;
}

void Utf16TextWriter::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool Utf16TextWriter::Write(std::u16string_view text) {
  if (file_ == nullptr || error_ != 0) return false;
  const size_t old = buffer_.size();
  buffer_.resize(old + 4 * text.size());  // every unit is 2 bytes, "\n" is 4
  char* out = buffer_.data() + old;
  for (const char16_t c : text) {
    if (c == u'\n') {
      *out++ = '\r';
      *out++ = '\0';
    }
    *out++ = static_cast<char>(c & 0xFF);
    *out++ = static_cast<char>(c >> 8);
  }
  buffer_.resize(static_cast<size_t>(out - buffer_.data()));
  return buffer_.size() < kBlock || Flush();
}

bool Utf16TextWriter::Flush() {
  size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    errno = 0;
    done += std::fwrite(buffer_.data() + done, 1, buffer_.size() - done, file_);
    if (done < buffer_.size()) {
      if (errno == EINTR) {
        std::clearerr(file_);
        continue;
      }
      Fail(errno);
    }
  }
  buffer_.clear();
  return error_ == 0;
}

bool Utf16TextWriter::Close(int& error, bool syncToDisk) {
  if (file_ == nullptr) {
    error = EBADF;
    return false;
  }
  Flush();
  if (error_ == 0 && std::fflush(file_) != 0) Fail(errno);
  int syncError = 0;
  if (error_ == 0 && syncToDisk && !SyncFileStream(file_, syncError)) Fail(syncError);
  if (std::fclose(file_) != 0) Fail(errno);
  file_ = nullptr;
  if (error_ == 0) return true;
  error = error_;
  error_ = 0;
  return false;
}

// ---------------------------------------------------------------- Unicode reader

UnicodeTextReader::~UnicodeTextReader() { Close(); }

void UnicodeTextReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  utf8_ = false;
  eof_ = false;
  readError_ = 0;
  raw_.clear();
  text_.clear();
  textPos_ = 0;
}

bool UnicodeTextReader::Open(const std::u16string& path, int& error) {
  Close();
  file_ = OpenFile(path, "rb", error);
  if (file_ == nullptr || RefuseFolder(file_, error)) return false;
  // The mark decides the encoding, so the first bytes are read at once.
  ReadBlock(file_, raw_, eof_, readError_);
  const auto starts = [this](std::string_view mark) { return std::string_view(raw_).substr(0, mark.size()) == mark; };
  if (readError_ != 0 || starts("\xFE\xFF")) {
    error = readError_ != 0 ? readError_ : EINVAL;
    Close();
    return false;
  }
  if (starts("\xEF\xBB\xBF")) {
    utf8_ = true;
    raw_.erase(0, 3);
  } else if (starts("\xFF\xFE")) {
    raw_.erase(0, 2);
  }
  Decode();
  return true;
}

void UnicodeTextReader::Decode() {
  if (utf8_) {
    const size_t keep = eof_ ? 0 : IncompleteUtf8Tail(raw_);
    AppendUtf8AsUtf16(std::string_view(raw_).substr(0, raw_.size() - keep), text_);
    raw_.erase(0, raw_.size() - keep);
    return;
  }
  const size_t units = raw_.size() / 2;
  const size_t old = text_.size();
  text_.resize(old + units);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(text_.data() + old, raw_.data(), 2 * units);
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw_.data());
    for (size_t i = 0; i < units; ++i) {
      text_[old + i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
  }
  raw_.erase(0, 2 * units);
  if (eof_ && !raw_.empty()) {
    text_.push_back(u'\uFFFD');  // the odd last byte
    raw_.clear();
  }
}

bool UnicodeTextReader::Fill() {
  if (textPos_ > 0) {
    text_.erase(0, textPos_);
    textPos_ = 0;
  }
  const size_t before = text_.size();
  while (text_.size() == before && !eof_) {
    ReadBlock(file_, raw_, eof_, readError_);
    Decode();
  }
  return text_.size() > before;
}

bool UnicodeTextReader::ReadLine(std::u16string& piece) {
  if (file_ == nullptr) {
    piece.clear();
    return false;
  }
  return CutPiece(text_, textPos_, [this] { return Fill(); }, piece);
}

// ---------------------------------------------------------------- byte reader

ByteTextReader::~ByteTextReader() { Close(); }

void ByteTextReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  eof_ = false;
  readError_ = 0;
  text_.clear();
  textPos_ = 0;
}

bool ByteTextReader::Open(const std::u16string& path, int& error) {
  Close();
  file_ = OpenFile(path, "rb", error);
  return file_ != nullptr && !RefuseFolder(file_, error);
}

bool ByteTextReader::Fill() {
  if (textPos_ > 0) {
    text_.erase(0, textPos_);
    textPos_ = 0;
  }
  const size_t before = text_.size();
  while (text_.size() == before && !eof_) ReadBlock(file_, text_, eof_, readError_);
  return text_.size() > before;
}

bool ByteTextReader::ReadLine(std::string& piece) {
  if (file_ == nullptr) {
    piece.clear();
    return false;
  }
  return CutPiece(text_, textPos_, [this] { return Fill(); }, piece);
}

}  // namespace kv
