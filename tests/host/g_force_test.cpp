// The G-Force face against its needle's calibration, both read from the
// built module: every half g from -6 to +9 puts the needle on its mark, both
// stops hold it on the end marks, and no value reaches the red arc.
#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "G-Force";
constexpr std::uint32_t needle_id = 5379;

// Long marks from r 86, short ones from r 94, all out to r 107.
MarkCase long_mark(const std::string &what, double value) {
  return {what, drawing(needle_id), value, 87.5, 105.5, {}, Reach::within_a_pixel};
}
MarkCase short_mark(const std::string &what, double value) {
  return {what, drawing(needle_id), value, 95.5, 105.5, {90}, Reach::within_a_pixel};
}

TEST(GForceFace, NeedleStandsOnTheMarkOfItsReading) {
  const MarkCase cases[] = {
      long_mark("-6, below the table", -10000),
      long_mark("-6, entry 1", -3847),
      long_mark("-6, entry 2", -3846),
      long_mark("-4, entry 3", -2564),
      long_mark("-2, entry 4", -1282),
      long_mark("0, entry 5", 0),
      long_mark("+3, entry 6", 1923),
      long_mark("+6, entry 7", 3846),
      long_mark("+9, entry 8", 5769),
      long_mark("+9, entry 9", 5770),
      long_mark("+9, above the table", 10000),
      // One g either side of the 0, between the entries.
      long_mark("+1", 641),
      long_mark("-1", -641),
      short_mark("+0.5", 320.5),
      short_mark("-1.5", -961.5),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// One g is 641 units and 22.5 degrees: every half g between the entries
// lands on its mark too, long on the whole g and short on the halves.
TEST(GForceFace, EveryHalfGMeetsItsMark) {
  for (int half_g = -12; half_g <= 18; ++half_g) {
    const std::string what = "half g " + std::to_string(half_g);
    const double value = half_g * 320.5;
    expect_on_mark(name, half_g % 2 == 0 ? long_mark(what, value) : short_mark(what, value));
  }
}

TEST(GForceFace, RedArcBetweenTheEndsThatNoValueReaches) {
  const gaugehost::IndexedImage &face = face_of(name);
  for (double a = 206; a <= 222; a += 2)
    for (double r = 99.5; r <= 102.5; r += 1) {
      const Pixel p = along(dial_centre, a, r);
      const gaugehost::Rgb c = face.palette[face.index(p.x, p.y)];
      EXPECT_TRUE(c.r > 150 && c.g < 70 && c.b < 70)
          << "not red at " << a << " degrees, r " << r << ": " << int(c.r) << ", " << int(c.g)
          << ", " << int(c.b);
    }
  const gaugehost::Element &n = needle(name, drawing(needle_id));
  for (double value = -8000; value <= 8000; value += 5) {
    const double angle = angle_for(n, value);
    EXPECT_FALSE(angle > 204.8 && angle < 223.4) << value << " points into the red arc at " << angle;
  }
}

// The numerals, the signs either side of the 0 and ПЕРЕГР, each in its box,
// inside the ring of marks (r 84).
TEST(GForceFace, NumeralsSignsAndLetteringInTheirBoxes) {
  expect_lettering_in_boxes(face_of(name), {
      {"0", {117, 47, 134, 72}},
      {"minus", {93, 56, 108, 59}},
      {"plus", {141, 48, 158, 65}},
      {"+2", {164, 63, 181, 88}},
      {"+4", {184, 116, 201, 139}},
      {"+6", {165, 159, 182, 184}},
      {"8", {117, 179, 134, 204}},
      {"-2", {68, 64, 85, 88}},
      {"-4", {47, 116, 64, 139}},
      {"-6", {66, 160, 83, 185}},
      {"ПЕРЕГР", {86, 89, 167, 107}},
  }, Fit{3, 2}, within(dial_centre, 84));
}

}  // namespace
