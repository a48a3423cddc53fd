// The Vertical Speed Indicator's face against its needle's calibration, both
// read from the built module: every table entry and both stops put the
// needle on the long mark of its reading.
#include "flight_support.h"

using namespace flighttest;

namespace {

const std::string name = "Vertical Speed Indicator";
constexpr std::uint32_t needle_id = 6403;

// Long marks run from r 88 out to 105.5.
MarkCase long_mark(const std::string &what, double value) {
  return {what, needle_id, value, 89.5, 104.5, 0};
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
  const gaugehost::IndexedImage &face = face_of(name);
  int marks = 0;
  bool in_mark = false, first_white = false;
  for (double a = 0; a < 360; a += 0.05) {
    const Pixel p = along(126, 126, a, 102);
    const bool white = luminance(face, p.x, p.y) >= mark_white;
    if (a == 0) first_white = white;
    if (white && !in_mark) ++marks;
    in_mark = white;
  }
  // A mark that straddles straight up is counted at both ends of the sweep.
  if (first_white && in_mark) --marks;
  EXPECT_EQ(marks, 40);
}

// Numerals, the two strokes from the 0 and the two words, each in its box;
// inside the ring of marks (r 86) nothing else is white near them.
TEST(VerticalSpeedFace, NumeralsStrokesAndWordsInTheirBoxes) {
  expect_lettering_in_boxes(face_of(name), {
      {"0", 44, 114, 60, 138},
      {"climb 5", 60, 68, 75, 92},
      {"climb 10", 90, 47, 115, 71},
      {"climb 20", 154, 67, 187, 91},
      {"30", 175, 115, 208, 139},
      {"descent 5", 60, 157, 75, 182},
      {"descent 10", 89, 178, 114, 202},
      {"descent 20", 155, 162, 188, 186},
      {"stroke above the 0", 53, 93, 62, 111},
      {"stroke below the 0", 52, 141, 62, 156},
      {"ПОДЪЕМ", 69, 95, 131, 110},
      {"СПУСК", 67, 140, 118, 153},
  }, 86);
}

}  // namespace
