// The points of play's jumps as a competition reckons them, and the figures
// a graphic shows beside them. Written out here on purpose rather than
// taken from Kestrelview: tests hold the pages against this.
#include <algorithm>
#include <numeric>

#include "competition.h"

namespace kv::sim {

Hill HillOf(int kPoint) {
  // Points per metre by K-point: {from K, tenths}, smallest hills first.
  static constexpr int kTable[][2] = {{20, 48}, {25, 44}, {30, 40}, {35, 36}, {40, 32}, {50, 28},
                                      {60, 24}, {70, 22}, {80, 20}, {100, 18}, {170, 12}};
  Hill hill;
  hill.kPoint = kPoint;
  hill.metreTenths = 0;
  for (const auto& row : kTable) {
    if (kPoint >= row[0]) hill.metreTenths = row[1];
  }
  hill.atKTenths = kPoint >= 170 ? 1200 : 600;
  return hill;
}

void Score(const Hill& hill, Jump& jump) {
  // The judges sorted by mark, ties in judge order; of equal highest marks
  // the first judge's is struck, of equal lowest the last one's, so five
  // equal marks strike the first and the last.
  int order[5];
  std::iota(std::begin(order), std::end(order), 0);
  std::stable_sort(std::begin(order), std::end(order),
                   [&jump](int a, int b) { return jump.judgesHalfPoints[a] < jump.judgesHalfPoints[b]; });
  jump.struckLowest = order[0];
  for (int i = 1; i < 5 && jump.judgesHalfPoints[order[i]] == jump.judgesHalfPoints[order[0]]; ++i) {
    jump.struckLowest = order[i];
  }
  jump.struckHighest = order[4];
  for (int i = 3; i >= 0 && jump.judgesHalfPoints[order[i]] == jump.judgesHalfPoints[order[4]]; --i) {
    jump.struckHighest = order[i];
  }
  jump.judgesTenths = 0;
  for (int judge = 0; judge < 5; ++judge) {
    if (judge != jump.struckHighest && judge != jump.struckLowest) jump.judgesTenths += jump.judgesHalfPoints[judge] * 5;
  }
  // Table values are even tenths, so half a metre is worth whole tenths.
  const int distanceTenths =
      hill.atKTenths + (jump.distanceHalfMetres - hill.kPoint * 2) * hill.metreTenths / 2;
  jump.pointsTenths = std::max(0, distanceTenths + jump.judgesTenths + jump.windTenths);
}

int DistanceToDrawLevel(const Hill& hill, int toBeatTenths, int64_t judgesSum, int judgesCount) {
  if (judgesCount == 0) {
    judgesSum = 540;
    judgesCount = 1;
  }
  // Points times twice the count, so that the mean stays whole.
  const int64_t wanted = int64_t{toBeatTenths} * 2 * judgesCount;
  for (int halves = 1; halves <= 2000; ++halves) {
    const int64_t points =
        (int64_t{hill.atKTenths} * 2 + int64_t{halves - hill.kPoint * 2} * hill.metreTenths) * judgesCount +
        judgesSum * 2;
    if (points >= wanted) return halves;
  }
  return 0;
}

}  // namespace kv::sim
