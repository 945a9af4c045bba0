#pragma once
// A journal in a fresh folder, a small competition to put in it, and the
// log's bytes to cut up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/journal.h"
#include "support/player.h"
#include "support/temp_dir.h"

namespace kv::test {

// Waits up to patience for done().
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class JournalRig : public ::testing::Test {
 protected:
  JournalRig() {
    state.Players.push_back(Player().Race(1).Pos(1).Bib(7).Name(u"Jumper \u00C5se").Region(u"NOR").Flag(u"N"));
    state.Players.push_back(Player()
                                .Race(1)
                                .Pos(2)
                                .Bib(12)
                                .Name(u"Jumper \u4E2D \U0001F3BF")
                                .TcpName(u"JUMPER")
                                .Jump(0, u"88.5", u"101.5", u"-3.2")
                                .Result(0, 4, 1213)
                                .Judges(0, {u"17.5", u"18.0", u"17.5", u"17.0", u"18.0"}));
    state.Players.push_back(Player().Race(2).Pos(1).Bib(3).Woman());
    auto at = state.Players.begin();
    state.Last = &*at;
    state.Current = &*++at;
    state.OnHill = &*++at;
  }

  // The folder does not exist yet: the first snapshot makes it.
  std::u16string Folder() const { return dir.u16("state/journal"); }
  std::filesystem::path File(const std::string& name) const { return dir.path() / "state" / "journal" / name; }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "state" / "journal")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<PlayerRecord> List() const { return {state.Players.begin(), state.Players.end()}; }
  static std::vector<PlayerRecord> List(const std::list<PlayerRecord>& players) {
    return {players.begin(), players.end()};
  }

  // A clock that moves on by 250 ms each time it is read.
  std::function<int64_t()> Clock() {
    return [this] { return nowMs += 250; };
  }

  TempDir dir;
  CompetitionState state;
  int64_t nowMs = 1'797'429'802'000;  // 2026-12-16 14:03:22 UTC
};

}  // namespace kv::test
