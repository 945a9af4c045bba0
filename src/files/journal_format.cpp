/*
 * Turns log records and competition snapshots into bytes and back, working in memory with no state
 * kept between calls. Every log record, the header and stop mark included, is framed by
 * AppendJournalRecord; a snapshot goes from player list to body text to a sealed file. Reading
 * differs by kind: ParseJournalLog keeps the good front of a log and reports the rest as dropped,
 * while ParseJournalSnapshot accepts the whole or nothing. The generation is carried in both but
 * not compared here. Writer and reader mirror each other field by field, so they must change
 * together.
 */
#include "files/journal_format.h"

#include <limits>

#include "files/project_file.h"
#include "text/crc32.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace kv {
namespace {

constexpr std::string_view kLogMagic = "KVJL";
constexpr std::string_view kStopMagic = "KVJS";
constexpr std::u16string_view kSnapshotStartV1 = u"#kv-journal 1;";
constexpr std::u16string_view kSnapshotStart = u"#kv-journal 2;";
constexpr std::u16string_view kStateStart = u"#kv-state;";
constexpr std::u16string_view kSnapshotEnd = u"#kv-end;";

// Lowest byte first whatever the host's byte order: 0x0102 in 2 bytes gives 02 01.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Walks from the highest byte down, undoing PutLe. It checks no bounds: the caller makes sure that
// at + count lies within bytes.
uint64_t GetLe(std::string_view bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Each unit goes through PutLe first, so the sum does not depend on how the host stores char16_t.
uint32_t Utf16Crc(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t c : text) PutLe(bytes, c, 2);
  return Crc32(bytes);
}

// Plain decimal, an optional minus sign for signed targets, nothing else;
// false for anything out of range.
template <typename Int>
bool ReadExact(std::u16string_view text, Int& value) {
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) {
    if constexpr (!std::numeric_limits<Int>::is_signed) return false;
    text.remove_prefix(1);
  }
  // Nineteen digits reach at most 9,999,999,999,999,999,999, which is below 2^64, so magnitude
  // cannot wrap in the loop. Leading zeros count towards the limit.
  if (text.empty() || text.size() > 19) return false;
  uint64_t magnitude = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (negative) {
    // Compared with the positive maximum, so the negation cannot overflow; the price is that the
    // lowest value, -2147483648 for int32_t, is refused.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
    value = static_cast<Int>(-static_cast<int64_t>(magnitude));
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
    value = static_cast<Int>(magnitude);
  }
  return true;
}

// Splits text at semicolons into exactly N parts.
template <size_t N>
bool SplitExact(std::u16string_view text, std::u16string_view (&fields)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const size_t at = text.find(u';');
    // The semicolons must run out exactly at the last part. For N = 2, "12;AB" passes, "12" fails
    // at i = 0 and "1;2;3" fails at i = 1.
    if ((at == std::u16string_view::npos) != (i + 1 == N)) return false;
    // The parts are views into the caller's text, which must outlive them. At the last part, at is
    // npos and substr takes all that is left.
    fields[i] = text.substr(0, at);
    if (at != std::u16string_view::npos) text.remove_prefix(at + 1);
  }
  return true;
}

bool ParseExtras(std::u16string_view line, JournalExtras& extras) {
  if (!line.starts_with(kSnapshotStart) && !line.starts_with(kSnapshotStartV1)) return false;
  std::u16string_view f[7];
  // Both version markers have the same length, so one offset serves either.
  if (!SplitExact(line.substr(kSnapshotStart.size()), f)) return false;
  int32_t run2 = 0;
  if (!ReadExact(f[0], extras.generation) || !ReadExact(f[1], extras.raceItem) || !ReadExact(f[2], run2) ||
      !ReadExact(f[3], extras.current) || !ReadExact(f[4], extras.last) || !ReadExact(f[5], extras.onHill) ||
      !ReadExact(f[6], extras.timeMs) || (run2 != 0 && run2 != 1)) {
    return false;
  }
  // A failure above may leave extras half filled, so callers should pass a scratch object, as
  // ParseJournalSnapshot does.
  extras.run2 = run2 == 1;
  return true;
}

bool ParseState(std::u16string_view line, std::string& state) {
  if (!line.starts_with(kStateStart) || (line.size() - kStateStart.size()) % 2 != 0) return false;
  state.clear();
  for (size_t at = kStateStart.size(); at < line.size(); at += 2) {
    // The range test comes before the narrowing cast: U+0141 would otherwise become 0x41 and pass
    // as the digit "A".
    const int high = line[at] < 0x80 ? HexDigit(static_cast<char>(line[at])) : -1;
    const int low = line[at + 1] < 0x80 ? HexDigit(static_cast<char>(line[at + 1])) : -1;
    if (high < 0 || low < 0) return false;
    state.push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

}  // namespace

// The payload must not point into out, since the appends before it may reallocate that buffer.
bool AppendJournalRecord(std::string& out, uint8_t kind, int64_t timeMs, std::string_view payload) {
  if (payload.size() > kMaxJournalBody - kJournalBodyHead) return false;
  // out may already hold records, so the CRC has to start from this one, not from the beginning.
  const size_t start = out.size();
  PutLe(out, kJournalBodyHead + payload.size(), 4);
  out.push_back(static_cast<char>(kind));
  PutLe(out, static_cast<uint64_t>(timeMs), 8);
  out.append(payload);
  // Skips the 4 length bytes: the sum covers the body alone. An empty payload gives length 9 and
  // 17 bytes in all.
  PutLe(out, Crc32(std::string_view(out).substr(start + 4)), 4);
  return true;
}

// Expects an empty out if the result is to be a log's start: only then does the second record land
// at kJournalStopMarkOffset, 29. The payloads are 12 and 4 bytes, so neither append can be
// refused.
void AppendJournalLogHeader(std::string& out, uint64_t generation, int64_t timeMs) {
  std::string payload(kLogMagic);
  PutLe(payload, generation, 8);
  AppendJournalRecord(out, 0, timeMs, payload);
  AppendJournalRecord(out, 0, 0, kStopMagic);
}

// Always 21 bytes, as long as the mark from AppendJournalLogHeader, so writing it over that one
// shifts no record.
std::string JournalStopMark(int64_t stoppedAtMs) {
  std::string mark;
  AppendJournalRecord(mark, 0, stoppedAtMs, kStopMagic);
  return mark;
}

JournalLog ParseJournalLog(std::string_view bytes) {
  JournalLog log;
  size_t at = 0;
  // at only advances past bytes already checked to be there, so the subtraction cannot wrap.
  while (bytes.size() - at >= kJournalFrame + kJournalBodyHead) {
    const uint64_t length = GetLe(bytes, at, 4);
    // The stop mark, right after the header, is written over in place: a
    // mark torn then must not cost the records behind it.
    if (log.hasHeader && at == kJournalStopMarkOffset && length == kJournalBodyHead + kStopMagic.size() &&
        bytes.size() - at >= kJournalLogStartBytes - kJournalStopMarkOffset && bytes[at + 4] == 0 &&
        bytes.substr(at + 4 + kJournalBodyHead, kStopMagic.size()) == kStopMagic) {
      const std::string_view body = bytes.substr(at + 4, length);
      const auto time = static_cast<int64_t>(GetLe(body, 1, 8));
      // The two marks differ only in time and CRC, so a half-written one still shows its length
      // and magic. A wrong sum here costs the time, not the rest of the log.
      if (Crc32(body) == GetLe(bytes, at + 4 + length, 4)) {
        log.stoppedAtMs = time;
      } else {
        log.stoppedAtMs = -1;  // the last good time, known at the end
      }
      at += length + kJournalFrame;
      continue;
    }
    // Must precede the reads below, which trust length. It is 64 bits wide, so adding the frame
    // cannot overflow.
    if (length < kJournalBodyHead || length > kMaxJournalBody || length + kJournalFrame > bytes.size() - at) break;
    const std::string_view body = bytes.substr(at + 4, length);
    if (Crc32(body) != GetLe(bytes, at + 4 + length, 4)) break;
    // The payload is copied, so the records do not depend on bytes staying alive.
    JournalRecord record{static_cast<uint8_t>(body[0]), static_cast<int64_t>(GetLe(body, 1, 8)),
                         std::string(body.substr(kJournalBodyHead))};
    if (!log.hasHeader) {
      // A log without its header belongs to no snapshot.
      if (record.kind != 0 || record.payload.size() != kLogMagic.size() + 8 ||
          !record.payload.starts_with(kLogMagic)) {
        break;
      }
      log.hasHeader = true;
      log.generation = GetLe(record.payload, kLogMagic.size(), 8);
      log.headerTimeMs = record.timeMs;
    } else {
      log.records.push_back(std::move(record));
    }
    at += length + kJournalFrame;
  }
  if (log.stoppedAtMs < 0) log.stoppedAtMs = log.records.empty() ? log.headerTimeMs : log.records.back().timeMs;
  // at stands at the first record not accepted, so the two counts add up to the input size; with a
  // bad header goodBytes is 0.
  log.goodBytes = at;
  log.droppedBytes = bytes.size() - at;
  return log;
}

// JournalSnapshotFile counts competitors by these newlines, so each record must give exactly one.
std::u16string JournalSnapshotBody(const std::list<PlayerRecord>& players) {
  std::u16string body;
  for (const PlayerRecord& record : players) {
    body.append(ProjectLine(record));
    body.push_back(u'\n');
  }
  return body;
}

std::string JournalSnapshotFile(std::u16string_view body, const JournalExtras& extras) {
  std::u16string text(kSnapshotStart);
  FormatTo(text, u"%d;%d;%d;%d;%d;%d;%d\n",
           {static_cast<unsigned long long>(extras.generation), extras.raceItem, extras.run2 ? 1 : 0,
            extras.current, extras.last, extras.onHill, static_cast<long long>(extras.timeMs)});
  text.append(kStateStart);
  for (const char c : extras.callerState) {
    // Without the unsigned cast, a byte such as 0xAF could be negative and index before the table;
    // it is written as "AF".
    text.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    text.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  text.push_back(u'\n');
  text.append(body);
  size_t competitors = 0;
  for (const char16_t c : body) competitors += c == u'\n' ? 1 : 0;
  // Taken before the end marker is added and before the conversion to file bytes, because the
  // reader sums the decoded text up to that marker.
  const uint32_t crc = Utf16Crc(text);
  text.append(kSnapshotEnd);
  FormatTo(text, u"%d;", {competitors});
  // Leading zeros are kept, 0x1F becoming "0000001F", as the reader insists on 8 digits.
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kDigits[(crc >> shift) & 0xF]);
  text.push_back(u'\n');
  return Utf16FileBytes(text);
}

std::string JournalSnapshotBytes(const std::list<PlayerRecord>& players, const JournalExtras& extras) {
  return JournalSnapshotFile(JournalSnapshotBody(players), extras);
}

bool ParseJournalSnapshot(std::string_view bytes, std::list<PlayerRecord>& players, JournalExtras& extras) {
  std::u16string text;
  int error = 0;
  if (!DecodeUnicodeFile(bytes, text, error) || !text.ends_with(u'\n')) return false;
  const size_t endLine = text.rfind(u'\n', text.size() - 2) + 1;  // npos + 1 is 0
  // Keeps the newline that ends the last content line, since the writer's CRC included it.
  const std::u16string_view content = std::u16string_view(text).substr(0, endLine);
  std::u16string_view end = std::u16string_view(text).substr(endLine);
  end.remove_suffix(1);
  std::u16string_view seal[2];
  size_t count = 0;
  if (!end.starts_with(kSnapshotEnd) || !SplitExact(end.substr(kSnapshotEnd.size()), seal) ||
      !ReadExact(seal[0], count) || seal[1].size() != 8) {
    return false;
  }
  // Exactly 8 digits of 4 bits fill the 32 bits, so no shift pushes a digit out.
  uint32_t crc = 0;
  for (const char16_t c : seal[1]) {
    const int digit = c < 0x80 ? HexDigit(static_cast<char>(c)) : -1;
    if (digit < 0) return false;
    crc = crc << 4 | static_cast<uint32_t>(digit);
  }
  if (Utf16Crc(content) != crc) return false;

  TextLines<char16_t> lines(content);
  std::u16string_view line;
  JournalExtras readExtras;
  // Cuts the line's newline, which would otherwise stick to the last field and make ReadExact
  // refuse it.
  if (!lines.NextLine(line) || !ParseExtras(line.substr(0, line.size() - 1), readExtras)) return false;
  // In version 1 the next line is already a competitor, so none may be consumed here.
  if (line.starts_with(kSnapshotStart) &&
      (!lines.NextLine(line) || !ParseState(line.substr(0, line.size() - 1), readExtras.callerState))) {
    return false;
  }
  std::list<PlayerRecord> read;
  while (lines.NextLine(line)) {
    if (!ParseProjectLine(line, read.emplace_back())) return false;
  }
  if (read.size() != count) return false;
  // The caller's objects are touched only now, after every check; any earlier return leaves them
  // as they were.
  players = std::move(read);
  extras = std::move(readExtras);
  return true;
}

}  // namespace kv
