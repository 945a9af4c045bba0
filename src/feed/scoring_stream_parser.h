#pragma once
// Frames the scoring stream ("$key:value;" records, UTF-8) and applies each
// record to the competition model.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feed/feed_events.h"
#include "model/competition_state.h"
#include "platform/trace.h"

namespace kv {

inline constexpr size_t kRecordBufferSize = 1024;
// The "$" and up to 1,022 bytes of text; the closing zero takes the last byte.
inline constexpr int32_t kMaxRecordLength = static_cast<int32_t>(kRecordBufferSize) - 1;
// RecordLength of a record that outgrew the buffer: its bytes are skipped up
// to its ";" and the record is dropped whole.
inline constexpr int32_t kRecordOverflow = static_cast<int32_t>(kRecordBufferSize);

// Where the stream stands between two records.
enum FeedSection : int32_t { kNoSection = 0, kJumperSection = 1, kResultsSection = 2 };

class ScoringStreamParser {
 public:
  ScoringStreamParser(CompetitionState& state, TraceSink& trace);

  // Told of every change the records make; nullptr: no one is.
  void SetEvents(FeedEvents* events) { events_ = events; }

  // A new connection: a record half received on the old one and the
  // section it was in are forgotten.
  void Reset();

  // Everything the parser carries from one block to the next (the section,
  // its run, a pending rank, the bytes of an unclosed record), as bytes of
  // a layout of their own. Between blocks only.
  std::string SaveState() const;
  // Takes up where SaveState left off. Bytes that are not a whole state of
  // a known layout leave the parser as Reset does, and false.
  bool LoadState(std::string_view bytes);
  // Called once per received block on the user-interface thread, with the
  // race and run selected when the block arrived.
  void Feed(const unsigned char* data, size_t count, const Selection& selection);

  FeedSection Section() const { return section_; }
  // The run the section began in: 0 or 1.
  int Run() const { return run_; }
  // The rank of the result row whose name has not come yet.
  int32_t PendingRank() const { return pendingRank_; }
  // Bytes of the record begun and not yet closed; kRecordOverflow while
  // one too long is skipped.
  int32_t RecordLength() const { return recordLength_; }

  // value: the trimmed rest of text, a view into it.
  static bool MatchKey(std::u16string_view text, std::u16string_view key, std::u16string_view& value);
  static bool AssignIfNotEmpty(std::u16string& field, std::u16string_view value);

 private:
  void ParseBytes(const unsigned char* data, size_t count);
  void AppendToRecord(const unsigned char* bytes, size_t count);
  void CloseRecord();
  // Decodes and applies the record held in the buffer.
  void HandleRecord();
  // MatchKey on the current record into value_, traced.
  bool Match(std::u16string_view key);
  void ApplyJumperRecord(PlayerRecord& jumper);
  void ApplyResultRecord(PlayerRecord& competitor);
  // prefix, the record text and CR LF as one line of the trace.
  void TraceRecord(std::u16string_view prefix);
  void Tell(FeedChange change) {
    if (events_ != nullptr) events_->OnFeedChange(change);
  }
  void TellCue(CueValue cue, std::u16string_view value) {
    if (events_ != nullptr) events_->OnCueValue(cue, value);
  }

  CompetitionState& state_;
  TraceSink& trace_;
  FeedEvents* events_ = nullptr;
  Selection selection_;  // of the block being parsed

  std::array<unsigned char, kRecordBufferSize> record_{};
  int32_t recordLength_ = 0;
  FeedSection section_ = kNoSection;
  int run_ = 0;
  int32_t pendingRank_ = 0;

  std::u16string text_;       // reused per record
  std::u16string_view value_;  // of the last matched key, into text_
  std::u16string traceLine_;  // reused per trace line
};

}  // namespace kv
