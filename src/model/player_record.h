#pragma once
#include <cstdint>
#include <string>

namespace kv {

// One competitor. Index 0 of the per-run fields is run 1, index 1 run 2;
// Points are tenths, Points[1] the total after run 2.
struct PlayerRecord {
  int32_t Bip = 0;
  std::u16string Region;
  std::u16string Flag;
  std::u16string Name;
  int32_t Woman = 0;
  int32_t Race = 0;
  int32_t Pos = 0;
  std::u16string TcpName;
  std::u16string Speed[2];
  std::u16string Distance[2];
  std::u16string Wind[2];
  int32_t Rank[2] = {0, 0};
  int32_t Points[2] = {0, 0};
  std::u16string Referee[2][5];

  bool operator==(const PlayerRecord&) const = default;
};

struct RaceInfo {
  int32_t RaceIndex = 0;
  bool Woman = false;
  std::u16string RaceName;

  bool operator==(const RaceInfo&) const = default;
};

}  // namespace kv
