/*
 * Cuts the received bytes into "$...;" records, decodes each to UTF-16 and writes its value into
 * the shared competition state. Feed hands a block to ParseBytes, which gathers bytes in the
 * record buffer; CloseRecord passes a finished record to HandleRecord, and the current section
 * decides which keys count there. Section, run, pending rank and a half-received record outlive
 * the block, so blocks must arrive in stream order. Listeners are told after the model has been
 * changed.
 */
#include "feed/scoring_stream_parser.h"

#include <cstring>

#include "feed/stream_keys.h"
#include "model/points.h"
#include "text/numbers.h"
#include "text/utf.h"

namespace kv {
namespace {

enum class JumperField { TcpName, Speed, Distance, Wind, Referee };

// One row of the key table. run and judge are zero-based indexes into the record's arrays; judge
// has a meaning only for Referee rows and is 0 in the others.
struct JumperKey {
  std::u16string_view key;
  JumperField field;
  int run;
  int judge;
};

// The records of the jumper on the hill, in the order they are tested.
constexpr JumperKey kJumperKeys[] = {
    {stream::kNameCurrent<char16_t>, JumperField::TcpName, 0, 0},
    {stream::kSpeedCurrent<char16_t>[0], JumperField::Speed, 0, 0},
    {stream::kSpeedCurrent<char16_t>[1], JumperField::Speed, 1, 0},
    {stream::kDistanceCurrent<char16_t>[0], JumperField::Distance, 0, 0},
    {stream::kDistanceCurrent<char16_t>[1], JumperField::Distance, 1, 0},
    {stream::kWindPointCurrent<char16_t>[0], JumperField::Wind, 0, 0},
    {stream::kWindPointCurrent<char16_t>[1], JumperField::Wind, 1, 0},
    {stream::kJudgeCurrent<char16_t>[0][0], JumperField::Referee, 0, 0},
    {stream::kJudgeCurrent<char16_t>[0][1], JumperField::Referee, 0, 1},
    {stream::kJudgeCurrent<char16_t>[0][2], JumperField::Referee, 0, 2},
    {stream::kJudgeCurrent<char16_t>[0][3], JumperField::Referee, 0, 3},
    {stream::kJudgeCurrent<char16_t>[0][4], JumperField::Referee, 0, 4},
    {stream::kJudgeCurrent<char16_t>[1][0], JumperField::Referee, 1, 0},
    {stream::kJudgeCurrent<char16_t>[1][1], JumperField::Referee, 1, 1},
    {stream::kJudgeCurrent<char16_t>[1][2], JumperField::Referee, 1, 2},
    {stream::kJudgeCurrent<char16_t>[1][3], JumperField::Referee, 1, 3},
    {stream::kJudgeCurrent<char16_t>[1][4], JumperField::Referee, 1, 4},
};

// The layout of SaveState: version, section, run, pending rank (i32 LE),
// record length (i32 LE), then the record's bytes when it has any.
constexpr unsigned char kStateVersion = 1;
// 11 bytes: version at offset 0, section at 1, run at 2, pending rank at 3, record length at 7.
// LoadState reads at these same offsets.
constexpr size_t kStateHead = 1 + 1 + 1 + 4 + 4;

// Writes the lowest byte first whatever the machine's byte order: 1024 (0x400) becomes 00 04 00
// 00.
void PutStateInt32(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Needs at least four bytes. The cast to unsigned char keeps a byte of 0x80 or more from being
// sign-extended over the higher bits.
int32_t GetStateInt32(std::string_view bytes) {
  uint32_t bits = 0;
  for (size_t i = 0; i < 4; ++i) bits |= uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace

ScoringStreamParser::ScoringStreamParser(CompetitionState& state, TraceSink& trace) : state_(state), trace_(trace) {
  text_.reserve(kRecordBufferSize);
}

// Only the parser's own position is cleared; the model and the listener stay as they are. The
// buffer needs no wiping, since length 0 already means that no record is open.
void ScoringStreamParser::Reset() {
  recordLength_ = 0;
  section_ = kNoSection;
  run_ = 0;
  pendingRank_ = 0;
}

// An open record of 5 bytes gives 16 bytes in all. With no record, or one in overflow, only the
// head is written, and the length field tells the two apart.
std::string ScoringStreamParser::SaveState() const {
  std::string out;
  const bool hasBytes = recordLength_ >= 1 && recordLength_ <= kMaxRecordLength;
  out.reserve(kStateHead + (hasBytes ? static_cast<size_t>(recordLength_) : 0));
  out.push_back(static_cast<char>(kStateVersion));
  out.push_back(static_cast<char>(section_));
  out.push_back(static_cast<char>(run_));
  PutStateInt32(out, pendingRank_);
  PutStateInt32(out, recordLength_);
  if (hasBytes) out.append(reinterpret_cast<const char*>(record_.data()), static_cast<size_t>(recordLength_));
  return out;
}

// Resets first and assigns the members only after the last check, so a refusal at any point leaves
// the reset state.
bool ScoringStreamParser::LoadState(std::string_view bytes) {
  Reset();
  if (bytes.size() < kStateHead || static_cast<unsigned char>(bytes[0]) != kStateVersion) return false;
  const auto section = static_cast<unsigned char>(bytes[1]);
  const auto run = static_cast<unsigned char>(bytes[2]);
  const int32_t pendingRank = GetStateInt32(bytes.substr(3));
  const int32_t length = GetStateInt32(bytes.substr(7));
  const std::string_view record = bytes.substr(kStateHead);
  // run_ later indexes per-run arrays, so a value above 1 must not get in.
  if (section > kResultsSection || run > 1) return false;
  const bool hasBytes = length >= 1 && length <= kMaxRecordLength;
  if (!hasBytes && length != 0 && length != kRecordOverflow) return false;
  // The size must fit exactly: missing and surplus bytes are both refused.
  if (record.size() != (hasBytes ? static_cast<size_t>(length) : 0)) return false;
  // A record always begins with its "$".
  if (hasBytes && record[0] != '$') return false;
  section_ = static_cast<FeedSection>(section);
  run_ = run;
  pendingRank_ = pendingRank;
  recordLength_ = length;
  std::memcpy(record_.data(), record.data(), record.size());
  return true;
}

// The selection is copied once, so all records of a block see the same race and run. OnBlockParsed
// follows even when the block ends inside a record.
void ScoringStreamParser::Feed(const unsigned char* data, size_t count, const Selection& selection) {
  selection_ = selection;
  ParseBytes(data, count);
  if (events_ != nullptr) events_->OnBlockParsed();
}

// Given "x$Rank:3;$Na", it skips "x", closes "$Rank:3" at length 7 and leaves "$Na" open with
// length 3 for the next block to continue.
void ScoringStreamParser::ParseBytes(const unsigned char* data, size_t count) {
  const unsigned char* p = data;
  const unsigned char* const end = data + count;
  while (p < end) {
    if (recordLength_ == 0) {
      p = static_cast<const unsigned char*>(std::memchr(p, '$', static_cast<size_t>(end - p)));
      if (p == nullptr) return;
      record_[0] = '$';
      recordLength_ = 1;
      ++p;
      continue;
    }
    // Inside a record every byte up to ";" belongs to it, a "$" included.
    const auto* close = static_cast<const unsigned char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
    const unsigned char* stop = close != nullptr ? close : end;
    AppendToRecord(p, static_cast<size_t>(stop - p));
    if (close == nullptr) return;
    CloseRecord();
    p = close + 1;
  }
}

// With 1,000 bytes held, 23 more fit and 24 overflow. The overflow length is itself above the
// maximum, so later pieces of the same record fail the test too. Testing length first keeps the
// subtraction from going negative before its cast.
void ScoringStreamParser::AppendToRecord(const unsigned char* bytes, size_t count) {
  const int32_t length = recordLength_;
  // A record that outgrows the buffer is dropped whole (it stays in
  // overflow until its ";"); half a value must not reach the model.
  if (length < 1 || length > kMaxRecordLength || count > static_cast<size_t>(kMaxRecordLength - length)) {
    recordLength_ = kRecordOverflow;
    return;
  }
  std::memcpy(record_.data() + length, bytes, count);
  recordLength_ = length + static_cast<int32_t>(count);
}

void ScoringStreamParser::CloseRecord() {
  const int32_t length = recordLength_;
  if (length >= 1 && length <= kMaxRecordLength) {
    // The index is at most 1,023, the buffer's last byte. The zero also cuts off what a longer
    // earlier record left behind.
    record_[static_cast<size_t>(length)] = 0;
    HandleRecord();
  }
  // Done for a dropped record as well, so that the search for the next "$" resumes.
  recordLength_ = 0;
}

// The key's colon is part of the comparison, so "Name:" does not match a "NameCurrent:" record.
// value is left untouched when nothing matches.
bool ScoringStreamParser::MatchKey(std::u16string_view text, std::u16string_view key, std::u16string_view& value) {
  if (!text.starts_with(key)) return false;
  value = TrimWide(text.substr(key.size()));
  return true;
}

// An empty value keeps what the field held; the false result also lets the caller skip the cue.
bool ScoringStreamParser::AssignIfNotEmpty(std::u16string& field, std::u16string_view value) {
  if (value.empty()) return false;
  field.assign(value);
  return true;
}

// The key must not be empty. After a match value_ points into text_, so it is good only until the
// next record is decoded.
bool ScoringStreamParser::Match(std::u16string_view key) {
  // Most keys tried on a record differ from it in the first letter.
  if (text_.empty() || text_.front() != key.front()) return false;
  if (!MatchKey(text_, key, value_)) return false;
  if (trace_.Enabled()) TraceRecord(u"HILL_CMD:");
  return true;
}

void ScoringStreamParser::TraceRecord(std::u16string_view prefix) {
  traceLine_.assign(prefix);
  traceLine_.append(text_);
  traceLine_.append(u"\r\n");
  trace_.Write(traceLine_);
}

void ScoringStreamParser::HandleRecord() {
  // The text runs from behind the "$" to the first zero byte.
  const auto* begin = reinterpret_cast<const char*>(record_.data()) + 1;
  const auto* zero = static_cast<const char*>(std::memchr(begin, 0, kRecordBufferSize - 1));
  const size_t size = zero != nullptr ? static_cast<size_t>(zero - begin) : kRecordBufferSize - 1;
  text_.clear();
  AppendUtf8AsUtf16(std::string_view(begin, size), text_);
  if (trace_.Enabled()) TraceRecord({});

  // This key and the bib key are tested in every section because they are the ones that switch it.
  if (Match(stream::kClearList<char16_t>)) {
    // Worked out before section_ and Current are overwritten below. A second "ClearList" in a row
    // finds the results section and ends no jump.
    const bool jumpEnded = section_ == kJumperSection && state_.Current != nullptr;
    if (jumpEnded) state_.Last = state_.Current;
    section_ = kResultsSection;
    // Any selected run other than 1 counts as 0. The run is fixed here for the whole section, even
    // if the selection changes in a later block.
    run_ = selection_.run == 1 ? 1 : 0;
    state_.Current = nullptr;
    state_.OnHill = nullptr;
    pendingRank_ = 0;
    state_.CurrentChanged = true;
    if (jumpEnded && events_ != nullptr) events_->OnJumpEnded();
    Tell(FeedChange::EndOfJump);
    return;
  }
  if (Match(stream::kBibCurrent<char16_t>)) {
    section_ = kJumperSection;
    run_ = selection_.run == 1 ? 1 : 0;
    state_.Current = FindByBip(state_, selection_.race, ReadInt(value_));
    state_.OnHill = state_.Current;
    state_.CurrentChanged = true;
    Tell(FeedChange::Jumper);
    return;
  }
  if (section_ == kJumperSection) {
    // Without a competitor for the bib, the block's records are ignored until a new section record
    // arrives.
    if (state_.Current == nullptr) return;
    ApplyJumperRecord(*state_.Current);
    state_.CurrentChanged = true;
    Tell(FeedChange::Jumper);
  } else if (section_ == kResultsSection) {
    if (Match(stream::kRank<char16_t>)) {
      // The row's competitor is not known yet, so the rank waits here for the "Name:" record.
      pendingRank_ = ReadInt(value_);
      state_.StandingsChanged = true;
      Tell(FeedChange::ResultRow);
      return;
    }
    if (Match(stream::kName<char16_t>)) {
      state_.Current = FindByTcpName(state_, selection_.race, value_);
      if (state_.Current == nullptr) return;
      state_.Current->Rank[run_] = pendingRank_;
      pendingRank_ = 0;
    }
    // A name record passes through here too: it matches no result key, but its new rank is still
    // announced below.
    if (state_.Current == nullptr) return;
    ApplyResultRecord(*state_.Current);
    state_.CurrentChanged = true;
    Tell(FeedChange::ResultRow);
  }
}

// Stops at the first key that matches; a record with none changes no field.
void ScoringStreamParser::ApplyJumperRecord(PlayerRecord& jumper) {
  for (const JumperKey& k : kJumperKeys) {
    if (!Match(k.key)) continue;
    // Both runs' keys fill their own fields; only the run of the block cues.
    const bool cueRun = k.run == run_;
    switch (k.field) {
      case JumperField::TcpName:
        // Unlike the other fields, the name is also overwritten by an empty value.
        jumper.TcpName.assign(value_);
        break;
      case JumperField::Speed:
        // The value is stored before the cue is told. In a block of run 0, "R2SpeedCurrent:" fills
        // Speed[1] and cues nothing.
        if (AssignIfNotEmpty(jumper.Speed[k.run], value_) && cueRun) TellCue(CueValue::Speed, value_);
        break;
      case JumperField::Distance:
        if (AssignIfNotEmpty(jumper.Distance[k.run], value_) && cueRun) TellCue(CueValue::Distance, value_);
        break;
      case JumperField::Wind:
        AssignIfNotEmpty(jumper.Wind[k.run], value_);
        break;
      case JumperField::Referee:
        AssignIfNotEmpty(jumper.Referee[k.run][k.judge], value_);
        break;
    }
    return;
  }
}

// Distances go to the run their column names, whatever the section's run is; points carry no run
// in their key and go to run_.
void ScoringStreamParser::ApplyResultRecord(PlayerRecord& competitor) {
  // The server's R2/R3 columns are the distances of runs 1 and 2.
  if (Match(stream::kResultDistance<char16_t>[0])) {
    AssignIfNotEmpty(competitor.Distance[0], value_);
  } else if (Match(stream::kResultDistance<char16_t>[1])) {
    AssignIfNotEmpty(competitor.Distance[1], value_);
  } else if (Match(stream::kPoints<char16_t>)) {
    competitor.Points[run_] = TextToPoints(value_);
  }
}

}  // namespace kv
