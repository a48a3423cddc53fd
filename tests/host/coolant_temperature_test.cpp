// The Coolant Temperature face against its needle's calibration, both read
// from the built module: the needle, turning about (126, 162), stands on the
// mark of every tenth degree Celsius of its Rankine scale, holds on the end
// marks beyond both stops, and never shows its hub past the cover's plate.
#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "Coolant Temperature";

// All marks start at r 82.5 about the pivot. Long marks reach past r 109,
// short ones stop at about 104.5, the two below -50 C at about 107.
MarkCase long_mark(const std::string &what, double value) {
  return {what, at_place(1), value, 84, 108.5, {113}};
}
MarkCase short_mark(const std::string &what, double value) {
  return {what, at_place(1), value, 84, 103, {107.5}};
}
MarkCase lower_mark(const std::string &what, double value) {
  return {what, at_place(1), value, 84, 105.5, {110}};
}

TEST(CoolantTemperatureFace, TableEntriesAndStatedReadingsStandOnTheirMarks) {
  const MarkCase cases[] = {
      lower_mark("-70 C, value 0, far below the table", 0),
      lower_mark("-70 C, entry 1", 366),
      lower_mark("-70 C, entry 2", 367),
      lower_mark("-60 C", 383.67),
      long_mark("-50 C, entry 3, the -5", 402),
      long_mark("0 C exactly", 491.67),
      long_mark("0 C, entry 4, the 0", 492),
      long_mark("50 C, entry 5, the 5", 582),
      long_mark("100 C, entry 6, the 10", 672),
      long_mark("150 C, entry 7, the 15", 762),
      long_mark("150 C, entry 8", 763),
      long_mark("150 C, far above the table", 2000),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// From -50 C the table steps 90 degrees Rankine per 50 C, so every 18 R is
// the next tenth of the scale: short marks between, long every fifth.
TEST(CoolantTemperatureFace, EveryTenDegreesFromMinusFiftyReadsTrue) {
  for (int k = 0; k <= 20; ++k) {
    const std::string what = std::to_string(-50 + 10 * k) + " C";
    const double value = 402 + 18 * k;
    expect_on_mark(name, k % 5 == 0 ? long_mark(what, value) : short_mark(what, value));
  }
}

// The numerals -5 0 5 10 15 in their boxes inside the long marks, which
// start at r 82.5 about the pivot.
TEST(CoolantTemperatureFace, NumeralsInTheirBoxes) {
  const gaugehost::IndexedImage &face = bitmap(element(name, 0).resource_id);
  const gaugehost::FacePoint pivot = element(name, 1).position;
  auto inside_marks = [&](int x, int y) { return std::hypot(x - pivot.x, y - pivot.y) < 81.5; };
  struct Numeral {
    const char *text;
    Box box;
  };
  for (const Numeral &n : {Numeral{"-5", {50, 129, 73, 151}}, Numeral{"0", {80, 95, 94, 117}},
                           Numeral{"5", {119, 86, 133, 108}}, Numeral{"10", {152, 96, 175, 118}},
                           Numeral{"15", {177, 129, 199, 151}}})
    expect_lettering_in(face, n.text, n.box, Fit{3, 3}, white, inside_marks);
}

// The plate fills the dial below y 161 with a straight top edge, rises in a
// hump to y 139 over the pivot between x 92 and 160, and carries °C x10.
TEST(CoolantTemperatureCover, PlateWithItsHumpAndLettering) {
  const gaugehost::IndexedImage &cover = bitmap(element(name, 2).resource_id);
  for (int x = 32; x <= 220; x += 4) {
    const bool hump = x >= 90 && x <= 162;
    EXPECT_NE(cover.index(x, 163), 0) << "no plate at " << x << ", 163";
    if (!hump) {
      EXPECT_EQ(cover.index(x, 158), 0) << "plate above its top edge at " << x;
    }
  }
  // The hump's top over the pivot, and its width just above the straight edge.
  int top = 0;
  for (int y = 100; y < 170; ++y)
    if (cover.index(126, y) != 0) {
      top = y;
      break;
    }
  EXPECT_NEAR(top, 139, 1.5) << "the hump's top";
  int left = 126, right = 126;
  while (left > 60 && cover.index(left - 1, 158) != 0) --left;
  while (right < 190 && cover.index(right + 1, 158) != 0) ++right;
  EXPECT_NEAR(left, 92, 3);
  EXPECT_NEAR(right, 160, 3);
  expect_lettering_in(cover, "°C x10", {88, 176, 164, 199}, Fit{3, 3});
}

// The plate's hump covers the hub, 24 px across, at every needle angle; the
// blade shows above the plate all the way from one stop to the other.
TEST(CoolantTemperatureCover, PlateHidesTheHubAtEveryAngle) {
  const std::vector<double> values = sweep(300, 800, 2.5);
  const gaugehost::Rgb plate = expect_cover_hides_hub(name, at_place(1), 2, values, 12.5);
  const double lum = luminance(plate);
  EXPECT_TRUE(lum > 25 && lum < 110 && std::abs(plate.r - plate.b) < 16)
      << "the plate at the pivot is not dark grey: " << int(plate.r) << ", " << int(plate.g)
      << ", " << int(plate.b);
  expect_blade_shows(name, at_place(1), values, 45, 88);
}

}  // namespace
