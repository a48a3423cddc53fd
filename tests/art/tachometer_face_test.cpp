// The Tachometer face as painted: 50 marks where the hands read, the 0 mark
// on the pivot's column, numerals and lettering in their places, a grained
// dial, a lit bezel and four screws turned differently.
#include <gtest/gtest.h>

#include <cmath>

#include "art_support.h"

using namespace arttest;

namespace {

constexpr double bright = 150;
constexpr double pivot = 126;

const Bitmap &face() {
  static const Bitmap bm = [] {
    const ManifestEntry *e = manifest_entry(5888);
    if (!e) throw std::runtime_error("the Tachometer face, 5888, is not painted");
    return painted(e->name);
  }();
  return bm;
}

// The pixel at `radius` from the pivot in the direction `angle` (degrees
// clockwise from straight up).
std::pair<int, int> along(double angle, double radius) {
  const double a = angle * M_PI / 180.0;
  return {static_cast<int>(std::lround(pivot + radius * std::sin(a))),
          static_cast<int>(std::lround(pivot - radius * std::cos(a)))};
}

double lum_along(double angle, double radius) {
  auto [x, y] = along(angle, radius);
  return face().luminance(x, y);
}

TEST(TachometerFace, FiftyMarksBetweenTheirRadii) {
  ASSERT_TRUE(face().faults.empty());
  for (int i = 0; i < 50; ++i) {
    const double angle = i * 7.2;
    const bool long_mark = i % 5 == 0;
    const double inner = long_mark ? 88 : 96;
    for (double r = inner + 1.5; r <= 103.5; r += 1.0)
      EXPECT_GE(lum_along(angle, r), bright) << "mark " << i << " at r " << r;
    // Dial paint just inside the mark and half-way to the next one.
    EXPECT_LT(lum_along(angle, inner - 3), 80) << "mark " << i << " reaches in past r " << inner;
    EXPECT_LT(lum_along(angle + 3.6, 100), 80) << "between marks " << i << " and " << i + 1;
  }
}

TEST(TachometerFace, ZeroMarkIsFivePixelsCentredOnThePivotColumn) {
  for (int y : {23, 26, 30, 36}) {  // r 103 to 90 above the pivot
    for (int x = 124; x <= 128; ++x) EXPECT_GE(face().luminance(x, y), bright) << x << ", " << y;
    EXPECT_LT(face().luminance(123, y), bright) << "row " << y;
    EXPECT_LT(face().luminance(129, y), bright) << "row " << y;
  }
}

// The bright ink of a numeral near its stated place: its box and its centre.
struct Ink {
  int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
  int count = 0;
};

// Bright pixels in the box, and only those that `keep` accepts.
template <typename Keep>
Ink ink_in(int x0, int y0, int x1, int y1, Keep keep) {
  Ink ink;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (face().luminance(x, y) >= bright && keep(x, y)) {
        ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
        ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
        ++ink.count;
      }
  return ink;
}

Ink ink_in(int x0, int y0, int x1, int y1) {
  return ink_in(x0, y0, x1, y1, [](int, int) { return true; });
}

TEST(TachometerFace, NumeralsThirtyThreeTallAtRadius67) {
  for (double angle : {0.0, 72.0, 144.0, 216.0, 288.0}) {
    auto [cx, cy] = along(angle, 67);
    // The numeral ring only: inside the marks, outside the two lines of
    // lettering, and within 14 degrees of the numeral's angle.
    const Ink ink = ink_in(cx - 20, cy - 20, cx + 20, cy + 20, [angle](int x, int y) {
      const double r = std::hypot(x - pivot, y - pivot);
      double a = std::atan2(x - pivot, pivot - y) * 180.0 / M_PI - angle;
      a = std::fmod(a + 540.0, 360.0) - 180.0;
      const bool lettering = (x >= 80 && x <= 172 && y >= 92 && y <= 108) ||
                             (x >= 102 && x <= 154 && y >= 147 && y <= 163);
      return r > 40 && r < 86 && std::fabs(a) < 14 && !lettering;
    });
    SCOPED_TRACE("numeral at " + std::to_string(angle));
    ASSERT_GT(ink.count, 60);
    EXPECT_NEAR(ink.y1 - ink.y0 + 1, 33, 2) << "height";
    EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, cy, 1.5) << "vertical centre";
    EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, cx, 1.5) << "horizontal centre";
    // Upright, narrow technical figures: taller than wide.
    EXPECT_LT(ink.x1 - ink.x0 + 1, 26);
  }
}

TEST(TachometerFace, LetteringFillsItsBoxesAndNothingElse) {
  struct Line {
    const char *what;
    int x0, y0, x1, y1;           // the box
    int ax0, ay0, ax1, ay1;       // the area round it that only lettering reaches
  };
  const Line lines[] = {
      {"ОБОРОТЫ", 81, 93, 171, 107, 75, 84, 177, 114},
      {"X 100", 103, 148, 153, 162, 97, 140, 156, 166},
  };
  for (const Line &l : lines) {
    SCOPED_TRACE(l.what);
    const Ink ink = ink_in(l.ax0, l.ay0, l.ax1, l.ay1);
    ASSERT_GT(ink.count, 40);
    EXPECT_GE(ink.x0, l.x0);
    EXPECT_LE(ink.x1, l.x1);
    EXPECT_GE(ink.y0, l.y0);
    EXPECT_LE(ink.y1, l.y1);
    // Fitted to the box: its full height, and most of its width.
    EXPECT_GE(ink.y1 - ink.y0 + 1, (l.y1 - l.y0 + 1) - 2);
    EXPECT_GE(ink.x1 - ink.x0 + 1, (l.x1 - l.x0 + 1) * 8 / 10);
  }
}

TEST(TachometerFace, DialIsDarkGrainedPaintNeverSeeThrough) {
  std::set<int> indices;
  for (int y = 114; y <= 140; ++y)
    for (int x = 110; x <= 142; ++x) {
      EXPECT_FALSE(face().see_through(x, y)) << x << ", " << y;
      EXPECT_LT(face().luminance(x, y), 60) << x << ", " << y;
      indices.insert(face().index(x, y));
    }
  EXPECT_GE(indices.size(), 4u) << "the dial is a flat fill, not grained";
  // Everywhere on the dial, marks or not, is drawn.
  for (double angle = 0; angle < 360; angle += 5)
    for (double r = 0; r <= 104; r += 4) {
      auto [x, y] = along(angle, r);
      EXPECT_FALSE(face().see_through(x, y)) << x << ", " << y;
    }
}

TEST(TachometerFace, BezelLitUpperLeftShadedLowerRight) {
  for (double angle = 0; angle < 360; angle += 15)
    for (double r = 109; r <= 119; r += 2) {
      auto [x, y] = along(angle, r);
      EXPECT_FALSE(face().see_through(x, y)) << "bezel at " << x << ", " << y;
    }
  double lit = 0, shaded = 0;
  for (double r = 110; r <= 118; r += 1) lit += lum_along(315, r), shaded += lum_along(135, r);
  EXPECT_GT(lit, shaded + 9 * 20) << "upper left should be lighter than lower right";
  // Black outside the housing, between the screws.
  for (double angle : {0.0, 90.0, 180.0, 270.0})
    EXPECT_TRUE(face().see_through(along(angle, 124).first, along(angle, 124).second)) << angle;
  for (auto [x, y] : {std::pair{0, 0}, {250, 0}, {0, 250}, {250, 250}})
    EXPECT_TRUE(face().see_through(x, y));
}

// The direction of a screw's slot: the long axis of its darkest pixels, in
// degrees, 0 to 180.
double slot_direction(int cx, int cy) {
  double sx = 0, sy = 0, n = 0;
  std::vector<std::pair<int, int>> slot;
  for (int y = cy - 9; y <= cy + 9; ++y)
    for (int x = cx - 9; x <= cx + 9; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 81 && !face().see_through(x, y) &&
          face().luminance(x, y) < 22)
        slot.push_back({x, y}), sx += x, sy += y, ++n;
  if (n < 8) return -1;
  const double mx = sx / n, my = sy / n;
  double xx = 0, yy = 0, xy = 0;
  for (auto [x, y] : slot) xx += (x - mx) * (x - mx), yy += (y - my) * (y - my), xy += (x - mx) * (y - my);
  double a = 0.5 * std::atan2(2 * xy, xx - yy) * 180.0 / M_PI;
  return a < 0 ? a + 180 : a;
}

TEST(TachometerFace, FourScrewsTwentyFiveAcrossSlotsTurnedDifferently) {
  const std::pair<int, int> screws[] = {{25, 34}, {226, 34}, {25, 221}, {226, 221}};
  std::vector<double> turns;
  for (auto [cx, cy] : screws) {
    SCOPED_TRACE("screw at " + std::to_string(cx) + ", " + std::to_string(cy));
    int across = 0;
    for (int x = cx - 16; x <= cx + 16; ++x) across += !face().see_through(x, cy);
    EXPECT_NEAR(across, 25, 2);
    const double turn = slot_direction(cx, cy);
    ASSERT_GE(turn, 0) << "no slot found";
    turns.push_back(turn);
  }
  for (std::size_t i = 0; i < turns.size(); ++i)
    for (std::size_t j = i + 1; j < turns.size(); ++j) {
      double d = std::fabs(turns[i] - turns[j]);
      d = std::min(d, 180 - d);
      EXPECT_GE(d, 20) << "screws " << i << " and " << j << " have slots turned alike";
    }
}

}  // namespace
