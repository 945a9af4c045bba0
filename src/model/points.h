#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// text x 10 + 0.499, truncated toward zero; saturates to int32; NaN gives 0.
int32_t TextToPoints(std::u16string_view text);
// "%d.%d" of v / 10 and v % 10; a negative value writes its sign once (-15 gives -1.5).
std::u16string PointsToText(int32_t tenths);
void AppendPointsText(std::u16string& out, int32_t tenths);

}  // namespace kv
