#include "text/text_file.h"

#include <cerrno>

#include "text/utf.h"

namespace kv {
namespace {

template <typename Char>
void TranslateCrLfIn(std::basic_string<Char>& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in) {
    if (text[in] == Char('\r') && in + 1 < text.size() && text[in + 1] == Char('\n')) continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

}  // namespace

void AppendUtf16FileBytes(std::string& out, std::u16string_view text) {
  const size_t old = out.size();
  out.resize(old + 4 * text.size());  // every unit is 2 bytes, "\n" is 4
  char* p = out.data() + old;
  for (const char16_t c : text) {
    if (c == u'\n') {
      *p++ = '\r';
      *p++ = '\0';
    }
    *p++ = static_cast<char>(c & 0xFF);
    *p++ = static_cast<char>(c >> 8);
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

std::string Utf16FileBytes(std::u16string_view text) {
  std::string out("\xFF\xFE", 2);
  AppendUtf16FileBytes(out, text);
  return out;
}

void AppendLineSafeText(std::u16string& out, std::u16string_view text) {
  const size_t old = out.size();
  out.append(text);
  for (size_t i = old; i < out.size(); ++i) {
    if (out[i] == u'\r' || out[i] == u'\n') out[i] = u' ';
  }
}

bool DecodeUnicodeFile(std::string_view bytes, std::u16string& text, int& error) {
  const auto starts = [bytes](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  text.clear();
  if (starts("\xFE\xFF")) {
    error = EINVAL;
    return false;
  }
  if (starts("\xEF\xBB\xBF")) {
    AppendUtf8AsUtf16(bytes.substr(3), text);
  } else {
    if (starts("\xFF\xFE")) bytes.remove_prefix(2);
    text.resize(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    if (bytes.size() % 2 != 0) text.push_back(u'\uFFFD');  // the odd last byte
  }
  TranslateCrLf(text);
  return true;
}

void TranslateCrLf(std::string& text) { TranslateCrLfIn(text); }
void TranslateCrLf(std::u16string& text) { TranslateCrLfIn(text); }

}  // namespace kv
