#include "model/hill.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(Hill, PointsPerMetreFollowTheTableAtEachBandsEdges) {
  struct Case {
    int32_t k;
    int32_t tenths;
  } cases[] = {{19, 0},   {20, 48},  {24, 48},  {25, 44},  {29, 44},  {30, 40},  {34, 40},  {35, 36},
               {39, 36},  {40, 32},  {49, 32},  {50, 28},  {59, 28},  {60, 24},  {69, 24},  {70, 22},
               {79, 22},  {80, 20},  {99, 20},  {100, 18}, {169, 18}, {170, 12}, {240, 12}};
  for (const Case& c : cases) EXPECT_EQ(TablePointsPerMetreTenths(c.k), c.tenths) << "K " << c.k;
  EXPECT_EQ(PointsAtKPointTenths(169), 600);
  EXPECT_EQ(PointsAtKPointTenths(170), 1200);
  EXPECT_EQ(PointsPerMetreTenths({125, 0}), 18);
  EXPECT_EQ(PointsPerMetreTenths({125, 22}), 22) << "the operator's figure overrides the table";
}

// The distance in half metres that draws level: its points reach the
// target, half a metre less falls short.
TEST(Hill, DistanceToBeatIsTheShortestHalfMetreThatDrawsLevel) {
  struct Case {
    const char* what;
    HillSetting hill;
    int32_t toBeat;
    AssumedJudges judges;
    std::optional<int32_t> halves;
  } cases[] = {
      // 120.0 - 60 - 54.0 = 6 points at 2.0 a metre: 3 m past K 90.
      {"normal hill, no marks yet", {90, 0}, 1200, {}, 186},
      // 130.0 - 60 - 54.75 = 15.25 points at 1.8: 8.47 m, so 133.5.
      {"large hill, mean of two sums", {125, 0}, 1300, {1095, 2}, 267},
      // Exactly 5 m at 1.8: 130.0 itself, not half a metre more.
      {"large hill, exactly level", {125, 0}, 1230, {540, 1}, 260},
      // Below the K-point the distance points are short of 60.
      {"large hill, short of K", {125, 0}, 1000, {}, 235},
      // 200.0 - 120 - 54.0 = 26 points at 1.2: 21.67 m past K 200.
      {"flying hill", {200, 0}, 2000, {}, 444},
      // 16 points at 2.0 rather than 1.8: 8 m.
      {"overridden points per metre", {125, 20}, 1300, {}, 266},
      {"no K-point", {0, 0}, 1300, {}, std::nullopt},
      {"no K-point, figure given", {0, 18}, 1300, {}, std::nullopt},
      {"nothing to jump for", {125, 0}, -5000, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<int32_t> halves = DistanceToBeatHalfMetres(c.hill, c.toBeat, c.judges);
    EXPECT_EQ(halves, c.halves);
    if (!halves) continue;
    // Checked against the points themselves, in hundredths to stay whole.
    const int64_t count = c.judges.count > 0 ? c.judges.count : 1;
    const int64_t judges = c.judges.count > 0 ? c.judges.sumTenths : 540;
    const auto points = [&](int64_t h) {
      return (PointsAtKPointTenths(c.hill.KPoint) * 2 + (h - c.hill.KPoint * 2) * PointsPerMetreTenths(c.hill)) *
                 count +
             judges * 2;
    };
    EXPECT_GE(points(*halves), int64_t{c.toBeat} * 2 * count);
    EXPECT_LT(points(*halves - 1), int64_t{c.toBeat} * 2 * count);
  }
}

}  // namespace
}  // namespace kv
