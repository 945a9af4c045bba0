#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

namespace kv {
namespace {

inline bool IsSpace(char16_t c) { return IsWideSpace(c); }
inline bool IsSpace(char c) { return IsByteSpace(c); }

template <typename Char>
inline bool IsDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
int32_t ReadIntImpl(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
    negative = text[i] == Char('-');
    ++i;
  }
  // Past 2^31 the value only saturates, so stop growing it there.
  constexpr int64_t kCap = int64_t{1} << 31;
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (value < kCap) value = value * 10 + (text[i] - Char('0'));
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The decimal form of strtod: digits with at most one ".", at least one
// digit, then an exponent only when it has digits. C takes the longest
// prefix that fits, so "1e" reads as 1, "1." as 1, ".5" as 0.5 and "." as
// nothing. Hex, "inf" and "nan" are not part of this form.
template <typename Char>
double ReadDoubleImpl(std::basic_string_view<Char> text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == Char('+') || text[i] == Char('-'))) {
    negative = text[i] == Char('-');
    ++i;
  }
  const size_t start = i;
  size_t digits = 0;
  // Decimal position of the leading non-zero digit, to tell an overflow from
  // an underflow when the value is out of range.
  int64_t magnitude = 0;
  bool seenNonZero = false;
  while (i < n && IsDigit(text[i])) {
    seenNonZero |= text[i] != Char('0');
    if (seenNonZero) ++magnitude;
    ++i;
    ++digits;
  }
  if (i < n && text[i] == Char('.')) {
    ++i;
    while (i < n && IsDigit(text[i])) {
      if (!seenNonZero) {
        if (text[i] == Char('0')) {
          --magnitude;
        } else {
          seenNonZero = true;
        }
      }
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0.0;
  size_t end = i;
  if (i < n && (text[i] == Char('e') || text[i] == Char('E'))) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < n && (text[j] == Char('+') || text[j] == Char('-'))) {
      expNegative = text[j] == Char('-');
      ++j;
    }
    if (j < n && IsDigit(text[j])) {
      int64_t exponent = 0;
      for (; j < n && IsDigit(text[j]); ++j) {
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - Char('0'));
      }
      magnitude += expNegative ? -exponent : exponent;
      end = j;
    }
  }

  // from_chars reads the classic form whatever the process locale is.
  double value = 0.0;
  std::from_chars_result result;
  if constexpr (std::is_same_v<Char, char>) {
    result = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
  } else {
    std::string ascii(end - start, '\0');
    for (size_t k = start; k < end; ++k) ascii[k - start] = static_cast<char>(text[k]);
    result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::general);
  }
  if (result.ec == std::errc::result_out_of_range) {
    value = magnitude > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

bool IsWideSpace(char16_t c) {
  if (c <= 0xFF) return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0;
  switch (c) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsByteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int32_t ReadInt(std::u16string_view text) { return ReadIntImpl(text); }
int32_t ReadInt(std::string_view bytes) { return ReadIntImpl(bytes); }

double ReadDouble(std::u16string_view text) { return ReadDoubleImpl(text); }
double ReadDouble(std::string_view bytes) { return ReadDoubleImpl(bytes); }

std::u16string IntToText(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::u16string(buffer, result.ptr);
}

std::u16string_view TrimWide(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWideSpace(text[begin])) ++begin;
  while (end > begin && IsWideSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace kv
