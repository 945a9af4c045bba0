#pragma once
// The hill of a race, as far as the operator gave it, and what follows
// from it: the points per metre, the points at the K-point and the
// distance a jumper needs to draw level with the leader.
#include <cstdint>
#include <map>
#include <optional>

namespace kv {

struct HillSetting {
  int32_t KPoint = 0;              // metres; 0: not given
  int32_t MetrePointsTenths = 0;  // points per metre in tenths; 0: by the table

  bool operator==(const HillSetting&) const = default;
};

// The hills the operator gave, by RaceIndex.
using RaceHills = std::map<int32_t, HillSetting>;

inline constexpr int32_t kLowestKPoint = 20;
inline constexpr int32_t kHighestKPoint = 300;

// Points per metre of the table for a K-point, in tenths; 0 below K 20.
int32_t TablePointsPerMetreTenths(int32_t kPoint);
// 60 points at the K-point, 120 from K 170 (flying hills); in tenths.
int32_t PointsAtKPointTenths(int32_t kPoint);
// The hill's points per metre: the operator's figure, else the table's.
int32_t PointsPerMetreTenths(const HillSetting& hill);

// The judges' points a jump is assumed to get: the mean of the counting
// sums given so far, 54.0 before the first.
struct AssumedJudges {
  int64_t sumTenths = 0;
  int64_t count = 0;
};

// The shortest distance, in half metres, whose points with the assumed
// judges' points (and no wind or gate) reach pointsToBeat; none without a
// K-point or when no distance beyond the take-off would do.
std::optional<int32_t> DistanceToBeatHalfMetres(const HillSetting& hill, int32_t pointsToBeatTenths,
                                                const AssumedJudges& judges);

}  // namespace kv
