// The Manifold Pressure face against its needle's calibration, both read from
// the built module: both end stops hold the needle on the 300 mark and short
// of the 1600, every mark between reads true at its 55.3 units per mark, and
// the gap at the lower left that the needle never crosses has no marks.
#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "Manifold Pressure";

// Long marks from r 89, short ones from r 93, all out to r 105. A long mark
// shows white inside r 93, where a short one leaves the dial paint.
MarkCase long_mark(const std::string &what, double value) {
  return {what, at_place(1), value, 90.5, 103.5, {86}};
}
MarkCase short_mark(const std::string &what, double value) {
  return {what, at_place(1), value, 94.5, 103.5, {91}};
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
    EXPECT_TRUE(along_is(Tone::dark, face, needle.position, a, 90, 104, 1)) << "a mark in the gap";
  // Either side of the gap, the 1600 and 300 marks are there.
  for (double a : {221.8, 246.7})
    EXPECT_TRUE(along_is(Tone::white, face, needle.position, a, 90.5, 103.5, 1));
}

// The numerals 4 to 16 stand inside the ring beside every second long mark
// from the 400 on, 33 px tall and clear of the marks; the 300 mark has none.
// The unit legend and ДАВЛЕНИЕ sit in their boxes.
TEST(ManifoldPressureFace, NumeralsBesideTheirMarksAndLetteringInItsBoxes) {
  const gaugehost::IndexedImage &face = bitmap(element(name, 0).resource_id);
  const gaugehost::FacePoint pivot = element(name, 1).position;
  auto in_lettering = [](int x, int y) {
    return (x >= 84 && x <= 168 && y >= 86 && y <= 104) || (x >= 80 && x <= 162 && y >= 132 && y <= 154);
  };
  const char *numerals[] = {"4", "6", "8", "10", "12", "14", "16"};
  for (int n = 0; n < 7; ++n) {
    const double mark = std::fmod(246.7 + (5 + 10 * n) * 5.155, 360.0);
    SCOPED_TRACE(std::string("numeral ") + numerals[n] + " at " + std::to_string(mark));
    double outermost = 0, sx = 0, sy = 0;
    const Ink ink = ink_in(face, {0, 0, 250, 250}, white, [&](int x, int y) {
      const double r = std::hypot(x - pivot.x, y - pivot.y);
      const bool keep = r > 40 && r < 88.5 && std::fabs(off_angle(pivot, x, y, mark)) < 17 &&
                        !in_lettering(x, y);
      if (keep) outermost = std::max(outermost, r), sx += x, sy += y;
      return keep;
    });
    ASSERT_GT(ink.count, 80);
    EXPECT_NEAR(ink.height(), 33, 2);
    EXPECT_NEAR(off_angle(pivot, static_cast<int>(std::lround(sx / ink.count)),
                          static_cast<int>(std::lround(sy / ink.count)), mark),
                0, 3.5)
        << "the numeral is not beside its mark";
    EXPECT_LT(outermost, 87.5) << "the numeral runs into the long marks";
  }
  const Ink none = ink_in(face, {0, 0, 250, 250}, white, [&](int x, int y) {
    const double r = std::hypot(x - pivot.x, y - pivot.y);
    return r > 40 && r < 86 && std::fabs(off_angle(pivot, x, y, 246.7)) < 5 && !in_lettering(x, y);
  });
  EXPECT_LT(none.count, 5) << "a numeral beside the 300 mark";

  // The 6 ends just above the legend's box.
  expect_lettering_in(face, "ммРТx100", {89, 90, 162, 100}, Fit{1, 3});
  // The 12 stands just right of ДАВЛЕНИЕ's box; leave it out.
  expect_lettering_in(face, "ДАВЛЕНИЕ", {85, 137, 167, 150}, Fit{2, 3}, white,
                      [](int x, int y) { return !(x >= 162 && y >= 140); });
}

}  // namespace
