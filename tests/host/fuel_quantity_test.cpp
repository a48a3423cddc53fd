// The Fuel Quantity face against its needle's calibration, both read from the
// built module: the needle stands on the 0, 25, 50, 75 and 100 marks at their
// fractions, rests on the end marks beyond both stops, and turns under the
// orange hub cap of the cover at every angle.
#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "Fuel Quantity";

// The marks run from the arc, r 79 about the pivot, out past r 108.
MarkCase mark(const std::string &what, double value) { return {what, at_place(1), value, 81, 108, {114}}; }

TEST(FuelQuantityFace, TableEntriesAndStatedReadingsStandOnTheirMarks) {
  const MarkCase cases[] = {
      mark("0, far below the table", -1),
      mark("0, entry 1", -0.1),
      mark("0, entry 2", 0.0),
      mark("25", 0.25),
      mark("50, entry 3", 0.5),
      mark("75", 0.75),
      mark("100, entry 4", 0.99),
      mark("100, entry 5", 1.0),
      mark("100, far above the table", 2.0),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// The arc meets the inner ends of the marks where the needle's table points
// lie: every table point is white on the face, and the arc runs between the
// 0 and 100 marks and no further.
TEST(FuelQuantityFace, TablePointsLieOnTheMarksAndTheArcSpansTheScale) {
  const gaugehost::IndexedImage &face = bitmap(element(name, 0).resource_id);
  const gaugehost::Element &needle = element(name, 1);
  ASSERT_EQ(needle.calibration_table.size(), 5u);
  for (const gaugehost::CalibrationEntry &e : needle.calibration_table)
    EXPECT_GE(luminance(face, e.point.x, e.point.y), mark_white)
        << "table point (" << e.point.x << ", " << e.point.y << ") for " << e.value;
  for (double a = 292.5; a <= 360 + 67.5; a += 1.5)
    EXPECT_GE(luminance(face, along(needle.position, a, 79)), mark_white) << "arc at " << a;
  for (double a : {285.0, 75.0, 180.0})
    EXPECT_LT(luminance(face, along(needle.position, a, 79)), not_white) << "arc reaches " << a;
}

// Numerals 0 50 100 outside the marks and ТОПЛИВО.% below the arc, each in
// its box.
TEST(FuelQuantityFace, NumeralsAndLetteringInTheirBoxes) {
  const gaugehost::IndexedImage &face = bitmap(element(name, 0).resource_id);
  const gaugehost::FacePoint pivot = element(name, 1).position;
  // Leave out the arc and the marks: pixels within 3.5 px of the arc, or of
  // a mark out to r 111.5.
  auto off_the_scale = [&](int x, int y) {
    const double r = std::hypot(x - pivot.x, y - pivot.y);
    if (std::fabs(r - 79) < 3.5) return false;
    if (r > 111.5) return true;
    for (double a : {291.3, 325.35, 359.7, 34.65, 68.7})
      if (std::fabs(r * std::sin(off_angle(pivot, x, y, a) * M_PI / 180.0)) < 4 &&
          std::fabs(off_angle(pivot, x, y, a)) < 90)
        return false;
    return true;
  };
  expect_lettering_in(face, "0", {37, 95, 50, 114}, Fit{3, 3}, white, off_the_scale);
  expect_lettering_in(face, "50", {111, 28, 139, 46}, Fit{3, 3}, white, off_the_scale);
  expect_lettering_in(face, "100", {190, 94, 227, 113}, Fit{3, 3}, white, off_the_scale);
  expect_lettering_in(face, "ТОПЛИВО.%", {61, 130, 196, 149}, Fit{2, 3}, white, off_the_scale);
}

// The cap, 54 px across on the pivot, covers the hub (24 px) and the stem at
// every angle; the blade shows beyond it.
TEST(FuelQuantityCover, OrangeCapHidesTheHubAtEveryAngle) {
  const std::vector<double> values = sweep(-0.2, 1.2, 0.01);
  const gaugehost::Rgb cap = expect_cover_hides_hub(name, at_place(1), 2, values, 24.5);
  EXPECT_TRUE(cap.r > 170 && cap.g > 90 && cap.g < 180 && cap.b < 110 && cap.r > cap.g + 40)
      << "the cap at the pivot is not orange: " << int(cap.r) << ", " << int(cap.g) << ", "
      << int(cap.b);
  // The cap spans x 99 to 152 and y 135 to 188; the rest of the cover's
  // middle is see-through.
  const gaugehost::IndexedImage &cover = bitmap(element(name, 2).resource_id);
  const Ink disc = ink_in(cover, {60, 60, 190, 200}, opaque);
  EXPECT_NEAR(disc.x0, 99, 1);
  EXPECT_NEAR(disc.x1, 152, 1);
  EXPECT_NEAR(disc.y0, 135, 1);
  EXPECT_NEAR(disc.y1, 188, 1);
  expect_blade_shows(name, at_place(1), values, 30, 88);
}

}  // namespace
