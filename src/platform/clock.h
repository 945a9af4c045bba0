#pragma once
// The wall clock and the local time of day, as the journal stamps its
// records and names the files it sets aside.
#include <cstdint>
#include <string>

namespace kv {

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t WallClockMilliseconds();

struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// unixSeconds in the local time zone (localtime_r; Windows: the system's
// time zone rules). False when the system cannot convert it.
bool ToLocalDateTime(int64_t unixSeconds, LocalDateTime& local);

// "14:03:22"; empty when the time cannot be converted.
std::u16string LocalTimeOfDay(int64_t unixSeconds);
// "20261216-140322", for file names; empty when it cannot be converted.
std::u16string LocalTimeStamp(int64_t unixSeconds);

}  // namespace kv
