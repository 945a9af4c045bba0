#pragma once
// The error texts every file operation reports, with the path and errno.
#include <string>
#include <string_view>

namespace kv {

std::u16string CantOpenMessage(std::u16string_view path, int error);
std::u16string CantReadMessage(std::u16string_view path, int error);
std::u16string CantCreateMessage(std::u16string_view path, int error);
std::u16string CantWriteMessage(std::u16string_view path, int error);

}  // namespace kv
