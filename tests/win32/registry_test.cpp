// The settings in HKEY_CURRENT_USER\Software\Veltrix-Works\<name>:
// defaults on a first run, all of them written at exit with their types, a
// round trip of every value, and one key per executable name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/trace.h"
#include "ui/win32/kestrelview_app.h"
#include "ui/win32/kestrelview_dlg.h"
#include "ui/win32/prompts.h"
#include "ui/win32/registry_profile.h"
#include "support/recording_cue.h"
#include "support/temp_dir.h"
#include "win32_support.h"

namespace kv::test {
namespace {

using win32::CKestrelviewDlg;
using win32::RegistryProfile;

// A key of its own per test, gone before and after.
class Registry : public ::testing::Test {
 protected:
  // The process id keeps runs side by side apart, and the counter keeps names within one run
  // apart, as in KestrelviewTest-4120-1. Copying the suffix unit by unit works because wchar_t has
  // 16 bits on Windows.
  static std::u16string UniqueAppName(const char16_t* stem) {
    static int counter = 0;
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    return std::u16string(stem) + u"-" + std::u16string(suffix.begin(), suffix.end());
  }

  // Deletes the key with its values and subkeys. The result is ignored because the key often does
  // not exist, as before a first save.
  void Forget(const std::u16string& appName) {
    const RegistryProfile profile(appName);
    RegDeleteTreeW(HKEY_CURRENT_USER, profile.KeyPath().c_str());
  }

  // Also clears before the test: process ids are reused, so a run that was cut short may have left
  // a key of the same name.
  void SetUp() override {
    first = UniqueAppName(u"KestrelviewTest");
    second = UniqueAppName(u"KestrelviewTest");
    Forget(first);
    Forget(second);
  }
  void TearDown() override {
    Forget(first);
    Forget(second);
  }

  // The window gets pointers to the fixture's members, so it must not outlive the fixture. Each
  // call gives a new window with default settings, which is why values found after a load must
  // come from the registry.
  std::unique_ptr<CKestrelviewDlg> Window() {
    return std::make_unique<CKestrelviewDlg>(CKestrelviewDlg::Services{&messages, &files, &cue, &trace},
                                             u"race.csv");
  }

  // The raw value as the registry holds it: its type and its bytes.
  struct Raw {
    // Stays REG_NONE when the key or the value cannot be opened, so a test can also check that
    // something is absent.
    DWORD type = REG_NONE;
    std::string bytes;
  };
  Raw RawValue(const std::u16string& appName, const wchar_t* name) {
    Raw raw;
    const RegistryProfile profile(appName);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, profile.KeyPath().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return raw;
    }
    DWORD size = 0;
    // Asks twice: without a buffer the call gives the type and the size in bytes, and with the
    // resized buffer it gives the data. The size of a text includes its terminating zero.
    if (RegQueryValueExW(key, name, nullptr, &raw.type, nullptr, &size) == ERROR_SUCCESS) {
      raw.bytes.resize(size);
      RegQueryValueExW(key, name, nullptr, &raw.type, reinterpret_cast<BYTE*>(raw.bytes.data()), &size);
    }
    RegCloseKey(key);
    return raw;
  }

  // The bytes of a REG_SZ value: UTF-16 with the low byte first, then a two-byte zero. An empty
  // text gives two zero bytes, and u"A" gives 41 00 00 00 in hex.
  static std::string Sz(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes + std::string(2, '\0');
  }
  // Copies the number as it lies in memory, low byte first on Windows: 25000 is 0x61A8 and gives
  // A8 61 00 00.
  static std::string Dword(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

  std::u16string first;
  std::u16string second;
  win32::MessageBoxes messages;
  win32::FileDialogs files;
  RecordingCue cue;
  NullTraceSink trace;
};

TEST_F(Registry, FirstRunStartsWithDefaultsAndExitWritesEveryValueWithItsType) {
  const RegistryProfile profile(first);
  auto window = Window();

  window->LoadSettings(profile);

  EXPECT_EQ(window->Settings().ProjectPath, u"");
  EXPECT_EQ(window->Settings().PlayersCsvPath, u"");
  EXPECT_EQ(window->Settings().ResultPath, u"");
  EXPECT_EQ(window->Settings().ServerIp, 0x7F000001u);
  EXPECT_EQ(window->Settings().ServerPort, 25000);
  EXPECT_EQ(window->Settings().LiveDataPort, 0);
  EXPECT_FALSE(window->Settings().LiveDataAllowOthers);
  EXPECT_FALSE(window->Settings().Reconnect);
  // One name stands for the rest here. RawValue reports REG_NONE both when the key is absent and
  // when the value is.
  EXPECT_EQ(RawValue(first, L"IP").type, static_cast<DWORD>(REG_NONE)) << "loading must not create anything";

  window->SaveSettings(profile);

  struct Expected {
    const wchar_t* name;
    DWORD type;
    std::string bytes;
  };
  const Expected expected[] = {
      {L"Project_Path", REG_SZ, Sz(u"")},       {L"PlayersCSV_Path", REG_SZ, Sz(u"")},
      {L"ResultCSV_Path", REG_SZ, Sz(u"")},     {L"IP", REG_DWORD, Dword(2130706433u)},
      {L"Port", REG_DWORD, Dword(25000u)},     {L"LiveData_Port", REG_DWORD, Dword(0u)},
      {L"LiveData_AllowOthers", REG_DWORD, Dword(0u)}, {L"Reconnect", REG_DWORD, Dword(0u)},
      {L"Hills", REG_SZ, Sz(u"")},
  };
  // Type and bytes are both compared, since a number saved as text would otherwise pass as merely
  // present. The names are plain ASCII, so narrowing them for the message loses nothing.
  for (const Expected& e : expected) {
    const Raw raw = RawValue(first, e.name);
    EXPECT_EQ(raw.type, e.type) << std::string(e.name, e.name + wcslen(e.name));
    EXPECT_EQ(raw.bytes, e.bytes) << std::string(e.name, e.name + wcslen(e.name));
  }
}

TEST_F(Registry, EveryValueSurvivesTheRoundTrip) {
  const RegistryProfile profile(first);
  {
    // This window is destroyed at the end of the block, so the one that loads below shares nothing
    // with it but the registry key.
    auto window = Window();
    window->Settings().ProjectPath = u"C:\\Zawody\\Wisła 2027\\Konkurs.KestrelProj";
    window->Settings().PlayersCsvPath = u"D:\\大倉山\\選手.csv";
    window->Settings().ResultPath = u"\\\\titler\\Результаты\\Result.csv";
    window->Settings().ServerIp = 0xC0A80A05;  // 192.168.10.5: the high bit set
    window->Settings().ServerPort = 26001;
    // The highest port number there is; one more is refused on loading, as the next test shows.
    window->Settings().LiveDataPort = 65535;
    window->Settings().LiveDataAllowOthers = true;
    window->Settings().Reconnect = true;
    window->SaveSettings(profile);
  }
  // Switches are stored as a REG_DWORD of 1, not as text.
  EXPECT_EQ(RawValue(first, L"LiveData_AllowOthers").bytes, Dword(1u));
  EXPECT_EQ(RawValue(first, L"Reconnect").bytes, Dword(1u));
  auto window = Window();
  window->LoadSettings(profile);

  EXPECT_EQ(window->Settings().ProjectPath, u"C:\\Zawody\\Wisła 2027\\Konkurs.KestrelProj");
  EXPECT_EQ(window->Settings().PlayersCsvPath, u"D:\\大倉山\\選手.csv");
  EXPECT_EQ(window->Settings().ResultPath, u"\\\\titler\\Результаты\\Result.csv");
  EXPECT_EQ(window->Settings().ServerIp, 0xC0A80A05u);
  EXPECT_EQ(window->Settings().ServerPort, 26001);
  EXPECT_EQ(window->Settings().LiveDataPort, 65535);
  EXPECT_TRUE(window->Settings().LiveDataAllowOthers);
  EXPECT_TRUE(window->Settings().Reconnect);
}

TEST_F(Registry, ValuesOfAnotherTypeGiveTheDefaults) {
  const RegistryProfile profile(first);
  // Hand-edited values: a port typed as text, a path stored as a number, a
  // live-data port no server could listen on.
  ASSERT_TRUE(profile.WriteString(u"Port", u"26000"));
  // A value of the wrong type leaves what the window held. For the path that is "kept", set before
  // loading; for the others it is the default of a new window, such as 25000 for the port.
  ASSERT_TRUE(profile.WriteDword(u"ResultCSV_Path", 7));
  ASSERT_TRUE(profile.WriteDword(u"LiveData_Port", 65536));
  ASSERT_TRUE(profile.WriteString(u"LiveData_AllowOthers", u"1"));
  ASSERT_TRUE(profile.WriteString(u"Reconnect", u"1"));
  auto window = Window();
  window->Settings().ResultPath = u"kept";

  window->LoadSettings(profile);

  EXPECT_EQ(window->Settings().ServerPort, 25000);
  EXPECT_EQ(window->Settings().ResultPath, u"kept");
  EXPECT_EQ(window->Settings().LiveDataPort, 0);
  EXPECT_FALSE(window->Settings().LiveDataAllowOthers);
  EXPECT_FALSE(window->Settings().Reconnect);
}

TEST_F(Registry, TheExecutablesBaseNameNamesTheKey) {
  struct Case {
    std::u16string_view modulePath;
    std::u16string_view appName;
  };
  // The name runs from after the last backslash to the last dot. In the third row the dot in the
  // folder v1.2 does not count, and just .EXE is cut off, so Kestrelview.old remains. A path
  // without folder or extension is used as it is.
  const Case cases[] = {
      {u"C:\\Program Files\\Kestrelview\\Kestrelview.exe", u"Kestrelview"},
      {u"C:\\Show\\Kestrelview-Hill2.exe", u"Kestrelview-Hill2"},
      {u"D:\\v1.2\\Kestrelview.old.EXE", u"Kestrelview.old"},
      {u"Kestrelview", u"Kestrelview"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::AppNameFromModulePath(c.modulePath), c.appName) << std::string(c.modulePath.begin(), c.modulePath.end());
  }
  // This is the base name of the running test program, so renaming that program changes the
  // expected text.
  EXPECT_EQ(win32::CurrentAppName(), u"test_win32");
  EXPECT_EQ(RegistryProfile(u"Kestrelview").KeyPath(), L"Software\\Veltrix-Works\\Kestrelview");
}

TEST_F(Registry, ARenamedExecutableKeepsSettingsOfItsOwn) {
  {
    auto window = Window();
    window->Settings().ServerPort = 26001;
    window->Settings().ResultPath = u"C:\\Hill1\\Result.csv";
    window->SaveSettings(RegistryProfile(first));
  }
  auto renamed = Window();
  // Nothing has been saved under the second name yet, so the load must give defaults and not the
  // values of the first.
  renamed->LoadSettings(RegistryProfile(second));
  EXPECT_EQ(renamed->Settings().ServerPort, 25000);
  EXPECT_EQ(renamed->Settings().ResultPath, u"");

  renamed->Settings().ServerPort = 27002;
  renamed->SaveSettings(RegistryProfile(second));

  // Read again after the save under the second name, to show that it did not write into the first
  // key.
  auto original = Window();
  original->LoadSettings(RegistryProfile(first));
  EXPECT_EQ(original->Settings().ServerPort, 26001);
  EXPECT_EQ(original->Settings().ResultPath, u"C:\\Hill1\\Result.csv");
}

TEST_F(Registry, AStartWithoutARaceListWritesTheSettingsBackUnchanged) {
  {
    auto window = Window();
    window->Settings().PlayersCsvPath = u"C:\\Lists\\players.csv";
    // This is 10.0.0.1. It differs from the default, as the players' path does, so a start that
    // wrote defaults back would be noticed.
    window->Settings().ServerIp = 0x0A000001;
    window->SaveSettings(RegistryProfile(first));
  }
  TempDir dir;
  win32::CKestrelviewApp app;
  win32::CKestrelviewApp::Options options;
  options.raceListPath = dir.u16(L"race.csv");  // not there
  options.appName = first;
  // The app uses the fixture's message boxes, so their history can be read after InitInstance
  // returns.
  options.messages = &messages;
  options.files = &files;
  // Must come before InitInstance, because the box about the missing race list opens inside that
  // call.
  messages.Preanswer();

  EXPECT_EQ(app.InitInstance(options), 0);

  ASSERT_EQ(messages.History().size(), 1u);
  EXPECT_EQ(messages.History()[0].caption, u"Kestrelview");
  EXPECT_EQ(messages.History()[0].icon, MessageIcon::Error);
  // Loads into a new window, so the checks see what the registry holds after the failed start and
  // not what the app has in memory.
  auto window = Window();
  window->LoadSettings(RegistryProfile(first));
  EXPECT_EQ(window->Settings().PlayersCsvPath, u"C:\\Lists\\players.csv");
  EXPECT_EQ(window->Settings().ServerIp, 0x0A000001u);
  EXPECT_EQ(RawValue(first, L"Port").type, static_cast<DWORD>(REG_DWORD));
}

}  // namespace
}  // namespace kv::test
