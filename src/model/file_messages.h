#pragma once
// The error texts every file operation reports, with the path and errno.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Far above any competition's start list, project or race list: a larger
// file was picked by mistake and is refused before it is read (error 27).
inline constexpr size_t kMaxInputFileBytes = size_t{16} << 20;

std::u16string CantOpenMessage(std::u16string_view path, int error);
std::u16string CantReadMessage(std::u16string_view path, int error);
std::u16string CantCreateMessage(std::u16string_view path, int error);
std::u16string CantWriteMessage(std::u16string_view path, int error);
// A file of no bytes at all.
std::u16string EmptyFileMessage(std::u16string_view path);
// Asked before a file without competitors empties the list.
std::u16string EmptyListQuestionText(std::u16string_view path);
// A file with content that held not one competitor; the list was kept.
std::u16string NoCompetitorsMessage(std::u16string_view path);

}  // namespace kv
