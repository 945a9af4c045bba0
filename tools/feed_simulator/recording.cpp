// Writing and reading the recordings of record and replay.
#include "recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/hex.h"

namespace kv::sim {
namespace {

// Turns blocks of received bytes into lines of printable text and back again. RecordingHeader and
// RecordingLine only build strings; ReadRecording loads the whole file, checks its beginning, then
// splits each further line at its first two blanks, passing the numbers to ParseWhole and the rest
// to Unescape. Escape never lets a raw line end through, so a line feed in the file can only end a
// line. The byte count is taken before escaping and compared after unescaping, which exposes a
// line that was altered.
constexpr std::string_view kRecordingMagic = "KESTRELVIEW-FEED-RECORDING 1";

std::string Escape(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned cast a byte such as 0xE9 could be negative where char is signed, and c
    // >> 4 would index outside kHex.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c == ' ' && i + 1 < bytes.size()) {
      out += ' ';  // a blank at the end would not survive an editor
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Undoes Escape. Characters without a backslash are taken as they are; on false, out holds what
// was decoded up to the bad escape.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // i stands on the x here, so both digits must lie inside text: "\x4" is refused.
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

std::string RecordingHeader(std::string_view about) {
  std::string line(kRecordingMagic);
  line += ' ';
  line += about;
  line += '\n';
  return line;
}

std::string RecordingLine(int64_t atMilliseconds, std::string_view bytes) {
  return std::to_string(atMilliseconds) + " " + std::to_string(bytes.size()) + " " + Escape(bytes) + "\n";
}

// The limit of 15 digits keeps value far below the int64_t maximum, so the sum cannot overflow.
// Signs and blanks are refused, leading zeros accepted.
bool ParseWhole(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Blocks are appended to chunks, which is not cleared first; on a broken line the blocks before it
// stay there.
bool ReadRecording(const std::string& path, std::vector<Chunk>& chunks, std::string& error, std::string& warning) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open the recording " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string content;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) {
    error = "cannot read the recording " + path;
    return false;
  }
  if (content.compare(0, kRecordingMagic.size(), kRecordingMagic) != 0) {
    error = "the file " + path + " is not a feed recording: its first line must begin with \"" +
            std::string(kRecordingMagic) + "\"";
    return false;
  }
  std::string_view rest = content;
  int lineNumber = 0;
  int64_t previous = 0;
  std::string bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      warning = "the recording " + path + " ends in the middle of a block (line " + std::to_string(lineNumber + 1) +
                "); the " + std::to_string(chunks.size()) + " whole blocks before it are replayed";
      return true;
    }
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on Windows
    if (lineNumber == 1) continue;  // the header
    if (line.empty()) continue;
    const size_t space1 = line.find(' ');
    // With no first blank, space1 + 1 would wrap to 0 and search from the start again, so npos is
    // passed on instead.
    const size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    int64_t at = 0;
    int64_t count = 0;
    // In "250 4 AB\r\n" the blanks are at 3 and 5, giving time 250, count 4 and four unescaped
    // bytes. Equal times are accepted.
    if (space2 == std::string_view::npos || !ParseWhole(line.substr(0, space1), at) ||
        !ParseWhole(line.substr(space1 + 1, space2 - space1 - 1), count) ||
        !Unescape(line.substr(space2 + 1), bytes) || static_cast<int64_t>(bytes.size()) != count || count == 0 ||
        at < previous) {
      error = "the recording " + path + " is broken at line " + std::to_string(lineNumber) +
              ": expected \"<milliseconds> <byte count> <escaped bytes>\" with times that never go back";
      return false;
    }
    previous = at;
    chunks.push_back({at, bytes});
  }
  return true;
}

}  // namespace kv::sim
