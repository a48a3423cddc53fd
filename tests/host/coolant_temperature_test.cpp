// The Coolant Temperature face against its needle's calibration, both read
// from the built module: the needle, turning about (126, 162), stands on the
// mark of every tenth degree Celsius of its Rankine scale, holds on the end
// marks beyond both stops, and never shows its hub past the cover's plate.
#include "engine_scales_support.h"

using namespace enginetest;

namespace {

const std::string name = "Coolant Temperature";

// All marks start at r 82.5 about the pivot. Long marks reach past r 109,
// short ones stop at about 104.5, the two below -50 C at about 107.
MarkCase long_mark(const std::string &what, double value) { return {what, value, 84, 108.5, 113} ; }
MarkCase short_mark(const std::string &what, double value) { return {what, value, 84, 103, 107.5}; }
MarkCase lower_mark(const std::string &what, double value) { return {what, value, 84, 105.5, 110}; }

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

// The plate's hump covers the hub, 24 px across, at every needle angle; the
// blade shows above the plate all the way from one stop to the other.
TEST(CoolantTemperatureCover, PlateHidesTheHubAtEveryAngle) {
  const std::vector<double> values = sweep(300, 800, 2.5);
  const gaugehost::Rgb plate = expect_cover_hides_hub(name, values, 12.5);
  const double lum = 0.299 * plate.r + 0.587 * plate.g + 0.114 * plate.b;
  EXPECT_TRUE(lum > 25 && lum < 110 && std::abs(plate.r - plate.b) < 16)
      << "the plate at the pivot is not dark grey: " << int(plate.r) << ", " << int(plate.g)
      << ", " << int(plate.b);
  expect_blade_shows(name, values, 45, 88);
}

}  // namespace
