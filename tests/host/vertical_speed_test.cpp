// The Vertical Speed Indicator's face against its needle's calibration, both
// read from the built module: every table entry and both stops put the
// needle on the long mark of its reading.
#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "Vertical Speed Indicator";
constexpr std::uint32_t needle_id = 6403;

// Long marks run from r 88 out to 105.5.
MarkCase long_mark(const std::string &what, double value) {
  return {what, drawing(needle_id), value, 89.5, 104.5, {}, Reach::within_a_pixel};
}

TEST(VerticalSpeedFace, NeedleStandsOnTheMarkOfItsReading) {
  const MarkCase cases[] = {
      long_mark("30 from the descent side, below the table", -10000),
      long_mark("30 from the descent side, entry 1", -3901),
      long_mark("30 from the descent side, entry 2", -3900),
      long_mark("descent 20", -2600),
      long_mark("descent 10", -1300),
      long_mark("0 at nine o'clock", 0),
      long_mark("climb 10", 1300),
      long_mark("climb 20", 2600),
      long_mark("30 from the climb side, entry 8", 3900),
      long_mark("30 from the climb side, entry 9", 3901),
      long_mark("30 from the climb side, above the table", 10000),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// 40 marks round the ring, the 30 serving both halves.
TEST(VerticalSpeedFace, FortyMarks) {
  EXPECT_EQ(marks_round(face_of(name), dial_centre, 102), 40);
}

// Numerals, the two strokes from the 0 and the two words, each in its box;
// inside the ring of marks (r 86) nothing else is white near them.
TEST(VerticalSpeedFace, NumeralsStrokesAndWordsInTheirBoxes) {
  expect_lettering_in_boxes(face_of(name), {
      {"0", {44, 114, 60, 138}},
      {"climb 5", {60, 68, 75, 92}},
      {"climb 10", {90, 47, 115, 71}},
      {"climb 20", {154, 67, 187, 91}},
      {"30", {175, 115, 208, 139}},
      {"descent 5", {60, 157, 75, 182}},
      {"descent 10", {89, 178, 114, 202}},
      {"descent 20", {155, 162, 188, 186}},
      {"stroke above the 0", {53, 93, 62, 111}},
      {"stroke below the 0", {52, 141, 62, 156}},
      {"ПОДЪЕМ", {69, 95, 131, 110}},
      {"СПУСК", {67, 140, 118, 153}},
  }, Fit{3, 2}, within(dial_centre, 86));
}

}  // namespace
