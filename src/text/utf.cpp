#include "text/utf.h"

#include <cstdint>
#include <cstring>

namespace kv {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The range the second byte of a sequence must lie in; it excludes overlong
// forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
struct LeadInfo {
  uint8_t length;  // 0 for a byte that never starts a sequence
  uint8_t secondLow;
  uint8_t secondHigh;
};

constexpr LeadInfo Lead(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

struct Decoded {
  char32_t codePoint;  // kReplacement when invalid
  size_t length;       // bytes consumed: the sequence or its maximal invalid subpart
  bool valid;
};

// Decodes one sequence at p (p < end, *p >= 0x80).
inline Decoded DecodeMultiByte(const uint8_t* p, const uint8_t* end) {
  const uint8_t lead = *p;
  const LeadInfo info = Lead(lead);
  if (info.length == 0) return {kReplacement, 1, false};
  if (p + 1 == end || p[1] < info.secondLow || p[1] > info.secondHigh) return {kReplacement, 1, false};
  char32_t cp = lead & (0xFF >> (info.length + 1));
  cp = (cp << 6) | (p[1] & 0x3F);
  for (size_t i = 2; i < info.length; ++i) {
    if (p + i == end || !IsContinuation(p[i])) return {kReplacement, i, false};
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return {cp, info.length, true};
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Length of the leading run of ASCII bytes, eight at a time.
inline size_t AsciiPrefix(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
  // Every byte yields at most one code unit (four bytes give two), so one
  // resize up front covers the worst case.
  const size_t start = out.size();
  out.resize(start + bytes.size());
  char16_t* dst = out.data() + start;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    const size_t ascii = AsciiPrefix(p, static_cast<size_t>(end - p));
    for (size_t i = 0; i < ascii; ++i) dst[i] = p[i];
    dst += ascii;
    p += ascii;
    if (p == end) break;
    const Decoded d = DecodeMultiByte(p, end);
    p += d.length;
    if (d.codePoint > 0xFFFF) {
      const char32_t v = d.codePoint - 0x10000;
      *dst++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      *dst++ = static_cast<char16_t>(d.codePoint);
    }
  }
  out.resize(static_cast<size_t>(dst - out.data()));
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  AppendUtf8AsUtf16(bytes, out);
  return out;
}

size_t IncompleteUtf8Tail(std::string_view bytes) {
  const size_t n = bytes.size();
  const size_t lookBack = n < 3 ? n : 3;
  for (size_t k = 1; k <= lookBack; ++k) {
    const auto b = static_cast<uint8_t>(bytes[n - k]);
    if (IsContinuation(b)) continue;
    const LeadInfo info = Lead(b);
    if (info.length <= k) return 0;  // ASCII, invalid, or already complete
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + (n - k);
    if (k >= 2 && (p[1] < info.secondLow || p[1] > info.secondHigh)) return 0;
    return k;
  }
  return 0;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* const end = p + bytes.size();
  while (p < end) {
    p += AsciiPrefix(p, static_cast<size_t>(end - p));
    if (p == end) break;
    const Decoded d = DecodeMultiByte(p, end);
    if (!d.valid) return false;
    p += d.length;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = text[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = kReplacement;
      }
    }
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
  // 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
  // control of the same value, as MultiByteToWideChar does.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

std::u16string AsciiToUtf16(std::string_view ascii) {
  std::u16string out(ascii.size(), u'\0');
  for (size_t i = 0; i < ascii.size(); ++i) out[i] = static_cast<uint8_t>(ascii[i]);
  return out;
}

}  // namespace kv
