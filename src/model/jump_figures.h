#pragma once
// The figures of one jump that the scoring stream leaves to the reader:
// which two judges' marks do not count, the sum of the three that do, and
// the wind compensation as a signed figure. Tenths throughout.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/player_record.h"

namespace kv {

// A figure of the stream ("18.5", "-3.0") in tenths, rounded to the nearest;
// none for a text without a digit (not given yet).
std::optional<int32_t> TextToTenths(std::u16string_view text);

// The marks that do not count: exactly one highest and one lowest, even
// when marks tie. Of equal highest marks the first is struck, of equal
// lowest the last, so that five equal marks strike the first and the last.
struct StruckMarks {
  int highest = 0;
  int lowest = 4;
};
StruckMarks StrikeMarks(const std::array<int32_t, 5>& marks);

struct JudgesFigures {
  std::array<int32_t, 5> marks{};
  StruckMarks struck;
  int32_t counting = 0;  // the sum of the three that count
};
// The five marks of run (0 or 1); none until all five are given.
std::optional<JudgesFigures> JudgesOf(const PlayerRecord& record, int run);

// "+4.2", "-3.0", "0.0".
std::u16string SignedPointsText(int32_t tenths);

}  // namespace kv
