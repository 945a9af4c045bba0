#pragma once
// Number reading with the C runtime's rules, independent of the process
// locale (Qt sets LC_ALL from the environment, which would change strtod).
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// iswspace in the C locale: blank, \t \n \v \f \r, plus the Unicode spaces
// Windows' iswspace also accepts (U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsWideSpace(char16_t c);
bool IsByteSpace(char c);  // isspace in the C locale

// atoi/atol: leading white space, optional sign, decimal digits up to the
// first other character; no digits gives 0; saturates to the int32 range.
int32_t ReadInt(std::u16string_view text);
int32_t ReadInt(std::string_view bytes);

// atof/wcstod in the classic locale: leading white space, optional sign,
// digits with one ".", optional exponent; no number gives 0.0. As in C the
// longest prefix that is a number counts: "1e" and "1." read as 1, ".5" as
// 0.5, "." as 0. Only the decimal form: "inf", "nan" and hex read as 0.
// Overflow gives +-HUGE_VAL and underflow 0, as strtod does.
double ReadDouble(std::u16string_view text);
double ReadDouble(std::string_view bytes);

// "%d"
std::u16string IntToText(int64_t value);

// Trims IsWideSpace characters at both ends.
std::u16string_view TrimWide(std::u16string_view text);

}  // namespace kv
