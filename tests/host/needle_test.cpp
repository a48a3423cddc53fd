// The needle rule on small tables built for the purpose: directions, the
// clockwise step and its wrap-around, interpolation, continuation beyond both
// ends, end stops, falling tables, and the per-update turn limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/needle.h"

using gaugehost::CalibrationStop;
using gaugehost::dial_direction;
using gaugehost::needle_angle;
using gaugehost::turn_towards;

namespace {

// Around the pivot (100, 100): points whose directions are exact.
constexpr CalibrationStop up(double v) { return {100, 0, v}; }
constexpr CalibrationStop right(double v) { return {200, 100, v}; }
constexpr CalibrationStop down(double v) { return {100, 200, v}; }
constexpr CalibrationStop left(double v) { return {0, 100, v}; }
constexpr CalibrationStop up_right(double v) { return {200, 0, v}; }

// The shortest way between two dial angles, for comparing near 0/360.
double gap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

struct Case {
  const char *what;
  std::vector<CalibrationStop> table;
  double value;
  double expected;
  double pivot_x = 100, pivot_y = 100;
};

// One pixel apart around (126, 126), as a hand that turns once per `turn`.
std::vector<CalibrationStop> one_pixel_apart(double turn) { return {{126, 14, 0}, {125, 14, turn}}; }

}  // namespace

TEST(DialDirection, MeasuresClockwiseFromStraightUpWithYDown) {
  EXPECT_DOUBLE_EQ(dial_direction(100, 100, 100, 0), 0);
  EXPECT_DOUBLE_EQ(dial_direction(100, 100, 200, 100), 90);
  EXPECT_DOUBLE_EQ(dial_direction(100, 100, 100, 200), 180);
  EXPECT_DOUBLE_EQ(dial_direction(100, 100, 0, 100), 270);
  EXPECT_DOUBLE_EQ(dial_direction(100, 100, 200, 0), 45);
  // One pixel left of straight up, 112 px out: just short of a full turn.
  EXPECT_NEAR(dial_direction(126, 126, 125, 14), 359.488, 0.001);
  // A point on the pivot has no direction; it reads 0 rather than NaN.
  EXPECT_EQ(dial_direction(100, 100, 100, 100), 0);
}

TEST(NeedleAngle, FollowsTheRuleOnSmallTables) {
  const std::vector<Case> cases = {
      {"between two entries, in proportion", {up(0), right(10)}, 5, 45},
      {"on the first entry", {up(0), right(10)}, 0, 0},
      {"on the last entry", {up(0), right(10)}, 10, 90},
      {"a step across straight up turns clockwise through it", {left(0), up(10)}, 5, 315},
      {"a step from 270 to 90 is 180 clockwise, over the top", {left(0), right(10)}, 2.5, 315},
      {"a point one pixel anticlockwise is almost a full turn", one_pixel_apart(10000), 5000, 179.744, 126, 126},
      {"that table at its end", one_pixel_apart(10000), 10000, 359.488, 126, 126},
      {"that table keeps turning past its end", one_pixel_apart(1000), 3000, 358.465, 126, 126},
      {"and before its start, anticlockwise", one_pixel_apart(1000), -100, 324.051, 126, 126},
      {"two entries on one point make a step of 0", {up(0), up(10), right(20)}, 5, 0},
      {"the right pair is found in a longer table", {left(0), up(10), up_right(20), down(30)}, 15, 22.5},
      {"unequal steps each keep their own rate", {left(0), up(10), up_right(20), down(30)}, 25, 112.5},
      {"beyond the last entry at the last pair's rate", {left(0), up(10), up_right(20)}, 30, 90},
      {"before the first entry at the first pair's rate", {left(0), up(10), up_right(20)}, -5, 225},
      {"an end stop holds below the scale", {left(0), left(1), up(11), right(21), right(22)}, -50, 270},
      {"an end stop holds just inside its pair", {left(0), left(1), up(11), right(21), right(22)}, 0.5, 270},
      {"an end stop still reads the scale between", {left(0), left(1), up(11), right(21), right(22)}, 16, 45},
      {"an end stop holds above the scale", {left(0), left(1), up(11), right(21), right(22)}, 1e6, 90},
      {"a falling table turns anticlockwise as the value rises", {up(100), right(0)}, 25, 67.5},
      {"a falling table on its first entry", {up(100), right(0)}, 100, 0},
      {"a falling table beyond its first entry", {up(100), right(0)}, 200, 270},
      {"a falling table beyond its last entry", {up(100), right(0)}, -100, 180},
      {"a single entry points there whatever the value", {right(5)}, -1e9, 90},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const double got = needle_angle(c.pivot_x, c.pivot_y, c.table, c.value).degrees;
    EXPECT_LT(gap(got, c.expected), 0.001) << "got " << got << ", expected " << c.expected;
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, 360.0);
  }
}

TEST(NeedleAngle, ManifoldLikeStopsSweepClockwiseOverTheTop) {
  // Stops at (45, 161) for 822/823 and (68, 193) for 4410/4411 around
  // (126, 126): 334.25 degrees clockwise between them, never the short way.
  const std::vector<CalibrationStop> t = {{45, 161, 822}, {45, 161, 823}, {68, 193, 4410}, {68, 193, 4411}};
  const auto low = needle_angle(126, 126, t, 0), high = needle_angle(126, 126, t, 1e5);
  EXPECT_NEAR(low.degrees, 246.63, 0.01);
  EXPECT_NEAR(needle_angle(126, 126, t, 823).degrees, 246.63, 0.01);
  EXPECT_NEAR(high.degrees, 220.88, 0.01);
  EXPECT_NEAR(needle_angle(126, 126, t, 4410).degrees, 220.88, 0.01);
  EXPECT_NEAR(high.unwrapped - low.unwrapped, 334.25, 0.01);
  // Half-way up the scale the needle is over the top, near 43.75 degrees.
  EXPECT_NEAR(needle_angle(126, 126, t, (823 + 4410) / 2.0).degrees, 246.63 + 334.25 / 2 - 360, 0.01);
}

TEST(NeedleAngle, UnwrappedCountsWholeTurns) {
  const auto t = one_pixel_apart(1000);
  const auto r = needle_angle(126, 126, t, 3000);
  EXPECT_NEAR(r.unwrapped, 3 * 359.48844, 0.001);
  EXPECT_NEAR(r.degrees, r.unwrapped - 720, 1e-9);
  // A hair below 0 wraps to just under 360, never to 360 itself.
  const double tiny = needle_angle(126, 126, t, -1e-14).degrees;
  EXPECT_LT(tiny, 360.0);
}

TEST(NeedleAngle, AValueFarPastAKeepTurningScaleStillPointsSomewhere) {
  // 1.7e308 times the Volt/Amp's 6 degrees per volt overflows a double.
  const std::vector<CalibrationStop> t = {{126, 14, 0}, {127, 238, 30}};
  for (double v : {1.7e308, -1.7e308, 1e300}) {
    const auto r = needle_angle(126, 126, t, v);
    EXPECT_TRUE(std::isfinite(r.degrees)) << v;
    EXPECT_GE(r.degrees, 0.0) << v;
    EXPECT_LT(r.degrees, 360.0) << v;
  }
}

TEST(NeedleAngle, RefusesAnEmptyTable) {
  EXPECT_THROW(needle_angle(0, 0, std::vector<CalibrationStop>{}, 1), std::invalid_argument);
}

TEST(TurnTowards, MovesAtMostTheLimitPerUpdate) {
  struct Step {
    double current, target, limit, expected;
  } steps[] = {
      {0, 20, 6, 6}, {18, 20, 6, 20}, {20, 20, 6, 20}, {0, -20, 6, -6}, {100, 97, 6, 97},
      {0, 1000, 12, 12}, {5, 5.5, 3, 5.5},
  };
  for (const Step &s : steps)
    EXPECT_DOUBLE_EQ(turn_towards(s.current, s.target, s.limit), s.expected)
        << s.current << " towards " << s.target << " by " << s.limit;
}

TEST(TurnTowards, FollowsTheScaleRatherThanTheShortWayRound) {
  // From one stop to the other of the manifold-like scale at 6 degrees per
  // update: 334.25 degrees clockwise take 56 updates, every one clockwise,
  // although the stops are 25.75 degrees apart the other way.
  const std::vector<CalibrationStop> t = {{45, 161, 822}, {45, 161, 823}, {68, 193, 4410}, {68, 193, 4411}};
  const double from = needle_angle(126, 126, t, 0).unwrapped;
  const double to = needle_angle(126, 126, t, 5000).unwrapped;
  double at = from;
  int updates = 0;
  while (at != to && updates < 1000) {
    const double next = turn_towards(at, to, 6);
    ASSERT_GT(next, at);
    at = next;
    ++updates;
  }
  EXPECT_EQ(updates, 56);
}
