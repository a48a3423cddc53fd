// The Fuel Quantity face against its needle's calibration, both read from the
// built module: the needle stands on the 0, 25, 50, 75 and 100 marks at their
// fractions, rests on the end marks beyond both stops, and turns under the
// orange hub cap of the cover at every angle.
#include "engine_scales_support.h"

using namespace enginetest;

namespace {

const std::string name = "Fuel Quantity";

// The marks run from the arc, r 79 about the pivot, out past r 108.
MarkCase mark(const std::string &what, double value) { return {what, value, 81, 108, 114}; }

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

// The cap, 54 px across on the pivot, covers the hub (24 px) and the stem at
// every angle; the blade shows beyond it.
TEST(FuelQuantityCover, OrangeCapHidesTheHubAtEveryAngle) {
  const std::vector<double> values = sweep(-0.2, 1.2, 0.01);
  const gaugehost::Rgb cap = expect_cover_hides_hub(name, values, 24.5);
  EXPECT_TRUE(cap.r > 170 && cap.g > 90 && cap.g < 180 && cap.b < 110 && cap.r > cap.g + 40)
      << "the cap at the pivot is not orange: " << int(cap.r) << ", " << int(cap.g) << ", "
      << int(cap.b);
  expect_blade_shows(name, values, 30, 88);
}

}  // namespace
