#pragma once
// Competitors for tests, built field by field: a test names the fields it
// cares about and every other one keeps PlayerRecord's default, e.g.
//   state.Players.push_back(Player().Race(1).Pos(2).Bib(17).Name(u"Doe John"));
// Per-run setters take the run's index as PlayerRecord keeps it: 0 for run
// 1, 1 for run 2.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "model/player_record.h"

namespace kv::test {

class Player {
 public:
  Player() = default;
  // Starts from a record made elsewhere, to vary it.
  explicit Player(PlayerRecord start) : r_(std::move(start)) {}

  Player& Bib(int32_t value) { return r_.Bip = value, *this; }
  Player& Race(int32_t value) { return r_.Race = value, *this; }
  Player& Pos(int32_t value) { return r_.Pos = value, *this; }
  Player& Woman(int32_t value = 1) { return r_.Woman = value, *this; }
  Player& Name(std::u16string value) { return r_.Name = std::move(value), *this; }
  Player& Region(std::u16string value) { return r_.Region = std::move(value), *this; }
  Player& Flag(std::u16string value) { return r_.Flag = std::move(value), *this; }
  Player& TcpName(std::u16string value) { return r_.TcpName = std::move(value), *this; }

  Player& Speed(int run, std::u16string value) { return r_.Speed[run] = std::move(value), *this; }
  Player& Distance(int run, std::u16string value) { return r_.Distance[run] = std::move(value), *this; }
  Player& Wind(int run, std::u16string value) { return r_.Wind[run] = std::move(value), *this; }
  // Speed, distance and wind of one run, as the scoring server sends them.
  Player& Jump(int run, std::u16string speed, std::u16string distance, std::u16string wind) {
    return Speed(run, std::move(speed)).Distance(run, std::move(distance)).Wind(run, std::move(wind));
  }
  Player& Rank(int run, int32_t value) { return r_.Rank[run] = value, *this; }
  // Tenths; for run 2 the total after both runs.
  Player& Points(int run, int32_t value) { return r_.Points[run] = value, *this; }
  Player& Result(int run, int32_t rank, int32_t points) { return Rank(run, rank).Points(run, points); }
  Player& Judges(int run, const std::array<std::u16string, 5>& marks) {
    for (size_t j = 0; j < marks.size(); ++j) r_.Referee[run][j] = marks[j];
    return *this;
  }

  operator PlayerRecord() const { return r_; }

 private:
  PlayerRecord r_;
};

}  // namespace kv::test
