// The Airspeed face against its needle's calibration, both read from the
// built module: every table entry, both stops and the readings between the
// entries put the needle on the white mark the scale gives them.
#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "Airspeed";
constexpr std::uint32_t needle_id = 4611;

// Short marks from r 97-99 to 105.5; long marks from r 90.5. The white run
// checked lies well inside either; a short mark shows paint at r 95.
MarkCase short_mark(const std::string &what, double value) {
  return {what, drawing(needle_id), value, 99.5, 104.5, {95}, Reach::within_a_pixel};
}
MarkCase long_mark(const std::string &what, double value) {
  return {what, drawing(needle_id), value, 91.5, 104.5, {}, Reach::within_a_pixel};
}

TEST(AirspeedFace, NeedleStandsOnTheMarkOfItsReading) {
  const MarkCase cases[] = {
      // Below the scale and both entries of the first stop: the first mark.
      short_mark("first mark (80), below the table", -50),
      short_mark("first mark (80), at rest", 0),
      short_mark("first mark (80), entry 1", 69.4),
      short_mark("first mark (80), entry 2", 69.5),
      long_mark("long mark 30, entry 3", 261),
      long_mark("long mark 80, entry 4", 695),
      long_mark("long mark 80, entry 5", 696),
      long_mark("long mark 80, above the table", 2000),
      // Between the entries the two spacings follow the table's two steps.
      short_mark("mark of 190", 165.1),
      long_mark("long mark of 550", 478),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// Every mark of the scale: the value 0.869 x reading puts the needle on it.
// The table's entries are that product rounded, so this holds to a fraction
// of a mark's width over the whole scale.
TEST(AirspeedFace, EveryReadingFrom80To800MeetsItsMark) {
  for (int reading = 80; reading <= 800; reading += 10) {
    const bool long_one = reading == 100 || reading == 150 || reading == 200 ||
                          reading == 250 || (reading >= 300 && reading % 50 == 0);
    const std::string what = "reading " + std::to_string(reading);
    expect_on_mark(name, long_one ? long_mark(what, 0.869 * reading) : short_mark(what, 0.869 * reading));
  }
}

// 100 is 0.869 x 115: the needle stands half-way between the marks of 110
// and 120, on dial paint.
TEST(AirspeedFace, Value100StandsBetweenTwoMarks) {
  const double angle = angle_for(needle(name, drawing(needle_id)), 100);
  EXPECT_TRUE(along_is(Tone::dark, face_of(name), dial_centre, angle, 98, 105, 1)) << "a mark there";
}

// 73 marks in all round the ring, none across the unmarked top.
TEST(AirspeedFace, SeventyThreeMarksAndNoneAcrossTheTop) {
  const gaugehost::IndexedImage &face = face_of(name);
  for (double a = 0; a < 360; a += 0.05)
    if (a > 329.5 || a < 16.5) {
      EXPECT_LT(luminance(face, along(dial_centre, a, 102)), mark_white) << "a mark at " << a << " degrees";
    }
  EXPECT_EQ(marks_round(face, dial_centre, 102), 73);
}

// Numerals about 20 px tall centred where the dial gives them, and the two
// lines of lettering in their boxes.
TEST(AirspeedFace, NumeralsAndLetteringInPlace) {
  struct Numeral {
    const char *text;
    int x, y;
  };
  const Numeral numerals[] = {{"10", 166, 62}, {"15", 193, 94},  {"20", 196, 140}, {"25", 180, 176},
                              {"30", 150, 200}, {"40", 104, 200}, {"50", 76, 178},  {"60", 57, 136},
                              {"70", 63, 92},   {"80", 88, 62}};
  const gaugehost::IndexedImage &face = face_of(name);
  for (const Numeral &n : numerals) {
    SCOPED_TRACE(n.text);
    // Just the numeral: inside the marks, clear of the lettering.
    const Ink ink = ink_in(face, {n.x - 17, n.y - 13, n.x + 17, n.y + 13}, white, within(dial_centre, 88));
    ASSERT_GT(ink.count, 40);
    EXPECT_NEAR(ink.height(), 20, 1.5);
    EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, n.x, 1.5);
    EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, n.y, 1.5);
  }
  // The words in their boxes; each numeral stands in a box 20 tall round its
  // centre, as wide as two narrow figures.
  std::vector<Lettering> items = {{"СКОРОСТЬ", {82, 91, 179, 106}}, {"x10", {111, 160, 137, 174}}};
  for (const Numeral &n : numerals) items.push_back({n.text, {n.x - 14, n.y - 10, n.x + 14, n.y + 10}});
  expect_lettering_in_boxes(face, items, Fit{3, 2}, within(dial_centre, 88));
}

}  // namespace
