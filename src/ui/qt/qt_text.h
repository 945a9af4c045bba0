#pragma once
// The model keeps UTF-16 texts; Qt keeps UTF-16 texts. Both ways are copies
// of code units, nothing is re-encoded.
#include <QString>
#include <string>
#include <string_view>

namespace kv::qt {

inline QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

}  // namespace kv::qt
