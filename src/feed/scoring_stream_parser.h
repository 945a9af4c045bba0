#pragma once
// Frames the scoring stream ("$key:value;" records, UTF-8) and applies each
// record to the competition model.
#include <cstddef>
#include <string>
#include <string_view>

#include "feed/feed_events.h"
#include "feed/titler_trigger.h"
#include "model/competition_state.h"
#include "platform/trace.h"

namespace kv {

// Timer 203 hides the indicator and writes Last.csv this long after a jump.
inline constexpr int kLastFileDelayMilliseconds = 500;
// The "$" and up to 1,022 bytes of text; the closing zero takes the last byte.
inline constexpr int32_t kMaxRecordLength = static_cast<int32_t>(kRecordBufferSize) - 1;
// RecordLength of a record that outgrew the buffer: its bytes are skipped up
// to its ";" and the record is dropped whole.
inline constexpr int32_t kRecordOverflow = static_cast<int32_t>(kRecordBufferSize);

class ScoringStreamParser {
 public:
  ScoringStreamParser(CompetitionState& state, WindowServices& window, TitlerTrigger& trigger, TraceSink& trace);

  // Told of every change the records make; nullptr: no one is.
  void SetEvents(FeedEvents* events) { events_ = events; }

  // Called once per received block on the user-interface thread.
  void Feed(const unsigned char* data, size_t count);
  // Decodes and applies the record held in state.RecordBuffer.
  void HandleRecord();

  // value: the trimmed rest of text, a view into it.
  static bool MatchKey(std::u16string_view text, std::u16string_view key, std::u16string_view& value);
  static bool AssignIfNotEmpty(std::u16string& field, std::u16string_view value);

 private:
  void ParseBytes(const unsigned char* data, size_t count);
  void AppendToRecord(const unsigned char* bytes, size_t count);
  void CloseRecord();
  // MatchKey on the current record into value_, traced.
  bool Match(std::u16string_view key);
  void ApplyJumperRecord(PlayerRecord& jumper);
  void ApplyResultRecord(PlayerRecord& competitor);
  // prefix, the record text and CR LF as one line of the trace.
  void TraceRecord(std::u16string_view prefix);
  int FeedRunIndex() const;
  void Tell(FeedChange change) {
    if (events_ != nullptr) events_->OnFeedChange(change);
  }

  CompetitionState& state_;
  WindowServices& window_;
  TitlerTrigger& trigger_;
  TraceSink& trace_;
  FeedEvents* events_ = nullptr;
  std::u16string text_;       // reused per record
  std::u16string_view value_;  // of the last matched key, into text_
  std::u16string traceLine_;  // reused per trace line
};

}  // namespace kv
