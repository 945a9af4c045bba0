/*
 * Turns the changes of a competition into byte payloads and replays such payloads into a second
 * competition beside the live one. The writers and PayloadReader must agree field by field,
 * because a payload does not name its fields: numbers are 32-bit little endian and texts follow
 * their length. RebuildCompetition starts from the snapshot's players, selection and parser state,
 * then applies the records in log order, so that a list position in a record meets the list as the
 * earlier records left it. File writes still owed at the end come back as the due flags in
 * carried.
 */
#include "ui/core/competition_journal.h"

#include <iterator>

#include "feed/scoring_stream_parser.h"
#include "files/project_file.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "text/format.h"
#include "text/text_file.h"

namespace kv {

namespace {

// Low byte first on every machine: 258 gives 02 01 00 00, and -1 gives four FF bytes. The shifts
// work on the unsigned copy, so a negative number brings no sign bits of its own into them.
void PutInt32(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// UTF-16 units as they are, behind their count: a copy of a record must
// give the file's bytes again, commas and line breaks included.
void PutText(std::string& out, std::u16string_view text) {
  // The count is in UTF-16 units, not bytes: a text of 3 units takes 4 + 6 = 10 bytes.
  PutInt32(out, static_cast<int32_t>(text.size()));
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

// The order of the fields is the format. PayloadReader::Record reads them in the same order, so a
// field added or moved here must change there too, and payloads already stored would then be
// misread.
void PutRecord(std::string& out, const PlayerRecord& r) {
  for (const int32_t number : {r.Bip, r.Woman, r.Race, r.Pos, r.Rank[0], r.Rank[1], r.Points[0], r.Points[1]}) {
    PutInt32(out, number);
  }
  for (const std::u16string* text : {&r.Region, &r.Flag, &r.Name, &r.TcpName}) PutText(out, *text);
  for (int run = 0; run < 2; ++run) {
    PutText(out, r.Speed[run]);
    PutText(out, r.Distance[run]);
    PutText(out, r.Wind[run]);
    for (const std::u16string& mark : r.Referee[run]) PutText(out, mark);
  }
}

void PutFileCopy(std::string& out, const PlayerFileCopy& copy) {
  // One byte holds the run; FileCopy refuses a value other than 0 or 1 when it reads this back.
  out.push_back(static_cast<char>(copy.run));
  PutRecord(out, copy.record);
}

// Reads what the Put functions wrote; false once the payload is too short.
class PayloadReader {
 public:
  // Keeps only a view, so the bytes must outlive the reader. Each successful read takes its bytes
  // off the front.
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  bool Int32(int32_t& value) {
    if (bytes_.size() < 4) return false;
    uint32_t bits = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise not stay in the range 0 to 255.
    for (int i = 0; i < 4; ++i) bits |= uint32_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
    value = static_cast<int32_t>(bits);
    bytes_.remove_prefix(4);
    return true;
  }
  bool Byte(uint8_t& value) {
    if (bytes_.empty()) return false;
    value = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return true;
  }
  bool Bytes(size_t count, std::string_view& value) {
    if (bytes_.size() < count) return false;
    value = bytes_.substr(0, count);
    bytes_.remove_prefix(count);
    return true;
  }
  bool Text(std::u16string& text) {
    int32_t count = 0;
    // Checked before the resize, so that a damaged count cannot ask for a huge allocation. Halving
    // the remaining bytes avoids doubling the count, which could overflow: with 7 bytes left, a
    // count of 3 passes and 4 fails.
    if (!Int32(count) || count < 0 || static_cast<size_t>(count) > bytes_.size() / 2) return false;
    text.resize(static_cast<size_t>(count));
    for (char16_t& unit : text) {
      unit = static_cast<char16_t>(static_cast<unsigned char>(bytes_[0]) | static_cast<unsigned char>(bytes_[1]) << 8);
      bytes_.remove_prefix(2);
    }
    return true;
  }
  // On false the record may be partly filled, so callers must drop it rather than use what was
  // read so far.
  bool Record(PlayerRecord& r) {
    for (int32_t* number : {&r.Bip, &r.Woman, &r.Race, &r.Pos, &r.Rank[0], &r.Rank[1], &r.Points[0], &r.Points[1]}) {
      if (!Int32(*number)) return false;
    }
    for (std::u16string* text : {&r.Region, &r.Flag, &r.Name, &r.TcpName}) {
      if (!Text(*text)) return false;
    }
    for (int run = 0; run < 2; ++run) {
      if (!Text(r.Speed[run]) || !Text(r.Distance[run]) || !Text(r.Wind[run])) return false;
      for (std::u16string& mark : r.Referee[run]) {
        if (!Text(mark)) return false;
      }
    }
    return true;
  }
  bool FileCopy(PlayerFileCopy& copy) {
    uint8_t run = 0;
    if (!Byte(run) || run > 1 || !Record(copy.record)) return false;
    copy.run = run;
    return true;
  }
  bool Empty() const { return bytes_.empty(); }
  std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// Positions count from 0. A position outside the list, including the -1 that ListPosition gives
// for an unknown record, yields null.
PlayerRecord* AtPosition(CompetitionState& state, int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= state.Players.size()) return nullptr;
  return &*std::next(state.Players.begin(), position);
}

// A distance, rank or points in either run is enough; a player with only a speed does not count.
bool HasResult(const PlayerRecord& record) {
  for (int run = 0; run < 2; ++run) {
    if (!record.Distance[run].empty() || record.Rank[run] != 0 || record.Points[run] != 0) return true;
  }
  return false;
}

// The layout of CallerStateBytes: a version byte, then parts, each a tag
// byte, an i32 LE length and that many bytes. A reader skips the tags it
// does not know, so a later version may add parts.
constexpr uint8_t kCallerStateVersion = 1;
// These numbers are stored in the bytes: a tag must keep its number, and a new part needs an
// unused one.
enum CallerPart : uint8_t { kParserPart = 1, kLastFilePart = 2, kCurrentFilePart = 3, kDuePart = 4 };
// Bits of the single byte in kDuePart; with both writes due it holds 1 | 2 = 3.
constexpr uint8_t kLastFileDue = 1;
constexpr uint8_t kCurrentFileDue = 2;

void PutPart(std::string& out, CallerPart tag, std::string_view bytes) {
  out.push_back(static_cast<char>(tag));
  PutInt32(out, static_cast<int32_t>(bytes.size()));
  out.append(bytes);
}

// Parts may be absent, which leaves their fields as the caller set them, and a repeated tag
// overwrites the earlier part. On false the state can be half filled; ParseCallerState clears it.
bool ReadCallerParts(std::string_view bytes, CallerState& state) {
  PayloadReader in(bytes);
  uint8_t version = 0;
  if (!in.Byte(version) || version != kCallerStateVersion) return false;
  while (!in.Empty()) {
    uint8_t tag = 0;
    int32_t length = 0;
    std::string_view part;
    if (!in.Byte(tag) || !in.Int32(length) || length < 0 || !in.Bytes(static_cast<size_t>(length), part)) {
      return false;
    }
    // A reader over this part alone cannot run into the next one, and the Empty checks below
    // refuse a part with bytes left over.
    PayloadReader partIn(part);
    uint8_t due = 0;
    switch (tag) {
      case kParserPart:
        state.parser.assign(part);
        break;
      case kLastFilePart:
        if (!partIn.FileCopy(state.lastFile.emplace()) || !partIn.Empty()) return false;
        break;
      case kCurrentFilePart:
        if (!partIn.FileCopy(state.currentFile.emplace()) || !partIn.Empty()) return false;
        break;
      case kDuePart:
        if (!partIn.Byte(due) || !partIn.Empty()) return false;
        state.lastFileDue = (due & kLastFileDue) != 0;
        state.currentFileDue = (due & kCurrentFileDue) != 0;
        break;
      default:
        break;
    }
  }
  return true;
}

// The rebuild hears of the end of a jump: its Last.csv write is due.
class RebuildEvents final : public FeedEvents {
 public:
  explicit RebuildEvents(CallerState& carried) : carried_(carried) {}
  void OnFeedChange(FeedChange) override {}
  void OnCueValue(CueValue, std::u16string_view) override {}
  // Only the flag is set, as no timer runs here; a later LastFile record in the log clears it
  // again.
  void OnJumpEnded() override { carried_.lastFileDue = true; }
  void OnBlockParsed() override {}

 private:
  CallerState& carried_;
};

}  // namespace

std::string CallerStateBytes(const CallerState& state) {
  std::string out(1, static_cast<char>(kCallerStateVersion));
  PutPart(out, kParserPart, state.parser);
  std::string part;
  if (state.lastFile) {
    PutFileCopy(part, *state.lastFile);
    PutPart(out, kLastFilePart, part);
  }
  if (state.currentFile) {
    // The buffer may still hold the last file's copy, which would otherwise end up in front of
    // this one.
    part.clear();
    PutFileCopy(part, *state.currentFile);
    PutPart(out, kCurrentFilePart, part);
  }
  const auto due = static_cast<char>((state.lastFileDue ? kLastFileDue : 0) | (state.currentFileDue ? kCurrentFileDue : 0));
  PutPart(out, kDuePart, std::string_view(&due, 1));
  return out;
}

bool ParseCallerState(std::string_view bytes, CallerState& state) {
  // Absent parts are not touched by the read, so without this reset they would keep values from an
  // earlier use of state.
  state = {};
  if (ReadCallerParts(bytes, state)) return true;
  state = {};
  return false;
}

std::string LastFilePayload(const PlayerFileCopy* written) {
  std::string out;
  if (written != nullptr) PutFileCopy(out, *written);
  return out;
}

std::string CurrentFilePayload(const PlayerFileCopy& written, bool caughtUp) {
  std::string out(1, caughtUp ? 1 : 0);
  PutFileCopy(out, written);
  return out;
}

// A head of six bytes, then the received bytes up to the end of the payload, with no count. The
// first byte tells a missing race from race 0, since both write 0 as the number.
void BlockPayload(const Selection& selection, const unsigned char* data, size_t count, std::string& out) {
  out.clear();
  out.push_back(selection.race ? 1 : 0);
  PutInt32(out, selection.race.value_or(0));
  out.push_back(static_cast<char>(selection.run));
  out.append(reinterpret_cast<const char*>(data), count);
}

std::string SelectionPayload(int32_t raceItem, bool run2) {
  std::string out;
  PutInt32(out, raceItem);
  out.push_back(run2 ? 1 : 0);
  return out;
}

std::string PlayerEditPayload(int32_t position, const PlayerRecord& record) {
  std::string out;
  PutInt32(out, position);
  // The project line as the project file holds it (it has no line break).
  AppendUtf16FileBytes(out, ProjectLine(record));
  return out;
}

std::string PositionPayload(int32_t position) {
  std::string out;
  PutInt32(out, position);
  return out;
}

// Compares addresses, not contents, so a copy of a listed record gives -1. The position holds only
// as long as the list keeps its order.
int32_t ListPosition(const CompetitionState& state, const PlayerRecord* record) {
  int32_t position = 0;
  for (const PlayerRecord& candidate : state.Players) {
    if (&candidate == record) return position;
    ++position;
  }
  return -1;
}

std::unique_ptr<RebuiltCompetition> RebuildCompetition(const JournalContents& contents,
                                                       const std::vector<RaceInfo>& races) {
  auto rebuilt = std::make_unique<RebuiltCompetition>();
  CompetitionState& state = rebuilt->state;
  state.Races = races;
  state.Players = contents.players;
  // The three pointers must lead into the copied list, so the players are assigned first.
  state.Current = AtPosition(state, contents.extras.current);
  state.Last = AtPosition(state, contents.extras.last);
  state.OnHill = AtPosition(state, contents.extras.onHill);
  rebuilt->raceItem = contents.extras.raceItem;
  rebuilt->run2 = contents.extras.run2;
  rebuilt->timeMs = contents.lastTimeMs;
  CallerState& carried = rebuilt->carried;
  // The result is not needed: unreadable bytes leave the defaults, and the replay goes on from
  // them.
  ParseCallerState(contents.extras.callerState, carried);
  // During the replay CurrentChanged stands for currentFileDue; it is copied back after the last
  // record.
  state.CurrentChanged = carried.currentFileDue;

  // The live parser's code, without the window: no cue, no box, no file.
  NullTraceSink trace;
  ScoringStreamParser parser(state, trace);
  // A snapshot taken inside a jump or a list goes on with its rest.
  parser.LoadState(carried.parser);
  RebuildEvents events(carried);
  parser.SetEvents(&events);
  for (const JournalRecord& record : contents.records) {
    PayloadReader in(record.payload);
    int32_t number = 0;
    uint8_t flag = 0;
    switch (static_cast<JournalKind>(record.kind)) {
      case JournalKind::Block: {
        Selection selection;
        uint8_t run = 0;
        // Leaves the switch, not the loop: a record too short to read is skipped and the next one
        // is still applied.
        if (!in.Byte(flag) || !in.Int32(number) || !in.Byte(run)) break;
        if (flag != 0) selection.race = number;
        selection.run = run != 0 ? 1 : 0;
        const std::string_view bytes = in.Rest();
        parser.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), selection);
        break;
      }
      case JournalKind::Selection:
        if (!in.Int32(number) || !in.Byte(flag)) break;
        rebuilt->raceItem = number;
        rebuilt->run2 = flag != 0;
        break;
      case JournalKind::PlayerEdit: {
        PlayerRecord* target = in.Int32(number) ? AtPosition(state, number) : nullptr;
        std::u16string line;
        int error = 0;
        if (target == nullptr || !DecodeUnicodeFile(in.Rest(), line, error)) break;
        PlayerRecord edited;
        // Parsed into a separate record first, so a line that cannot be read leaves the player as
        // he was. Assigning in place keeps Current, Last and OnHill pointing at him.
        if (ParseProjectLine(line, edited)) *target = std::move(edited);
        break;
      }
      case JournalKind::SelectAsCurrent:
        if (PlayerRecord* chosen = in.Int32(number) ? AtPosition(state, number) : nullptr) {
          state.Current = state.Last = state.OnHill = chosen;
          state.CurrentChanged = true;
        }
        break;
      case JournalKind::LastFile: {
        PlayerFileCopy written;
        // An empty payload is what LastFilePayload gives for null: nothing is due any more, but
        // the copy known from before stays.
        if (in.Empty()) {
          carried.lastFileDue = false;
        } else if (in.FileCopy(written)) {
          carried.lastFile = std::move(written);
          carried.lastFileDue = false;
        }
        break;
      }
      case JournalKind::CurrentFile: {
        PlayerFileCopy written;
        if (!in.Byte(flag) || !in.FileCopy(written)) break;
        carried.currentFile = std::move(written);
        // A cue's write leaves Current moving; the status loop's caught up.
        if (flag != 0) state.CurrentChanged = false;
        break;
      }
      case JournalKind::ConnectionStart:
      case JournalKind::ConnectionEnd:
        // A record cut by the end of a connection never joins the next one.
        parser.Reset();
        break;
      case JournalKind::Exit:
        break;
    }
  }
  // Only an Exit as the very last record counts; an empty log, or records after an Exit, give
  // false.
  rebuilt->endedCleanly =
      !contents.records.empty() && contents.records.back().kind == static_cast<uint8_t>(JournalKind::Exit);
  rebuilt->competitors = state.Players.size();
  for (const PlayerRecord& record : state.Players) rebuilt->withResults += HasResult(record) ? 1 : 0;
  carried.parser = parser.SaveState();
  // Must come before the flag is lowered below, or the owed Current.csv write would be lost.
  carried.currentFileDue = state.CurrentChanged;
  state.CurrentChanged = false;
  state.StandingsChanged = false;
  return rebuilt;
}

// A stoppedAtMs of 0 means the journal did not stop early, and the time shown is then that of the
// last record. Both times are divided by 1000 because LocalTimeOfDay is given seconds.
std::u16string RestoreQuestion(const RebuiltCompetition& rebuilt, int64_t stoppedAtMs) {
  const int competitors = static_cast<int>(rebuilt.competitors);
  const int results = static_cast<int>(rebuilt.withResults);
  if (stoppedAtMs != 0) {
    return Format(u"Kestrelview did not end normally. Restore the competition as it was at %s, when the journal "
                  u"stopped (results after that are missing; %d competitors, %d with results)?",
                  {LocalTimeOfDay(stoppedAtMs / 1000), competitors, results});
  }
  return Format(u"Kestrelview did not end normally. Restore the competition as it was at %s (%d competitors, %d "
                u"with results)?",
                {LocalTimeOfDay(rebuilt.timeMs / 1000), competitors, results});
}

}  // namespace kv
