// The one schema of the settings: names, defaults and checks, as both
// front ends' stores load and save them.
#include "ui/core/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "text/utf.h"

namespace kv::test {
namespace {

// A store that keeps what it is given, texts and numbers apart, as the
// registry keeps REG_SZ and REG_DWORD apart.
class MemoryStore final : public SettingsStore {
 public:
  using Value = std::variant<std::u16string, int64_t>;
  // One map holds both kinds, so a name has one value at a time and a write of the other kind
  // replaces it. It is mutable because the write methods are const, as the interface declares
  // them, yet have to change the map.
  mutable std::map<std::u16string, Value> values;

  // A missing name and a name that holds a number both come back as nullopt. The caller cannot
  // tell them apart, so a value of the wrong kind is handled like an absent one. ReadNumber
  // mirrors this for texts.
  std::optional<std::u16string> ReadText(std::u16string_view name) const override {
    const auto it = values.find(std::u16string(name));
    if (it == values.end() || !std::holds_alternative<std::u16string>(it->second)) return std::nullopt;
    return std::get<std::u16string>(it->second);
  }
  std::optional<int64_t> ReadNumber(std::u16string_view name) const override {
    const auto it = values.find(std::u16string(name));
    if (it == values.end() || !std::holds_alternative<int64_t>(it->second)) return std::nullopt;
    return std::get<int64_t>(it->second);
  }
  void WriteText(std::u16string_view name, std::u16string_view value) const override {
    values[std::u16string(name)] = std::u16string(value);
  }
  void WriteNumber(std::u16string_view name, int64_t value) const override { values[std::u16string(name)] = value; }
};

TEST(Settings, AnEmptyStoreGivesTheDefaultsAndSavingWritesEveryNameOnce) {
  MemoryStore store;
  Settings settings;
  // Nothing is found in the store, so what the checks below see are the values a new Settings
  // starts with.
  LoadSettings(store, settings);

  EXPECT_EQ(settings.ProjectPath, u"");
  EXPECT_EQ(settings.PlayersCsvPath, u"");
  EXPECT_EQ(settings.ResultPath, u"");
  EXPECT_EQ(settings.ServerIp, 0x7F000001u);
  EXPECT_EQ(settings.ServerPort, 25000);
  EXPECT_EQ(settings.LiveDataPort, 0);
  EXPECT_FALSE(settings.LiveDataAllowOthers);
  EXPECT_FALSE(settings.Reconnect);

  SaveSettings(settings, store);
  // The whole map is compared, so a missing name, an extra name or a value saved as the other kind
  // fails the test. Empty paths and an empty list of hills are saved as empty texts, not left out.
  const std::map<std::u16string, MemoryStore::Value> expected = {
      {u"Project_Path", std::u16string()}, {u"PlayersCSV_Path", std::u16string()},
      {u"ResultCSV_Path", std::u16string()}, {u"IP", int64_t{2130706433}},
      {u"Port", int64_t{25000}},            {u"LiveData_Port", int64_t{0}},
      {u"LiveData_AllowOthers", int64_t{0}}, {u"Reconnect", int64_t{0}},
      {u"Hills", std::u16string()},
  };
  EXPECT_TRUE(settings.Hills.empty());
  EXPECT_EQ(store.values, expected);
}

TEST(Settings, EveryValueSurvivesTheRoundTrip) {
  Settings saved;
  // The three paths mix drive, slash and share forms with letters outside ASCII, so a narrowing
  // conversion on the way would show as a difference.
  saved.ProjectPath = u"C:\\Zawody\\Wisła 2027\\Konkurs.KestrelProj";
  saved.PlayersCsvPath = u"/srv/大倉山/選手.csv";
  saved.ResultPath = u"\\\\titler\\Результаты\\Result.csv";
  // As a number this is 3232238085. It has to be stored as that positive value: read as signed 32
  // bits it would be negative, and LoadSettings refuses a negative IP.
  saved.ServerIp = 0xC0A80A05;  // the high bit set
  saved.ServerPort = 26001;
  saved.LiveDataPort = 65535;
  saved.LiveDataAllowOthers = true;
  // A hill is a race number with its size and a second value in tenths. The 22 is written as 2.2,
  // while a 0 is left out of the text, so race 1 becomes 1:125 and race 2 becomes 2:98:2.2.
  saved.Hills = {{1, {125, 0}}, {2, {98, 22}}, {17, {240, 0}}};
  MemoryStore store;
  SaveSettings(saved, store);

  Settings loaded;
  LoadSettings(store, loaded);

  EXPECT_EQ(loaded.ProjectPath, saved.ProjectPath);
  EXPECT_EQ(loaded.PlayersCsvPath, saved.PlayersCsvPath);
  EXPECT_EQ(loaded.ResultPath, saved.ResultPath);
  EXPECT_EQ(loaded.ServerIp, saved.ServerIp);
  EXPECT_EQ(loaded.ServerPort, saved.ServerPort);
  EXPECT_EQ(loaded.LiveDataPort, saved.LiveDataPort);
  EXPECT_EQ(loaded.LiveDataAllowOthers, saved.LiveDataAllowOthers);
  EXPECT_EQ(loaded.Hills, saved.Hills);
  EXPECT_EQ(std::get<std::u16string>(store.values[u"Hills"]), u"1:125;2:98:2.2;17:240");
}

// A hand-edited list of hills keeps the entries that are hills.
TEST(Settings, HillsTextKeepsOnlyHills) {
  // Entries are split at semicolons and their fields at colons. Empty entries are skipped, "90:2"
  // means 20 tenths, and of two entries for race 1 the later one wins. The long row that yields
  // nothing shows the refusals: sizes 19 and 301, a second value of 0 or 10 when written out, race
  // 0, and a size that is missing or not a number.
  struct Case {
    std::u16string text;
    RaceHills hills;
  } cases[] = {
      {u"", {}},
      {u"1:125", {{1, {125, 0}}}},
      {u"1:125;2:98:2.2", {{1, {125, 0}}, {2, {98, 22}}}},
      {u"3:90:2;;1:200:1.2;", {{1, {200, 12}}, {3, {90, 20}}}},
      {u"1:19;2:301;3:125:0;4:125:10;0:125;5;6:K", {}},
      {u"1:125;1:140", {{1, {140, 0}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(HillsFromText(c.text), c.hills) << Utf16ToUtf8(c.text);
  MemoryStore store;
  // ReadText gives nullopt for this number, so LoadSettings must leave the hills alone instead of
  // clearing them.
  store.values[u"Hills"] = int64_t{125};
  Settings settings;
  settings.Hills = {{1, {125, 0}}};
  LoadSettings(store, settings);
  // The parentheses around RaceHills are needed: the preprocessor would take the commas inside the
  // braces as separators of macro arguments.
  EXPECT_EQ(settings.Hills, (RaceHills{{1, {125, 0}}})) << "a number where the text belongs keeps them";
}

// Hand-edited stores: a value of the wrong kind or out of its range keeps
// what the settings held; the port keeps the 32 bits it was given.
TEST(Settings, EachValueIsCheckedByTheSameRuleInEveryStore) {
  struct Case {
    const char16_t* name;
    MemoryStore::Value stored;
    std::string expected;  // the settings afterwards, as Describe writes them
  };
  // Joins five settings into one text, so a row also shows that a value did not disturb the four
  // others.
  const auto describe = [](const Settings& s) {
    return Utf16ToUtf8(s.ResultPath) + "|" + std::to_string(s.ServerIp) + "|" + std::to_string(s.ServerPort) + "|" +
           std::to_string(s.LiveDataPort) + "|" + (s.LiveDataAllowOthers ? "others" : "local");
  };
  // The path "kept" and the port 8080 differ from the defaults and are set before each load. A
  // refused value must therefore leave them standing; falling back to the default would fail.
  const std::string start = "kept|2130706433|25000|8080|local";
  // The server port is taken as 32 bits and read as signed, so 4294967295 and -1 both give -1,
  // while 4294967296 needs a 33rd bit and is refused. The IP is unsigned: 4294967295 is accepted
  // and -1 is not. The live-data port stops at 65535, and a stored 2 counts as true for
  // LiveData_AllowOthers.
  const Case cases[] = {
      {u"ResultCSV_Path", int64_t{7}, start},
      {u"ResultCSV_Path", std::u16string(u"/new/Result.csv"), "/new/Result.csv|2130706433|25000|8080|local"},
      {u"Port", std::u16string(u"26000"), start},
      {u"Port", int64_t{4294967295}, "kept|2130706433|-1|8080|local"},
      {u"Port", int64_t{-1}, "kept|2130706433|-1|8080|local"},
      {u"Port", int64_t{4294967296}, start},
      {u"IP", int64_t{-1}, start},
      {u"IP", int64_t{4294967295}, "kept|4294967295|25000|8080|local"},
      {u"LiveData_Port", int64_t{65536}, start},
      {u"LiveData_Port", int64_t{-1}, start},
      {u"LiveData_Port", int64_t{0}, "kept|2130706433|25000|0|local"},
      {u"LiveData_AllowOthers", std::u16string(u"1"), start},
      {u"LiveData_AllowOthers", int64_t{2}, "kept|2130706433|25000|8080|others"},
  };
  for (const Case& c : cases) {
    // A new store and new settings for each row, so no value carries over from the row before.
    MemoryStore store;
    store.values[c.name] = c.stored;
    Settings settings;
    settings.ResultPath = u"kept";
    settings.LiveDataPort = 8080;

    LoadSettings(store, settings);

    EXPECT_EQ(describe(settings), c.expected) << Utf16ToUtf8(c.name);
  }
}

}  // namespace
}  // namespace kv::test
