/*
 * Reads the wall clock and builds fixed-width local time texts by splitting a Unix time into
 * calendar fields and padding each with zeros.
 */
#include "platform/clock.h"

#include <chrono>

namespace kv {
namespace {

// Fills from the right, so 7 in two digits gives "07" and surplus high digits are dropped. value
// must not be negative, and digits may not exceed the buffer's 8.
void AppendDigits(std::u16string& out, int value, int digits) {
  char16_t text[8] = {};
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  }
  out.append(text, static_cast<size_t>(digits));
}

}  // namespace

int64_t WallClockMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::u16string LocalTimeOfDay(int64_t unixSeconds) {
  LocalDateTime t;
  if (!ToLocalDateTime(unixSeconds, t)) return {};
  std::u16string out;
  AppendDigits(out, t.hour, 2);
  out.push_back(u':');
  AppendDigits(out, t.minute, 2);
  out.push_back(u':');
  AppendDigits(out, t.second, 2);
  return out;
}

std::u16string LocalTimeStamp(int64_t unixSeconds) {
  LocalDateTime t;
  // The year gets exactly four digits; 12026 would otherwise come out as 2026.
  if (!ToLocalDateTime(unixSeconds, t) || t.year < 0 || t.year > 9999) return {};
  std::u16string out;
  AppendDigits(out, t.year, 4);
  AppendDigits(out, t.month, 2);
  AppendDigits(out, t.day, 2);
  out.push_back(u'-');
  AppendDigits(out, t.hour, 2);
  AppendDigits(out, t.minute, 2);
  AppendDigits(out, t.second, 2);
  return out;
}

}  // namespace kv
