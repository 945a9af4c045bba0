#include "model/jump_figures.h"

#include <cmath>

#include "model/points.h"
#include "text/numbers.h"

namespace kv {

std::optional<int32_t> TextToTenths(std::u16string_view text) {
  bool digit = false;
  for (char16_t c : text) digit = digit || (c >= u'0' && c <= u'9');
  if (!digit) return std::nullopt;
  const double tenths = std::round(ReadDouble(text) * 10.0);
  // A figure no jump can have is not a figure.
  if (!(std::fabs(tenths) < 1e9)) return std::nullopt;
  return static_cast<int32_t>(tenths);
}

StruckMarks StrikeMarks(const std::array<int32_t, 5>& marks) {
  StruckMarks struck;
  for (int i = 1; i < 5; ++i) {
    if (marks[i] > marks[struck.highest]) struck.highest = i;
  }
  for (int i = 3; i >= 0; --i) {
    if (marks[i] < marks[struck.lowest]) struck.lowest = i;
  }
  // Only when all five are equal could both fall on one mark; the first
  // highest and the last lowest are then two different marks.
  return struck;
}

std::optional<JudgesFigures> JudgesOf(const PlayerRecord& record, int run) {
  JudgesFigures figures;
  for (int i = 0; i < 5; ++i) {
    const std::optional<int32_t> mark = TextToTenths(record.Referee[run][i]);
    if (!mark) return std::nullopt;
    figures.marks[static_cast<size_t>(i)] = *mark;
  }
  figures.struck = StrikeMarks(figures.marks);
  for (int i = 0; i < 5; ++i) {
    if (i != figures.struck.highest && i != figures.struck.lowest) figures.counting += figures.marks[static_cast<size_t>(i)];
  }
  return figures;
}

std::u16string SignedPointsText(int32_t tenths) {
  std::u16string text;
  if (tenths > 0) text.push_back(u'+');
  AppendPointsText(text, tenths);
  return text;
}

}  // namespace kv
