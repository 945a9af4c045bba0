#pragma once
// The operator's settings, kept from one start to the next by each front
// end in its own store (a settings file, the registry) under the same
// names, with the same defaults and the same checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/hill.h"

namespace kv {

struct Settings {
  std::u16string ProjectPath;
  std::u16string PlayersCsvPath;
  // The files for the titling program go to this path's folder.
  std::u16string ResultPath;
  uint32_t ServerIp = 0x7F000001;
  int32_t ServerPort = 25000;
  // The live-data server: 0 = off; 127.0.0.1 only unless others are allowed.
  int32_t LiveDataPort = 0;
  bool LiveDataAllowOthers = false;
  // After a dropped link, connect again by itself instead of stopping.
  bool Reconnect = false;
  // The hill of each race the operator gave ("Hill..."), by RaceIndex.
  RaceHills Hills;
};

// The hills as one text, "race:K" or "race:K:points per metre" separated
// by ";" ("1:125;2:98:2.2"), and back; an entry that is not one (a K-point
// outside 20 to 300, a figure outside 0.1 to 9.9) is left out.
std::u16string HillsToText(const RaceHills& hills);
RaceHills HillsFromText(std::u16string_view text);

// Texts and whole numbers by name, as a front end stores them.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // None when the value is absent or of another kind.
  virtual std::optional<std::u16string> ReadText(std::u16string_view name) const = 0;
  virtual std::optional<int64_t> ReadNumber(std::u16string_view name) const = 0;
  virtual void WriteText(std::u16string_view name, std::u16string_view value) const = 0;
  // value fits 32 bits, signed or not: a store of unsigned words keeps its
  // low 32 bits.
  virtual void WriteNumber(std::u16string_view name, int64_t value) const = 0;
};

// A value that is absent, of another kind or out of its range keeps what
// settings holds.
void LoadSettings(const SettingsStore& store, Settings& settings);
// All of them every time, changed or not.
void SaveSettings(const Settings& settings, const SettingsStore& store);

}  // namespace kv
