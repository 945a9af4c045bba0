#pragma once
// The C runtime's text streams as the tool's files need them, on any
// platform: "wt,ccs=UNICODE" writing, "rt,ccs=UNICODE" and "rt" reading.
// Paths are UTF-16 as everywhere in the model; errors are errno values
// (2 missing, 13 denied, 22 for a UTF-16BE file).
#include <cstdio>
#include <string>
#include <string_view>

namespace kv {

// Create or truncate; byte-order mark FF FE; each "\n" written as CR LF.
// Output is buffered and every write and the close are checked: Close
// reports the first failure. The destructor closes silently.
class Utf16TextWriter {
 public:
  Utf16TextWriter() = default;
  Utf16TextWriter(const Utf16TextWriter&) = delete;
  Utf16TextWriter& operator=(const Utf16TextWriter&) = delete;
  ~Utf16TextWriter();

  // False with errno in error when the file cannot be created.
  bool Open(const std::u16string& path, int& error);
  // Queues text; returns false once a write has failed.
  bool Write(std::u16string_view text);
  // Flushes (and with syncToDisk, fsyncs) and closes. False with errno in
  // error when any write, the sync or the close failed.
  bool Close(int& error, bool syncToDisk = false);
  bool IsOpen() const { return file_ != nullptr; }

 private:
  bool Flush();
  void Fail(int error);
  std::FILE* file_ = nullptr;
  std::string buffer_;
  int error_ = 0;
};

// "rt,ccs=UNICODE": FF FE or no mark means UTF-16LE, EF BB BF means UTF-8,
// FE FF fails to open with 22. CR LF reads as LF (a lone CR stays). Lines
// come in pieces of at most 4,095 UTF-16 code units including the "\n", as
// a 4,096-unit fgetws buffer gives them (so a surrogate pair may be split
// between two pieces, as there). Broken input decodes as U+FFFD: an odd
// last byte of a UTF-16 file, each maximal invalid part of a UTF-8 file.
// The file is read in large blocks. A NUL unit is returned as it stands.
class UnicodeTextReader {
 public:
  static constexpr size_t kMaxPiece = 4095;
  UnicodeTextReader() = default;
  UnicodeTextReader(const UnicodeTextReader&) = delete;
  UnicodeTextReader& operator=(const UnicodeTextReader&) = delete;
  ~UnicodeTextReader();

  // False with errno in error when the file cannot be opened, is a folder
  // (21), starts with FE FF (22) or its first bytes cannot be read.
  bool Open(const std::u16string& path, int& error);
  // False at the end of the file or on a read error, as fgetws.
  bool ReadLine(std::u16string& piece);
  // errno of a failed read, 0 when the reading ended at the end of the file.
  int ReadError() const { return readError_; }
  void Close();

 private:
  bool Fill();
  void Decode();
  std::FILE* file_ = nullptr;
  bool utf8_ = false;
  bool eof_ = false;
  int readError_ = 0;
  std::string raw_;       // bytes read but not decoded yet: an unfinished sequence
  std::u16string text_;   // decoded text from textPos_ on is not handed out yet
  size_t textPos_ = 0;
};

// "rt" on Windows: 8-bit text, CR LF reads as LF (a lone CR stays), pieces
// of at most 4,095 bytes including the "\n", as fgets with 4,096 bytes.
class ByteTextReader {
 public:
  static constexpr size_t kMaxPiece = 4095;
  ByteTextReader() = default;
  ByteTextReader(const ByteTextReader&) = delete;
  ByteTextReader& operator=(const ByteTextReader&) = delete;
  ~ByteTextReader();

  // False with errno in error when the file cannot be opened or is a
  // folder (21).
  bool Open(const std::u16string& path, int& error);
  // False at the end of the file or on a read error, as fgets.
  bool ReadLine(std::string& piece);
  // errno of a failed read, 0 when the reading ended at the end of the file.
  int ReadError() const { return readError_; }
  void Close();

 private:
  bool Fill();
  std::FILE* file_ = nullptr;
  bool eof_ = false;
  int readError_ = 0;
  std::string text_;  // from textPos_ on: read but not handed out yet
  size_t textPos_ = 0;
};

}  // namespace kv
