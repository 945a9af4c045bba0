/*
 * Turns Unix seconds into local date and time by way of FILETIME and a UTC SYSTEMTIME.
 */
#include <windows.h>

#include "platform/clock.h"

namespace kv {

bool ToLocalDateTime(int64_t unixSeconds, LocalDateTime& local) {
  // FILETIME counts 100 ns from 1601-01-01.
  constexpr int64_t kSecondsFrom1601 = 11644473600;
  // The lower bound keeps the sum below from going negative; the upper keeps ticks under 2^63,
  // past which FileTimeToSystemTime fails.
  if (unixSeconds < -kSecondsFrom1601 || unixSeconds > 900000000000) return false;
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds + kSecondsFrom1601) * 10000000u;
  FILETIME utcTime{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  if (!::FileTimeToSystemTime(&utcTime, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here)) {
    return false;
  }
  local = {here.wYear, here.wMonth, here.wDay, here.wHour, here.wMinute, here.wSecond};
  return true;
}

}  // namespace kv
