// The Manifold Pressure face against its needle's calibration, both read from
// the built module: both end stops hold the needle on the 300 mark and short
// of the 1600, every mark between reads true at its 55.3 units per mark, and
// the gap at the lower left that the needle never crosses has no marks.
#include "engine_scales_support.h"

using namespace enginetest;

namespace {

const std::string name = "Manifold Pressure";

// Long marks from r 89, short ones from r 93, all out to r 105. A long mark
// shows white inside r 93, where a short one leaves the dial paint.
MarkCase long_mark(const std::string &what, double value) { return {what, value, 90.5, 103.5, 86}; }
MarkCase short_mark(const std::string &what, double value) {
  return {what, value, 94.5, 103.5, 91};
}

TEST(ManifoldPressureFace, EndStopsAndNumeralsStandOnTheirMarks) {
  const MarkCase cases[] = {
      long_mark("300, far below the table", -5000),
      long_mark("300, at 0", 0),
      long_mark("300, entry 1", 822),
      long_mark("300, entry 2", 823),
      long_mark("the 4 at about 1100", 1100),
      long_mark("the 8 at about 2207", 2207),
      long_mark("the 12 at about 3313", 3313),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// From the 300 mark at 823, each mark is 55.32 units on; the last one before
// the stop at 4410 is the 64th, 1580.
TEST(ManifoldPressureFace, EveryMarkBeforeTheStopReadsTrue) {
  for (int k = 0; k <= 64; ++k) {
    const std::string what = std::to_string(300 + 20 * k) + " mm";
    const double value = 823 + k * 55.32;
    expect_on_mark(name, k % 5 == 0 ? long_mark(what, value) : short_mark(what, value));
  }
}

// The needle rests at 246.63 below the scale and at 220.88 above it, and
// never sweeps the 25.75 degrees between: the face has no mark there.
TEST(ManifoldPressureFace, NoMarksInTheGapBetweenTheStops) {
  const gaugehost::IndexedImage &face = bitmap(element(name, 0).resource_id);
  const gaugehost::Element &needle = element(name, 1);
  const double low_rest = angle_for(needle, 0), high_rest = angle_for(needle, 1e6);
  ASSERT_NEAR(high_rest, 220.88, 0.01);
  ASSERT_NEAR(low_rest, 246.63, 0.01);
  for (double a = high_rest + 3; a <= low_rest - 2; a += 0.5)
    for (double r = 90; r <= 104; r += 1)
      EXPECT_LT(luminance(face, along(needle.position, a, r)), not_white)
          << "a mark in the gap at " << a << " degrees, r " << r;
  // Either side of the gap, the 1600 and 300 marks are there.
  for (double a : {221.8, 246.7})
    for (double r = 90.5; r <= 103.5; r += 1)
      EXPECT_GE(luminance(face, along(needle.position, a, r)), mark_white) << a << ", r " << r;
}

}  // namespace
