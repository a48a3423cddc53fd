// The Altimeter from the built module: its face against the two hands'
// calibration, the turning disc's art, the disc hiding the red pivot pixel
// at every turn, and the three pointers read as a clock.
#include <algorithm>

#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string name = "Altimeter";
constexpr std::uint32_t long_hand = 4355, short_hand = 4358, disc = 4361;

// Long marks (every 18 degrees) from r 89, short ones from r 96, all out to
// r 105; a short mark shows paint at r 92.
MarkCase long_mark(const std::string &what, std::uint32_t hand, double value) {
  return {what, drawing(hand), value, 90, 104, {}, Reach::within_a_pixel};
}
MarkCase short_mark(const std::string &what, std::uint32_t hand, double value) {
  return {what, drawing(hand), value, 97, 104, {92}, Reach::within_a_pixel};
}

TEST(AltimeterFace, HandsStandOnTheMarksOfTheirReadings) {
  const MarkCase cases[] = {
      long_mark("long hand at 0 on the 0", long_hand, 0),
      long_mark("long hand at 500 on the 5", long_hand, 500),
      long_mark("long hand at 998.5, end of its table, on the 0", long_hand, 998.5),
      long_mark("long hand at 1000 on the 0", long_hand, 1000),
      long_mark("long hand at 10000 on the 0", long_hand, 10000),
      long_mark("long hand at -100 on the 9", long_hand, -100),
      long_mark("short hand at 0 on the 0", short_hand, 0),
      long_mark("short hand at 500 half-way from 0 to 1", short_hand, 500),
      long_mark("short hand at 998.5 just short of the 1", short_hand, 998.5),
      long_mark("short hand at 9998.5, end of its table, on the 0", short_hand, 9998.5),
      long_mark("short hand at 10000 on the 0", short_hand, 10000),
      long_mark("short hand at 12000 on the 2", short_hand, 12000),
  };
  for (const MarkCase &c : cases) expect_on_mark(name, c);
}

// On the long hand each of the hundred marks is 10.
TEST(AltimeterFace, LongHandMeetsEveryMarkInTens) {
  for (int mark = 0; mark < 100; ++mark) {
    const std::string what = "long hand at " + std::to_string(mark * 10);
    expect_on_mark(name, mark % 5 == 0 ? long_mark(what, long_hand, mark * 10.0)
                                       : short_mark(what, long_hand, mark * 10.0));
  }
}

TEST(AltimeterFace, OnePureRedPixelOnThePivot) {
  const gaugehost::IndexedImage &face = face_of(name);
  std::vector<std::pair<int, int>> red;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x) {
      const gaugehost::Rgb c = face.palette[face.index(x, y)];
      if (c.r == 255 && c.g == 0 && c.b == 0) red.push_back({x, y});
    }
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0], std::make_pair(126, 126));
}

// Numerals 0 to 9, upright, about 20 px tall, 74 px out at every 36 degrees.
TEST(AltimeterFace, TenNumeralsRoundTheDial) {
  const gaugehost::IndexedImage &face = face_of(name);
  for (int digit = 0; digit < 10; ++digit) {
    SCOPED_TRACE("numeral " + std::to_string(digit));
    const Pixel c = along(dial_centre, digit * 36.0, 74);
    const Ink ink = ink_in(face, {c.x - 12, c.y - 13, c.x + 12, c.y + 13}, white, within(dial_centre, 87));
    ASSERT_GT(ink.count, 30);
    EXPECT_NEAR(ink.height(), 20, 1.5);
    EXPECT_LT(ink.width(), ink.height()) << "narrow upright figures";
    EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, c.x, 1.5);
    EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, c.y, 1.5);
  }
}

// The disc lies over the face and under both hands; drawn alone over the
// face at any turn, it hides the red pixel with its own grey.
TEST(AltimeterDisc, HidesTheRedPivotPixelAtEveryTurn) {
  gaugehost::Gauge face_and_disc = gauge(name);
  ASSERT_GE(face_and_disc.elements_in_order.size(), 2u);
  ASSERT_EQ(face_and_disc.elements_in_order[1].resource_id, disc);
  face_and_disc.elements_in_order.resize(2);
  gaugehost::VariableFrameSource frames;
  for (double altitude = -5000; altitude <= 105000; altitude += 2500) {
    const gaugehost::GaugeDrawing drawing =
        gaugehost::compose_gauge(face_and_disc, bitmaps(), {{74, altitude}}, frames);
    const std::uint8_t *p = &drawing.image.rgba[drawing.image.offset(126, 126)];
    SCOPED_TRACE("altitude " + std::to_string(altitude));
    EXPECT_EQ(p[3], 255);
    // Grey: the three channels within a few levels of each other.
    EXPECT_LE(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 6)
        << "pivot shows " << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]);
  }
}

TEST(AltimeterDisc, ArrowUpWithItsTipOn62_9) {
  const gaugehost::IndexedImage &d = bitmap(disc);
  ASSERT_EQ(d.width, 125);
  ASSERT_EQ(d.height, 125);
  EXPECT_GE(luminance(d, 62, 9), mark_white) << "the tip";
  for (int y = 5; y <= 8; ++y)
    for (int x = 58; x <= 66; ++x) EXPECT_LT(luminance(d, x, y), mark_white) << x << ", " << y;
  // Straight up: the white of every row of the arrow is centred on x 62.
  for (int y = 10; y <= 34; ++y) {
    double sum = 0, n = 0;
    for (int x = 50; x <= 75; ++x)
      if (luminance(d, x, y) >= mark_white) sum += x, ++n;
    ASSERT_GT(n, 0) << "no arrow in row " << y;
    EXPECT_NEAR(sum / n, 62, 0.75) << "row " << y;
  }
}

TEST(AltimeterDisc, LetteringInItsBoxAndTwoDarkDots) {
  const gaugehost::IndexedImage &d = bitmap(disc);
  const Ink ink = ink_in(d, {10, 37, 115, 60});
  EXPECT_GE(ink.x0, 25);
  EXPECT_LE(ink.x1, 101);
  EXPECT_GE(ink.y0, 40);
  EXPECT_LE(ink.y1, 55);
  EXPECT_GE(ink.width(), 70) << "ВЫСОТА should run across the disc";
  EXPECT_GE(ink.height(), 14);
  for (int x : {38, 88}) {
    // Darker than the disc's grey a few pixels above and below.
    EXPECT_LT(luminance(d, x, 63) + 15, luminance(d, x, 70)) << "dot at x " << x;
    EXPECT_LT(luminance(d, x, 63) + 15, luminance(d, x, 56)) << "dot at x " << x;
  }
}

TEST(AltimeterDisc, RoundAndInsideTheNumerals) {
  const gaugehost::IndexedImage &d = bitmap(disc);
  for (double a = 0; a < 360; a += 3) {
    for (double r = 0; r <= 56; r += 2) {
      const Pixel p = along({63, 63}, a, r);
      EXPECT_NE(d.index(p.x, p.y), 0) << "see-through inside the disc at " << p.x << ", " << p.y;
    }
    // The numerals' ink starts about 64 px from the pivot.
    const Pixel out = along({63, 63}, a, 61);
    if (out.x >= 0 && out.y >= 0 && out.x < d.width && out.y < d.height) {
      EXPECT_EQ(d.index(out.x, out.y), 0) << "the disc reaches " << out.x << ", " << out.y;
    }
  }
}

// --- Read as a clock -----------------------------------------------------------

// Where each pointer stands for an altitude: the long and short hands'
// directions, and the arrow's, 90 degrees anticlockwise of the disc's zero
// direction.
struct Pointers {
  double long_hand, short_hand, arrow;
};

Pointers pointers_at(double altitude) {
  const double disc_direction = angle_for(needle(name, drawing(disc)), altitude);
  return {angle_for(needle(name, drawing(long_hand)), altitude),
          angle_for(needle(name, drawing(short_hand)), altitude),
          gaugehost::normalize_degrees(disc_direction - 90)};
}

// What a pilot reads off the dial: the hundreds from the long hand, then
// the thousands digit that the short hand stands nearest to once the long
// hand's share is taken off, then the ten-thousands from the arrow the same way.
double read_dial(const Pointers &p) {
  const double hundreds = p.long_hand / 360 * 1000;  // 0 to 1000
  const double short_reading = p.short_hand / 360 * 10000;
  const double thousands = std::fmod(std::round((short_reading - hundreds) / 1000) + 10, 10);
  const double below_ten_thousand = thousands * 1000 + hundreds;
  const double arrow_reading = p.arrow / 360 * 100000;
  const double ten_thousands =
      std::fmod(std::round((arrow_reading - below_ten_thousand) / 10000) + 10, 10);
  return ten_thousands * 10000 + below_ten_thousand;
}

// The numeral each pointer has passed and the one it is heading for
// (numerals every 36 degrees, 0 at the top).
struct Between {
  int from, to;
};

bool stands_between(double angle, Between b) {
  const double lo = b.from * 36.0, hi = (b.to == 0 ? 10 : b.to) * 36.0;
  return angle >= lo && angle < hi;
}

TEST(AltimeterClock, PointersStandWhereTheReadingIsTaken) {
  struct Case {
    double altitude;
    Between long_hand, short_hand, arrow;
  };
  const Case cases[] = {
      // 3470: the long hand past the 4 towards the 5, the short hand past
      // the 3, the arrow not yet at the 1.
      {3470, {4, 5}, {3, 4}, {0, 1}},
      // 12000: the long hand just past the 0, the short hand just short of
      // the 2, the arrow past the 1.
      {12000, {0, 1}, {1, 2}, {1, 2}},
      {500, {5, 6}, {0, 1}, {0, 1}},
      {47250, {2, 3}, {7, 8}, {4, 5}},
      {86420, {4, 5}, {6, 7}, {8, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("altitude " + std::to_string(c.altitude));
    const Pointers p = pointers_at(c.altitude);
    EXPECT_TRUE(stands_between(p.long_hand, c.long_hand)) << "long hand at " << p.long_hand;
    EXPECT_TRUE(stands_between(p.short_hand, c.short_hand)) << "short hand at " << p.short_hand;
    EXPECT_TRUE(stands_between(p.arrow, c.arrow)) << "arrow at " << p.arrow;
  }
  // At 12000 the long hand is within a tenth of a mark of the 0, and the
  // short hand within a tenth of a numeral of the 2.
  const Pointers at_12000 = pointers_at(12000);
  EXPECT_LT(at_12000.long_hand, 0.36);
  EXPECT_NEAR(at_12000.short_hand, 72, 3.6);
}

TEST(AltimeterClock, ReadingTheThreePointersGivesTheAltitude) {
  for (double altitude = 0; altitude < 99990; altitude += 137) {
    const double read = read_dial(pointers_at(altitude));
    EXPECT_NEAR(read, altitude, 10) << "the dial reads " << read;
  }
}

// At 0 the arrow stands 1.27 degrees anticlockwise of upright: just left of
// the 0, as the disc's table points a little above the pivot's row.
TEST(AltimeterClock, ArrowJustLeftOfTheZeroAtRest) {
  const Pointers p = pointers_at(0);
  EXPECT_NEAR(p.arrow, 360 - 1.27, 0.01);
  EXPECT_NEAR(p.long_hand, 0, 1e-9);
  EXPECT_NEAR(p.short_hand, 0, 1e-9);
}

}  // namespace
