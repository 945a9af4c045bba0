#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/player_record.h"
#include "model/window_services.h"
#include "platform/socket.h"

namespace kv {

// The live connection as the state sees it; the feed implements it.
class ConnectionHandle {
 public:
  virtual ~ConnectionHandle() = default;
  // Ends the connection without waiting for its receive thread.
  virtual void Stop() = 0;
};

inline constexpr size_t kRecordBufferSize = 1024;

// The whole state of the tool. Touched by the user-interface thread only,
// except Watching and Socket, which the receive thread reads.
struct CompetitionState {
  CompetitionState() = default;
  CompetitionState(const CompetitionState&) = delete;
  CompetitionState& operator=(const CompetitionState&) = delete;
  // Stops the connection first, then frees the records.
  ~CompetitionState();

  std::u16string ProjectPath;
  std::u16string PlayersCsvPath;
  std::u16string ResultPath;
  uint32_t ServerIp = 0x7F000001;
  int32_t ServerPort = 25000;
  // The live-data server: 0 = off; 127.0.0.1 only unless others are allowed.
  int32_t LiveDataPort = 0;
  bool LiveDataAllowOthers = false;

  std::atomic<bool> Watching{false};
  std::atomic<SocketHandle> Socket{kInvalidSocket};
  std::shared_ptr<ConnectionHandle> ReceiveThread;

  std::array<unsigned char, kRecordBufferSize> RecordBuffer{};
  int32_t RecordLength = 0;
  int32_t BytesReceived = 0;
  int32_t FeedSection = 0;
  int32_t PendingRank = 0;
  int32_t FeedRun = 0;

  PlayerRecord* Current = nullptr;
  PlayerRecord* Last = nullptr;
  // The jumper on the hill: from his "BibCurrent" (or the operator's
  // choice) to the end of his jump. Current moves on through the result
  // list; this does not.
  PlayerRecord* OnHill = nullptr;

  bool StatusChanged = false;
  bool CurrentChanged = false;
  bool StandingsChanged = false;

  std::vector<RaceInfo> Races;
  std::list<PlayerRecord> Players;

  // Empties Players and clears Current, Last and OnHill with it. It refreshes no
  // view: where standings rows may point into the list, use ReplacePlayers.
  void ClearPlayers();
  // Puts players in place of the list and clears Current, Last and OnHill. refresh
  // runs while the old records still exist: a view that shows them lets go
  // of them there, never after they are gone.
  void ReplacePlayers(std::list<PlayerRecord> players, const std::function<void()>& refresh);
};

// The race and run the window selects, read once where an operation
// begins: the window cannot change them while it runs.
struct Selection {
  std::optional<int32_t> race;  // RaceIndex; none without a selection
  int run = 0;                  // 0 or 1
};
Selection ReadSelection(const CompetitionState& state, const WindowServices& window);

// RaceIndex of the race selected in the selector; none without a selection.
std::optional<int32_t> SelectedRace(const CompetitionState& state, const WindowServices& window);
// 1 when "Run2" is checked, else 0.
int SelectedRun(const WindowServices& window);

// First record of the selected race with this bib.
PlayerRecord* FindByBip(CompetitionState& state, const WindowServices& window, int32_t bib);
// First record of the selected race whose non-empty TcpName is a prefix of text.
PlayerRecord* FindByTcpName(CompetitionState& state, const WindowServices& window, std::u16string_view text);

}  // namespace kv
