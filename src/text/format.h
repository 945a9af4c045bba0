#pragma once
// A tiny printf for the fixed message and file-line formats of the tool:
// "%s" takes a UTF-16 text, "%d" an integer, "%%" is a percent sign.
// Anything else is copied as it stands.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kv {

class FormatArg {
 public:
  FormatArg(std::u16string_view s) : text_(s), isText_(true) {}
  FormatArg(const std::u16string& s) : text_(s), isText_(true) {}
  FormatArg(const char16_t* s) : text_(s), isText_(true) {}
  FormatArg(int v) : number_(v) {}
  FormatArg(long v) : number_(v) {}
  FormatArg(long long v) : number_(v) {}
  FormatArg(unsigned v) : number_(v) {}
  FormatArg(unsigned long v) : number_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : number_(static_cast<int64_t>(v)) {}

  bool IsText() const { return isText_; }
  std::u16string_view Text() const { return text_; }
  int64_t Number() const { return number_; }

 private:
  std::u16string_view text_;
  int64_t number_ = 0;
  bool isText_ = false;
};

// Appends the formatted text to out (no allocation when out has room).
void FormatTo(std::u16string& out, std::u16string_view format, std::initializer_list<FormatArg> args);
std::u16string Format(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace kv
