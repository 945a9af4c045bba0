#pragma once
// Words for the journal's status line: what a system error means to the
// operator.
#include <string>

namespace kv {

// "no space left on the disk" for 28, "error 1234" for what has no words.
std::u16string ErrorWords(int error);

}  // namespace kv
