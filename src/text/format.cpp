/*
 * Expands a format in one left-to-right pass, placeholders using up the arguments in order;
 * surplus arguments are ignored.
 */
#include "text/format.h"

#include "text/numbers.h"

namespace kv {

void FormatTo(std::u16string& out, std::u16string_view format, std::initializer_list<FormatArg> args) {
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c != u'%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    const char16_t spec = format[i + 1];
    if (spec == u'%') {
      out.push_back(u'%');
      ++i;
    } else if ((spec == u's' || spec == u'd') && next != args.end()) {
      // The argument's own type decides the output, not the letter: "%s" given 7 writes 7.
      if (next->IsText()) {
        out.append(next->Text());
      } else {
        out.append(IntToText(next->Number()));
      }
      ++next;
      ++i;
    } else {
      // Copies only the "%"; the next pass copies what follows, so "%d" with no argument left
      // stays "%d".
      out.push_back(c);
    }
  }
}

std::u16string Format(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  out.reserve(format.size() + 32);
  FormatTo(out, format, args);
  return out;
}

}  // namespace kv
