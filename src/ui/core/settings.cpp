/*
 * Moves the settings to and from a store by walking two tables, one of texts and one of numbers,
 * so a plain setting is added with one table row and is then both loaded and saved. The hills go
 * separately, packed into a single text. Loading checks each number against its row's range before
 * setting it; saving writes without a check.
 */
#include "ui/core/settings.h"

#include <algorithm>
#include <limits>

#include "model/jump_figures.h"
#include "model/points.h"
#include "text/numbers.h"

namespace kv {
namespace {

// Ties a store name to the member it fills; renaming one orphans the values already stored under
// it.
struct TextSetting {
  std::u16string_view name;
  std::u16string Settings::*field;
};

constexpr TextSetting kTextSettings[] = {
    {u"Project_Path", &Settings::ProjectPath},
    {u"PlayersCSV_Path", &Settings::PlayersCsvPath},
    {u"ResultCSV_Path", &Settings::ResultPath},
};

// Used together, these bounds admit a 32-bit word read either way: -1 and 4294967295 both pass,
// and Signed makes both -1.
constexpr int64_t kAnyInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kAnyUint32 = std::numeric_limits<uint32_t>::max();

struct NumberSetting {
  std::u16string_view name;
  // The values a store may hold; others keep the setting.
  int64_t lowest;
  int64_t highest;
  // 64 bits hold the signed and the unsigned settings alike. The setters narrow without checking,
  // so they rely on the range test in LoadSettings.
  int64_t (*get)(const Settings&);
  void (*set)(Settings&, int64_t);
};

// A 32-bit store word as a signed setting: the port has always kept the
// bits it was given (the connection uses the low 16).
int32_t Signed(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

constexpr NumberSetting kNumberSettings[] = {
    {u"IP", 0, kAnyUint32, [](const Settings& s) -> int64_t { return s.ServerIp; },
     [](Settings& s, int64_t v) { s.ServerIp = static_cast<uint32_t>(v); }},
    {u"Port", kAnyInt32, kAnyUint32, [](const Settings& s) -> int64_t { return s.ServerPort; },
     [](Settings& s, int64_t v) { s.ServerPort = Signed(v); }},
    // A hand-edited port no server could listen on leaves the live data off.
    {u"LiveData_Port", 0, 65535, [](const Settings& s) -> int64_t { return s.LiveDataPort; },
     [](Settings& s, int64_t v) { s.LiveDataPort = static_cast<int32_t>(v); }},
    {u"LiveData_AllowOthers", kAnyInt32, kAnyUint32,
     [](const Settings& s) -> int64_t { return s.LiveDataAllowOthers ? 1 : 0; },
     [](Settings& s, int64_t v) { s.LiveDataAllowOthers = v != 0; }},
    {u"Reconnect", kAnyInt32, kAnyUint32, [](const Settings& s) -> int64_t { return s.Reconnect ? 1 : 0; },
     [](Settings& s, int64_t v) { s.Reconnect = v != 0; }},
};

constexpr std::u16string_view kHillsName = u"Hills";

}  // namespace

std::u16string HillsToText(const RaceHills& hills) {
  std::u16string text;
  for (const auto& [race, hill] : hills) {
    // Skips what HillsFromText would refuse, including a hill with K-point 0.
    if (hill.KPoint < kLowestKPoint || hill.KPoint > kHighestKPoint) continue;
    // Tests the text and not the position, so a skipped first hill leaves no leading separator.
    if (!text.empty()) text += u';';
    text += IntToText(race) + u":" + IntToText(hill.KPoint);
    if (hill.MetrePointsTenths > 0) text += u":" + PointsToText(hill.MetrePointsTenths);
  }
  return text;
}

RaceHills HillsFromText(std::u16string_view text) {
  RaceHills hills;
  while (!text.empty()) {
    // Without a further ";" find gives npos, and min turns that into the rest of the text.
    const size_t end = std::min(text.find(u';'), text.size());
    std::u16string_view entry = text.substr(0, end);
    // The last entry has no separator to remove; min keeps remove_prefix within the text, and the
    // loop then ends.
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t first = entry.find(u':');
    if (first == std::u16string_view::npos) continue;
    const size_t second = entry.find(u':', first + 1);
    const int32_t race = ReadInt(entry.substr(0, first));
    HillSetting hill;
    // In "2:98:2.2" the colons are at 1 and 4, so two characters from position 2 give 98, and
    // "2.2" becomes 22 tenths.
    hill.KPoint = ReadInt(entry.substr(first + 1, second == std::u16string_view::npos ? entry.npos : second - first - 1));
    if (second != std::u16string_view::npos) {
      const std::optional<int32_t> perMetre = TextToTenths(entry.substr(second + 1));
      // A bad figure drops the whole entry, K-point included, and does not fall back to the table.
      if (!perMetre || *perMetre < 1 || *perMetre > 99) continue;
      hill.MetrePointsTenths = *perMetre;
    }
    if (race <= 0 || hill.KPoint < kLowestKPoint || hill.KPoint > kHighestKPoint) continue;
    // When a race occurs twice, the later valid entry wins.
    hills[race] = hill;
  }
  return hills;
}

void LoadSettings(const SettingsStore& store, Settings& settings) {
  for (const TextSetting& t : kTextSettings) {
    if (auto value = store.ReadText(t.name)) settings.*t.field = std::move(*value);
  }
  for (const NumberSetting& n : kNumberSettings) {
    const auto value = store.ReadNumber(n.name);
    if (value && *value >= n.lowest && *value <= n.highest) n.set(settings, *value);
  }
  // A stored text replaces all the hills, even when no entry in it is valid; only an absent one
  // keeps them.
  if (auto value = store.ReadText(kHillsName)) settings.Hills = HillsFromText(*value);
}

void SaveSettings(const Settings& settings, const SettingsStore& store) {
  for (const TextSetting& t : kTextSettings) store.WriteText(t.name, settings.*t.field);
  for (const NumberSetting& n : kNumberSettings) store.WriteNumber(n.name, n.get(settings));
  store.WriteText(kHillsName, HillsToText(settings.Hills));
}

}  // namespace kv
