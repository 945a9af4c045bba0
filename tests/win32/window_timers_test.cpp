// The window's timers on real window timers: each runs its action once, and
// a stopped one runs nothing.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ui/core/window_services.h"
#include "platform/titler_cue.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

TEST_F(MainWindow, WindowTimersRunTheirActionsOnce) {
  // The status timer runs from start-up.
  window->State().CurrentChanged = true;
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_CURRENT_PLAYER) == L"No current player"; }));

  // The last-jumper timer hides the indicator and stops itself.
  window->ShowLastIndicator(true);
  window->StartWindowTimer(kLastTimer, 10);
  ASSERT_TRUE(IndicatorShown());
  EXPECT_TRUE(PumpUntil([&] { return !IndicatorShown(); }));
  EXPECT_FALSE(KillTimer(Hwnd(), kLastTimer)) << "still running";

  struct Case {
    int timer;
    uint32_t hotKey;
  };
  for (const Case c : {Case{kSpeedRepeatTimer, kHotKeyF10}, Case{kDistanceRepeatTimer, kHotKeyF11}}) {
    SCOPED_TRACE(c.timer);
    cue.posts.clear();
    window->StartWindowTimer(c.timer, 10);
    EXPECT_TRUE(PumpUntil([&] { return !cue.posts.empty(); }));
    PumpFor(100);
    EXPECT_EQ(cue.posts, std::vector<uint32_t>{c.hotKey});
  }

  cue.posts.clear();
  window->StartWindowTimer(kSpeedRepeatTimer, 30);
  window->StopWindowTimer(kSpeedRepeatTimer);
  PumpFor(150);
  EXPECT_TRUE(cue.posts.empty());
}

// A titling program reading Current.csv holds it without delete sharing, so
// the new file cannot replace it: the window never sleeps on it, the cue
// waits (it would show the jumper before), the status line says why, and
// the cue goes out once the reader lets go. The old pauses gave up after a
// second and the distance was never cued.
TEST_F(MainWindow, HeldCurrentFileDelaysTheCueUntilTheReaderLetsGo) {
  Add(Player().Bib(17).Race(1).Pos(1).Name(u"Doe John"));
  const auto feed = [&](std::string_view bytes) {
    window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  feed("$BibCurrent:17;$R1SpeedCurrent:92.5;");
  ASSERT_EQ(cue.Joined(), "F10");
  const std::wstring current = (dir.path() / L"Current.csv").wstring();
  HANDLE reader = CreateFileW(current.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  feed("$R1DistanceCurrent:131.5;");
  EXPECT_EQ(cue.Joined(), "F10");
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"Current.csv held by another program"; }));
  PumpFor(1500);
  EXPECT_EQ(cue.Joined(), "F10") << "no cue while the file shows the jumper before";
  EXPECT_TRUE(messages.History().empty()) << "no box before 3 s";

  CloseHandle(reader);
  EXPECT_TRUE(PumpUntil([&] { return cue.Joined() == "F10 F11"; }));
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP not connected"; }));
  EXPECT_TRUE(messages.History().empty());
}

// The BIP field of Current.csv's record, as the titling program reads it
// when a key arrives; -1 when there is none to read.
int BibInFile(const std::filesystem::path& file) {
  const std::string bytes = ReadBytes(file);
  std::string text;  // the UTF-16LE file's ASCII, past the byte-order mark
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);
  const size_t record = text.find('\n');
  if (record == std::string::npos) return -1;
  return std::atoi(text.c_str() + text.find(',', text.find(',', record) + 1) + 1);
}

// The reader holds Current.csv from the distance of one jumper into the
// speed of the next. The distance's F11 waited for the file; written on
// release, the file shows the next jumper: the F11 would put the wrong
// jumper on air. It is dropped and the status line says so; the next
// jumper's F10 goes out over his own file.
TEST_F(MainWindow, HeldCurrentFileAcrossTheNextJumperDropsTheCueThatWaited) {
  Add(Player().Bib(17).Race(1).Pos(1).Name(u"Doe John"));
  Add(Player().Bib(5).Race(1).Pos(2).Name(u"Roe Rick"));
  const std::filesystem::path file = dir.path() / L"Current.csv";
  std::vector<std::pair<uint32_t, int>> seen;  // each key with the bib of its file
  cue.onPost = [&](uint32_t key) { seen.emplace_back(key, BibInFile(file)); };
  const auto feed = [&](std::string_view bytes) {
    window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  feed("$BibCurrent:17;$R1SpeedCurrent:92.5;");
  ASSERT_EQ(cue.Joined(), "F10");
  HANDLE reader = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  feed("$R1DistanceCurrent:131.5;");
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"Current.csv held by another program"; }));
  feed("$BibCurrent:5;");
  EXPECT_TRUE(PumpUntil([&] {
    return Text(IDC_STATUS) == L"F11 for bib 17 dropped: Current.csv was held by another program";
  }));
  feed("$R1SpeedCurrent:94.0;");
  PumpFor(300);
  CloseHandle(reader);
  EXPECT_TRUE(PumpUntil([&] { return seen.size() >= 2; }));
  PumpFor(300);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{kHotKeyF10, 17}, {kHotKeyF10, 5}}));
  EXPECT_EQ(BibInFile(file), 5);
  EXPECT_TRUE(messages.History().empty());
}

// Held past three seconds, the file is named in a box that closes itself
// once the file is written; the operator need not close it.
TEST_F(MainWindow, HeldFileBoxNamesTheCauseAndClosesItselfOnceTheFileIsWritten) {
  Add(Player().Bib(17).Race(1).Pos(1).Name(u"Doe John"));
  const std::wstring current = (dir.path() / L"Current.csv").wstring();
  window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>("$BibCurrent:17;"), 15);
  ASSERT_TRUE(PumpUntil([&] { return GetFileAttributesW(current.c_str()) != INVALID_FILE_ATTRIBUTES; }));
  HANDLE reader = CreateFileW(current.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  bool opened = false;
  bool closedByItself = false;
  WhenDialogOpens(L"Save Current Player Info", [&](HWND box) {
    opened = true;
    CloseHandle(reader);
    reader = nullptr;
    // The box's own loop runs the retries: the write gets through and the
    // box goes, with no click.
    closedByItself = PumpUntil([&] { return messages.NoticesClosedByCode() == 1; });
    (void)box;
  });
  const char* speed = "$R1SpeedCurrent:92.5;";
  window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>(speed), strlen(speed));
  EXPECT_TRUE(PumpUntil([&] { return opened && FindThreadDialog(L"Save Current Player Info") == nullptr; }, 15000));
  if (reader != nullptr) CloseHandle(reader);
  EXPECT_TRUE(closedByItself);
  ASSERT_EQ(messages.History().size(), 1u);
  EXPECT_EQ(messages.History()[0].text, u"Current.csv is held open by another program; Kestrelview keeps trying");
  EXPECT_EQ(messages.History()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(cue.Joined(), "F10");
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP not connected"; }));
}

}  // namespace
}  // namespace kv::test
