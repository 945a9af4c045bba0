/*
 * Converts points between text and whole tenths, the form in which records hold them.
 */
#include "model/points.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "text/numbers.h"

namespace kv {

int32_t TextToPoints(std::u16string_view text) {
  // For a positive figure the cast then rounds to the nearest tenth: 18.46 gives 185.099, so 185.
  const double scaled = ReadDouble(text) * 10.0 + 0.499;
  // NaN fails both range checks below and would reach the cast, which is undefined for it.
  if (std::isnan(scaled)) return 0;
  // Out-of-range values saturate instead of being undefined.
  if (scaled >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (scaled <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

void AppendPointsText(std::u16string& out, int32_t tenths) {
  // Widened so that the magnitude of INT32_MIN fits.
  int64_t magnitude = tenths;
  if (magnitude < 0) {
    out.push_back(u'-');
    magnitude = -magnitude;
  }
  // Filled from the back; the longest magnitude, 214748364.8, takes 11 places.
  char16_t digits[12];
  char16_t* end = digits + sizeof digits / sizeof digits[0];
  char16_t* p = end;
  *--p = static_cast<char16_t>(u'0' + magnitude % 10);
  *--p = u'.';
  int64_t whole = magnitude / 10;
  // Runs at least once, so 5 tenths become "0.5".
  do {
    *--p = static_cast<char16_t>(u'0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  out.append(p, static_cast<size_t>(end - p));
}

std::u16string PointsToText(int32_t tenths) {
  std::u16string text;
  AppendPointsText(text, tenths);
  return text;
}

}  // namespace kv
