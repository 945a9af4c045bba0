/*
 * Splits Unix seconds into local date and time through localtime_r.
 */
#include <time.h>

#include "platform/clock.h"

namespace kv {

bool ToLocalDateTime(int64_t unixSeconds, LocalDateTime& local) {
  const time_t seconds = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (::localtime_r(&seconds, &parts) == nullptr) return false;
  // tm holds 124 and 0 for January 2024.
  local = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}

}  // namespace kv
