#include "model/hill.h"

namespace kv {

namespace {

// The smallest whole number at or above a / b, for b > 0.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

}  // namespace

int32_t TablePointsPerMetreTenths(int32_t kPoint) {
  struct Band {
    int32_t from;
    int32_t tenths;
  };
  // From the largest hills down: the first band the K-point reaches.
  constexpr Band kBands[] = {{170, 12}, {100, 18}, {80, 20}, {70, 22}, {60, 24}, {50, 28},
                             {40, 32},  {35, 36},  {30, 40}, {25, 44}, {20, 48}};
  for (const Band& band : kBands) {
    if (kPoint >= band.from) return band.tenths;
  }
  return 0;
}

int32_t PointsAtKPointTenths(int32_t kPoint) { return kPoint >= 170 ? 1200 : 600; }

int32_t PointsPerMetreTenths(const HillSetting& hill) {
  return hill.MetrePointsTenths > 0 ? hill.MetrePointsTenths : TablePointsPerMetreTenths(hill.KPoint);
}

std::optional<int32_t> DistanceToBeatHalfMetres(const HillSetting& hill, int32_t pointsToBeatTenths,
                                                const AssumedJudges& judges) {
  const int64_t perMetre = PointsPerMetreTenths(hill);
  if (hill.KPoint < kLowestKPoint || perMetre <= 0) return std::nullopt;
  // Whole numbers throughout, so that a distance exactly level is found
  // level: with n judges' sums S, the distance points needed are
  // (toBeat - atK) - S / n, and each half metre is worth perMetre / 2.
  const int64_t count = judges.count > 0 ? judges.count : 1;
  const int64_t sum = judges.count > 0 ? judges.sumTenths : 540;
  const int64_t needed = (int64_t{pointsToBeatTenths} - PointsAtKPointTenths(hill.KPoint)) * count - sum;
  const int64_t halves = int64_t{hill.KPoint} * 2 + CeilDiv(needed * 2, perMetre * count);
  if (halves <= 0 || halves > 2 * 1000) return std::nullopt;
  return static_cast<int32_t>(halves);
}

}  // namespace kv
