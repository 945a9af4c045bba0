// Watching a scoring server: received blocks handed over by a real
// SendMessageW from the receive thread until the server hangs up, and the
// rehearsal tool of this build feeding the window as the server would.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/player_import.h"
#include "text/utf.h"
#include "ui/win32/feed_window.h"
#include "ui/win32/resource.h"
#include "support/side_file.h"
#include "window_rig.h"

namespace kv::test {
namespace {

TEST_F(MainWindow, ReceivedBlocksArriveBySendMessageUntilTheServerStops) {
  Add(Player().Race(1).Pos(1).Bib(17).Name(u"Doe John").Region(u"NOR"));
  LoopbackServer server;
  window->Settings().ServerIp = 0x7F000001;
  window->Settings().ServerPort = server.port();
  messages.Preanswer();  // "Start TCP Watching"
  messages.Preanswer();  // "TCP server stopped !!!"

  // The operator ticks "Watch".
  SendMessageW(Item(IDC_WATCH), BM_CLICK, 0, 0);
  ASSERT_TRUE(window->Controller().Connection().Watching());
  EXPECT_TRUE(window->IsWatchChecked());
  ASSERT_TRUE(server.Accept());

  server.Send("$BibCurrent:17;");
  ASSERT_TRUE(PumpUntil([&] { return window->Controller().Connection().BytesReceived() == 15; }));
  ASSERT_NE(window->State().Current, nullptr);
  EXPECT_EQ(window->State().Current->Bip, 17);
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP data size = 15"; }));

  // The same message from anyone but a receive thread carries no block.
  char stray[8] = "$Bib:1;";
  EXPECT_EQ(SendMessageW(Hwnd(), win32::WM_FEED_DATA, 7, reinterpret_cast<LPARAM>(stray)), 0);
  EXPECT_EQ(window->Controller().Connection().BytesReceived(), 15);

  server.ClosePeer();
  ASSERT_TRUE(PumpUntil([&] { return !window->IsWatchChecked(); }));
  ASSERT_EQ(messages.History().size(), 2u);
  EXPECT_EQ(messages.History()[0].text, u"Start TCP Watching");
  EXPECT_EQ(messages.History()[1].text, u"TCP server stopped !!!");
  EXPECT_EQ(messages.History()[1].icon, MessageIcon::Warning);
  EXPECT_FALSE(window->Controller().Connection().Watching());
  EXPECT_TRUE(PumpUntil([&] { return Text(IDC_STATUS) == L"TCP not connected"; }));
}

TEST_F(MainWindow, TheRehearsalToolFeedsTheWindowAsTheScoringServerWould) {
  // The sample start list, race 2 ("Ladies HS98") selected.
  std::u16string error;
  ASSERT_TRUE(ImportPlayers(window->State(), KV_SOURCE_DIR_U16 u"/samples/players.csv", error, [] {}));
  SendDlgItemMessageW(Hwnd(), IDC_RACE, CB_SETCURSEL, 1, 0);
  window->Controller().OnRaceSelectionChanged();
  int32_t received = 0;
  auto watch = [&](Simulator& simulator) {
    const int port = simulator.Port();
    ASSERT_NE(port, 0) << simulator.Output();
    window->Settings().ServerIp = 0x7F000001;
    window->Settings().ServerPort = port;
    messages.Preanswer();  // "Start TCP Watching"
    // "TCP server stopped !!!": it hangs up when done. The count goes with
    // the connection, so it is read while the box is open.
    messages.Preanswer([&](const win32::MessageRequest&) { received = window->Controller().Connection().BytesReceived(); });
    const size_t shown = messages.History().size();
    SendMessageW(Item(IDC_WATCH), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsWatchChecked(); }, 60000));
    EXPECT_EQ(simulator.ExitCode(10000), 0) << simulator.Output();
    ASSERT_EQ(messages.History().size(), shown + 2);
    EXPECT_EQ(messages.History().back().text, u"TCP server stopped !!!");
  };
  auto player = [&](int bib) -> const PlayerRecord* {
    for (const PlayerRecord& r : window->State().Players) {
      if (r.Race == 2 && r.Bip == bib) return &r;
    }
    return nullptr;
  };

  {
    SCOPED_TRACE("a played competition, in random small writes");
    const std::filesystem::path side = dir.path() / L"side.tsv";
    Simulator simulator(L"play --players \"" KV_SOURCE_DIR_W L"/samples/players.csv\" --race 2 --pace-ms 0 "
                        L"--run-gap-ms 0 --chop --port 0 --rounds 1 --quiet --side-file \"" + side.wstring() + L"\"");
    watch(simulator);
    // Every jump the simulator says it sent is the competitor's in the window.
    int jumps = 0;
    SideFile played;
    ASSERT_TRUE(played.Read(side));
    for (const auto& [number, competition] : played.competitions) {
      for (const SideJump& jump : competition.jumps) {
        ++jumps;
        const PlayerRecord* r = player(jump.bib);
        ASSERT_NE(r, nullptr) << jump.bib;
        EXPECT_EQ(Utf16ToUtf8(r->Speed[jump.run - 1]), jump.speed) << "bib " << jump.bib << " run " << jump.run;
        EXPECT_EQ(Utf16ToUtf8(r->Distance[jump.run - 1]), jump.distance) << "bib " << jump.bib << " run " << jump.run;
      }
    }
    EXPECT_GT(jumps, 0);
  }
  {
    SCOPED_TRACE("the sample recording, as fast as possible");
    const std::filesystem::path recording = KV_SOURCE_DIR_W L"/samples/rehearsal.kvfeed";
    // What it holds: the byte count of each block, the last jumper on the hill.
    int64_t bytes = 0;
    int lastBib = 0;
    std::ifstream in(recording, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::stringstream fields(line);
      int64_t at = 0;
      int64_t count = 0;
      fields >> at >> count;
      bytes += count;
      for (size_t p = line.find("$BibCurrent:"); p != std::string::npos; p = line.find("$BibCurrent:", p + 1)) {
        lastBib = std::atoi(line.c_str() + p + 12);
      }
    }
    ASSERT_GT(bytes, 0);
    Simulator simulator(L"replay \"" + recording.wstring() + L"\" --as-fast-as-possible --chop --port 0 --rounds 1 --quiet");
    watch(simulator);
    EXPECT_EQ(received, bytes);
    // The result list that ends it makes the jumper on the hill the last one.
    ASSERT_NE(window->State().Last, nullptr);
    EXPECT_EQ(window->State().Last->Bip, lastBib);
  }
}

}  // namespace
}  // namespace kv::test
