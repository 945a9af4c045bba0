#pragma once
// The keys of the scoring stream's "$key:value;" records, each spelled once.
// The parser matches them in UTF-16 text (kBibCurrent<char16_t>), the
// rehearsal tool writes them as UTF-8 bytes (kBibCurrent<char>); keys are
// ASCII, so both spell the same letters.
#include <array>
#include <cstddef>
#include <string_view>

namespace kv::stream {
namespace detail {

// An ASCII literal as a template argument.
template <size_t N>
struct Ascii {
  char text[N] = {};
  // Implicit, so that a literal can be the argument.
  constexpr Ascii(const char (&literal)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
};

// The literal's characters as Char, in storage of their own.
template <typename Char, Ascii ascii>
inline constexpr auto kChars = [] {
  std::array<Char, sizeof ascii.text> chars{};
  for (size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<Char>(ascii.text[i]);
  return chars;
}();

template <typename Char, Ascii ascii>
inline constexpr std::basic_string_view<Char> kKey{kChars<Char, ascii>.data(), sizeof ascii.text - 1};

}  // namespace detail

template <typename Char>
using Key = std::basic_string_view<Char>;

// The jumper on the hill: "BibCurrent" begins his block, the rest fill it.
template <typename Char>
inline constexpr Key<Char> kBibCurrent = detail::kKey<Char, "BibCurrent:">;
template <typename Char>
inline constexpr Key<Char> kNameCurrent = detail::kKey<Char, "NameCurrent:">;

// Per run: index 0 is run 1 ("R1..."), 1 is run 2.
template <typename Char>
inline constexpr Key<Char> kSpeedCurrent[2] = {detail::kKey<Char, "R1SpeedCurrent:">,
                                               detail::kKey<Char, "R2SpeedCurrent:">};
template <typename Char>
inline constexpr Key<Char> kDistanceCurrent[2] = {detail::kKey<Char, "R1DistanceCurrent:">,
                                                  detail::kKey<Char, "R2DistanceCurrent:">};
template <typename Char>
inline constexpr Key<Char> kWindPointCurrent[2] = {detail::kKey<Char, "R1WindPointCurrent:">,
                                                   detail::kKey<Char, "R2WindPointCurrent:">};
// The marks of judges A to E.
template <typename Char>
inline constexpr Key<Char> kJudgeCurrent[2][5] = {
    {detail::kKey<Char, "R1ACurrent:">, detail::kKey<Char, "R1BCurrent:">, detail::kKey<Char, "R1CCurrent:">,
     detail::kKey<Char, "R1DCurrent:">, detail::kKey<Char, "R1ECurrent:">},
    {detail::kKey<Char, "R2ACurrent:">, detail::kKey<Char, "R2BCurrent:">, detail::kKey<Char, "R2CCurrent:">,
     detail::kKey<Char, "R2DCurrent:">, detail::kKey<Char, "R2ECurrent:">},
};

// The result list: "ClearList" begins it, then each competitor's row in
// these records, "Rank" first.
template <typename Char>
inline constexpr Key<Char> kClearList = detail::kKey<Char, "ClearList">;
template <typename Char>
inline constexpr Key<Char> kRank = detail::kKey<Char, "Rank:">;
template <typename Char>
inline constexpr Key<Char> kName = detail::kKey<Char, "Name:">;
// The server's R2 and R3 columns are the distances of runs 1 and 2.
template <typename Char>
inline constexpr Key<Char> kResultDistance[2] = {detail::kKey<Char, "R2Distance:">,
                                                 detail::kKey<Char, "R3Distance:">};
template <typename Char>
inline constexpr Key<Char> kPoints = detail::kKey<Char, "Points:">;

}  // namespace kv::stream
