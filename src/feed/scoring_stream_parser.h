#pragma once
// Frames the scoring stream ("$key:value;" records, UTF-8) and applies each
// record to the competition model.
#include <cstddef>
#include <string>
#include <string_view>

#include "feed/titler_trigger.h"
#include "model/competition_state.h"
#include "platform/trace.h"

namespace kv {

class ScoringStreamParser {
 public:
  ScoringStreamParser(CompetitionState& state, WindowServices& window, TitlerTrigger& trigger, TraceSink& trace);

  // Called once per received block on the user-interface thread.
  void Feed(const unsigned char* data, size_t count);
  // Decodes and applies the record held in state.RecordBuffer.
  void HandleRecord();

  static bool MatchKey(std::u16string_view text, std::u16string_view key, std::u16string& value);
  static bool AssignIfNotEmpty(std::u16string& field, const std::u16string& value);

 private:
  CompetitionState& state_;
  WindowServices& window_;
  TitlerTrigger& trigger_;
  TraceSink& trace_;
  std::u16string text_;   // reused per record
  std::u16string value_;  // reused per record
};

}  // namespace kv
