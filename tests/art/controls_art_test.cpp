// The cockpit controls as painted. Fuel-Selector: the pointer's hub on the
// face centre in all four frames, each tip inside the click box of its own
// position, the three bars, the lettering in the outer sectors, the red
// centre pixel. Landing Gear: the two plates at their stated bounds with the
// 3 px see-through gap between them, the slot, the aircraft and words, and
// the lever knob, shaft and pivot block where each frame puts them.
#include <gtest/gtest.h>

#include <cmath>

#include "art_support.h"

using namespace arttest;

namespace {

Bitmap bitmap(int id) {
  const ManifestEntry *e = manifest_entry(id);
  if (!e) throw std::runtime_error("id " + std::to_string(id) + " is not painted");
  Bitmap bm = painted(e->name);
  if (!bm.faults.empty()) throw std::runtime_error(e->name + ": " + bm.faults[0]);
  if (bm.width != 251 || bm.height != 251) throw std::runtime_error(e->name + " is not 251 x 251");
  return bm;
}

struct PixelBox {
  int x0, y0, x1, y1;  // inclusive
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

std::string show(const PixelBox &b) {
  return "x " + std::to_string(b.x0) + " to " + std::to_string(b.x1) + ", y " +
         std::to_string(b.y0) + " to " + std::to_string(b.y1);
}

// The bounding box of the pixels inside `area` for which `keep` holds.
template <typename Keep>
PixelBox extent(PixelBox area, Keep keep) {
  PixelBox out{1000, 1000, -1, -1};
  for (int y = area.y0; y <= area.y1; ++y)
    for (int x = area.x0; x <= area.x1; ++x)
      if (keep(x, y)) {
        out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x);
        out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y);
      }
  return out;
}

constexpr PixelBox whole{0, 0, 250, 250};

// --- Fuel-Selector ----------------------------------------------------------

constexpr double centre = 126;

// A frame, the direction of its tip (degrees clockwise from straight up, as
// the description gives them), where the tip should end, and its click box
// (x, y, width, height in the records; inclusive bounds here).
struct PointerFrame {
  int id;
  const char *position;
  double tip_x, tip_y;  // the tip's end, near
  PixelBox click_box;
};

const PointerFrame pointer_frames[] = {
    {8451, "off", 126, 126 + 62, {75, 143, 174, 242}},
    {8452, "left", 73, 90, {4, 38, 83, 117}},
    {8453, "right", 177, 93, {164, 41, 243, 120}},
    {8454, "both", 126, 126 - 64, {100, 0, 149, 74}},
};

struct Direction {
  double ux, uy;  // unit vector from the centre towards the tip, y down
};

Direction towards(double x, double y) {
  const double dx = x - centre, dy = y - centre, r = std::hypot(dx, dy);
  return {dx / r, dy / r};
}

// How far a pixel lies from the centre along `d`, and across it.
double along(const Direction &d, int x, int y) { return (x - centre) * d.ux + (y - centre) * d.uy; }
double across(const Direction &d, int x, int y) { return (x - centre) * -d.uy + (y - centre) * d.ux; }

bool reddish(const Rgb &c) { return c.r >= 60 && c.r > 2 * c.g && c.r > 2 * c.b; }

void PrintTo(const PointerFrame &f, std::ostream *os) { *os << f.id << " (" << f.position << ")"; }

class Pointer : public testing::TestWithParam<PointerFrame> {};

TEST_P(Pointer, HubIsADiscAbout51AcrossOnTheCentre) {
  const PointerFrame &f = GetParam();
  const Bitmap bm = bitmap(f.id);
  const Direction d = towards(f.tip_x, f.tip_y);
  // Across the pointer's axis the hub is the widest part: walk out both
  // ways until the see-through and compare the two sides.
  auto reach = [&](double sx, double sy) {
    int r = 0;
    while (r < 40 && !bm.see_through(static_cast<int>(std::lround(centre + sx * (r + 1))),
                                     static_cast<int>(std::lround(centre + sy * (r + 1)))))
      ++r;
    return r;
  };
  const int one_side = reach(-d.uy, d.ux), other_side = reach(d.uy, -d.ux);
  EXPECT_NEAR(one_side + other_side + 1, 51, 3) << "hub width across the pointer";
  EXPECT_LE(std::abs(one_side - other_side), 1) << "hub off the centre across the pointer";
  for (int y = 110; y <= 142; ++y)
    for (int x = 110; x <= 142; ++x)
      if (std::hypot(x - centre, y - centre) <= 22) {
        ASSERT_TRUE(reddish(bm.colour(x, y))) << "hub not red at " << x << ", " << y;
      }
}

TEST_P(Pointer, TipLiesInItsOwnClickBox) {
  const PointerFrame &f = GetParam();
  const Bitmap bm = bitmap(f.id);
  const Direction d = towards(f.tip_x, f.tip_y);
  double reach = 0;
  int far_x = 0, far_y = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x)
      if (!bm.see_through(x, y) && along(d, x, y) > reach) reach = along(d, x, y), far_x = x, far_y = y;
  EXPECT_NEAR(reach, std::hypot(f.tip_x - centre, f.tip_y - centre), 3) << "tip length";
  EXPECT_NEAR(far_x, f.tip_x, 3) << "tip end x";
  EXPECT_NEAR(far_y, f.tip_y, 3) << "tip end y";
  // The tip: every pixel within 6 px of its end, along the pointer.
  int tip_pixels = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x)
      if (!bm.see_through(x, y) && along(d, x, y) >= reach - 6 && std::abs(across(d, x, y)) < 12) {
        ++tip_pixels;
        EXPECT_TRUE(f.click_box.contains(x, y))
            << "tip pixel " << x << ", " << y << " outside the " << f.position << " box "
            << show(f.click_box);
      }
  EXPECT_GE(tip_pixels, 6);
}

TEST_P(Pointer, TailBarAbout23WideAndAbout100Long) {
  const PointerFrame &f = GetParam();
  const Bitmap bm = bitmap(f.id);
  const Direction d = towards(f.tip_x, f.tip_y);
  double tail = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x)
      if (!bm.see_through(x, y) && std::abs(across(d, x, y)) < 12) tail = std::max(tail, -along(d, x, y));
  EXPECT_NEAR(tail, 99, 3) << "tail length";
  // Width across the bar, half-way along the tail.
  int width = 0;
  for (double s = -20; s <= 20; s += 1) {
    const double x = centre - d.ux * 60 + -d.uy * s, y = centre - d.uy * 60 + d.ux * s;
    if (!bm.see_through(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)))) ++width;
  }
  EXPECT_NEAR(width, 23, 2) << "tail width";
}

TEST_P(Pointer, RedWithALighterSheenAndNothingElseDrawn) {
  const PointerFrame &f = GetParam();
  const Bitmap bm = bitmap(f.id);
  int body = 0, red = 0, sheen = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x) {
      if (bm.see_through(x, y)) continue;
      ++body;
      const Rgb c = bm.colour(x, y);
      if (reddish(c)) ++red;
      if (reddish(c) && c.r >= 215 && c.g >= 70) ++sheen;
      // Nothing but the pointer: every drawn pixel within its outline's reach.
      ASSERT_LT(std::hypot(x - centre, y - centre), 103) << "stray pixel " << x << ", " << y;
    }
  EXPECT_GT(body, 2500);
  EXPECT_GE(red, body * 9 / 10) << "pointer pixels that are red";
  EXPECT_GE(sheen, 40) << "lighter red sheen pixels";
  EXPECT_LE(sheen, body / 3);
}

INSTANTIATE_TEST_SUITE_P(FuelSelector, Pointer, testing::ValuesIn(pointer_frames),
                         [](const testing::TestParamInfo<PointerFrame> &p) {
                           return std::string(p.param.position);
                         });

TEST(FuelSelectorPointer, FramesAreOnePointerTurned) {
  // The same number of drawn pixels in each frame, to within the rounding of
  // a turned outline, and the two upright ones one table between them.
  std::vector<int> counts;
  for (const PointerFrame &f : pointer_frames) {
    const Bitmap bm = bitmap(f.id);
    counts.push_back(static_cast<int>(std::count_if(bm.pixels.begin(), bm.pixels.end(),
                                                    [](std::uint8_t i) { return i != 0; })));
  }
  for (int c : counts) EXPECT_NEAR(c, counts[0], counts[0] / 40) << "drawn pixels";
  const Bitmap down = bitmap(8451), up = bitmap(8454), left = bitmap(8452), right = bitmap(8453);
  auto same_table = [](const Bitmap &a, const Bitmap &b) {
    for (int i = 0; i < 256; ++i)
      if (a.palette[i].r != b.palette[i].r || a.palette[i].g != b.palette[i].g ||
          a.palette[i].b != b.palette[i].b)
        return false;
    return true;
  };
  EXPECT_TRUE(same_table(down, up));
  EXPECT_FALSE(same_table(down, left));
  EXPECT_FALSE(same_table(left, right));
  EXPECT_FALSE(same_table(up, right));
}

// Grey-brown, as the bars are: brighter than the dial, duller than the
// lettering, red over green over blue.
bool bar_coloured(const Rgb &c) {
  return c.luminance() > 55 && c.luminance() < 150 && c.r >= c.g && c.g >= c.b && c.r - c.b >= 12;
}

TEST(FuelSelectorFace, CrossBarFillsRows123To129AcrossTheDial) {
  const Bitmap face = bitmap(8448);
  for (int x = 30; x <= 222; ++x) {
    if (std::abs(x - 126) <= 9) continue;  // where the sector bars meet it
    for (int y = 123; y <= 129; ++y)
      ASSERT_TRUE(bar_coloured(face.colour(x, y))) << "bar missing at " << x << ", " << y;
    EXPECT_FALSE(bar_coloured(face.colour(x, 122))) << "bar reaches row 122 at x " << x;
    EXPECT_FALSE(bar_coloured(face.colour(x, 130))) << "bar reaches row 130 at x " << x;
  }
}

TEST(FuelSelectorFace, SectorBarsAt30DegreesEitherSideOfUp) {
  const Bitmap face = bitmap(8448);
  for (double angle : {-30.0, 30.0}) {
    const double a = angle * M_PI / 180.0;
    for (double r = 12; r <= 100; r += 2) {
      const int x = static_cast<int>(std::lround(centre + r * std::sin(a)));
      const int y = static_cast<int>(std::lround(centre - r * std::cos(a)));
      EXPECT_TRUE(bar_coloured(face.colour(x, y))) << "bar at " << angle << " missing at r " << r;
      // 7 px wide: 6 px off its middle, across it, is dial.
      const int ox = static_cast<int>(std::lround(x + 6 * std::cos(a)));
      const int oy = static_cast<int>(std::lround(y + 6 * std::sin(a)));
      EXPECT_FALSE(bar_coloured(face.colour(ox, oy))) << "bar at " << angle << " too wide at r " << r;
    }
  }
}

TEST(FuelSelectorFace, LetteringOnlyInTheOuterSectorsOverTheirBoxes) {
  const Bitmap face = bitmap(8448);
  auto lettering = [&](int x, int y) {
    const double r = std::hypot(x - centre, y - centre);
    return r < 104 && face.luminance(x, y) >= 170;
  };
  // The left word's ink: in the left sector, inside the left click box.
  const PixelBox left = extent({0, 0, 125, 122}, lettering);
  const PixelBox right = extent({127, 0, 250, 122}, lettering);
  ASSERT_LE(left.x0, left.x1) << "no lettering in the left sector";
  ASSERT_LE(right.x0, right.x1) << "no lettering in the right sector";
  EXPECT_TRUE(PixelBox({4, 38, 83, 117}).contains(left.x0, left.y0) &&
              PixelBox({4, 38, 83, 117}).contains(left.x1, left.y1))
      << "ЛЕВЫЙ at " << show(left);
  EXPECT_TRUE(PixelBox({164, 41, 243, 120}).contains(right.x0, right.y0) &&
              PixelBox({164, 41, 243, 120}).contains(right.x1, right.y1))
      << "ПРАВЫЙ at " << show(right);
  // Slanted along the sectors' middles: the left word falls to the right,
  // the right word rises, each some 30 degrees.
  EXPECT_NEAR(std::atan2(left.y1 - left.y0, left.x1 - left.x0) * 180 / M_PI, 30, 8);
  EXPECT_NEAR(std::atan2(right.y1 - right.y0, right.x1 - right.x0) * 180 / M_PI, 30, 8);
  // The middle sector and the lower half are bare.
  int bare_faults = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      if (r < 4 || r > 100) continue;
      const double angle = std::atan2(x - centre, centre - y) * 180 / M_PI;  // -180 to 180
      const bool middle = std::abs(angle) < 24;
      const bool lower = y > 133;
      if ((middle || lower) && face.luminance(x, y) >= 150) ++bare_faults;
    }
  EXPECT_EQ(bare_faults, 0) << "bright pixels in the middle sector or the lower half";
}

TEST(FuelSelectorFace, OneRedPixelOnTheCentre) {
  const Bitmap face = bitmap(8448);
  const Rgb c = face.colour(126, 126);
  EXPECT_TRUE(c.r >= 200 && c.g <= 40 && c.b <= 40) << c.r << ", " << c.g << ", " << c.b;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) {
        EXPECT_FALSE(reddish(face.colour(126 + dx, 126 + dy))) << dx << ", " << dy;
      }
}

// --- Landing Gear -------------------------------------------------------------

constexpr PixelBox top_band{22, 32, 201, 90};
constexpr PixelBox bottom_band{21, 166, 201, 224};
constexpr PixelBox column{151, 32, 201, 224};
constexpr PixelBox gate_plate{205, 32, 244, 224};
constexpr PixelBox slot{219, 56, 231, 201};
constexpr PixelBox slot_widening{219, 107, 239, 145};
constexpr PixelBox pivot_block{219, 111, 239, 140};

bool on_a_plate(int x, int y) {
  return top_band.contains(x, y) || bottom_band.contains(x, y) || column.contains(x, y) ||
         gate_plate.contains(x, y);
}

TEST(LandingGearFace, TwoPlatesAtTheirBoundsAndSeeThroughElsewhere) {
  const Bitmap face = bitmap(8192);
  int wrong = 0;
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x)
      if (face.see_through(x, y) == on_a_plate(x, y)) {
        if (++wrong <= 10) {
          ADD_FAILURE() << x << ", " << y << (on_a_plate(x, y) ? " should be plate" : " should be see-through");
        }
      }
  EXPECT_EQ(wrong, 0);
}

TEST(LandingGearFace, ThreePixelGapBetweenThePlatesIsIndexZero) {
  const Bitmap face = bitmap(8192);
  for (int y = 0; y < 251; ++y)
    for (int x = 202; x <= 204; ++x) EXPECT_EQ(face.index(x, y), 0) << x << ", " << y;
  for (int y = 32; y <= 224; ++y) {
    EXPECT_NE(face.index(201, y), 0) << "bracket's right edge at y " << y;
    EXPECT_NE(face.index(205, y), 0) << "gate's left edge at y " << y;
  }
}

TEST(LandingGearFace, NearBlackSlotWidenedForThePivotBlock) {
  const Bitmap face = bitmap(8192);
  auto in_slot = [](int x, int y) { return slot.contains(x, y) || slot_widening.contains(x, y); };
  for (int y = 32; y <= 224; ++y)
    for (int x = 205; x <= 244; ++x) {
      if (in_slot(x, y)) {
        ASSERT_TRUE(!face.see_through(x, y) && face.luminance(x, y) < 22)
            << "slot not near-black at " << x << ", " << y;
        continue;
      }
      // The plate round the slot, up to 3 px from it, is plainly lighter:
      // the slot ends where it is stated to.
      bool near_slot = false;
      for (int d = 1; d <= 3 && !near_slot; ++d)
        near_slot = in_slot(x - d, y) || in_slot(x + d, y) || in_slot(x, y - d) || in_slot(x, y + d);
      if (near_slot) {
        ASSERT_GE(face.luminance(x, y), 30) << "plate too dark beside the slot at " << x << ", " << y;
      }
    }
}

// White ink of the lettering and outlines.
bool white_ink(const Bitmap &bm, int x, int y) { return bm.luminance(x, y) >= 150; }

// Runs of inked rows across a band's free part (x 21 to 150), split where
// two or more rows stay bare: the aircraft first, the word last.
std::vector<PixelBox> ink_runs(const Bitmap &face, PixelBox band) {
  std::vector<PixelBox> runs;
  int bare = 2;
  for (int y = band.y0; y <= band.y1; ++y) {
    const PixelBox row = extent({band.x0, y, 150, y}, [&](int x, int yy) { return white_ink(face, x, yy); });
    if (row.x1 < 0) {
      ++bare;
      continue;
    }
    if (bare >= 2 || runs.empty())
      runs.push_back(row);
    else
      runs.back() = {std::min(runs.back().x0, row.x0), runs.back().y0, std::max(runs.back().x1, row.x1), y};
    bare = 0;
  }
  return runs;
}

TEST(LandingGearFace, AircraftOverEachWordWheelsOnlyWhenExtended) {
  const Bitmap face = bitmap(8192);
  const std::vector<PixelBox> top = ink_runs(face, top_band), bottom = ink_runs(face, bottom_band);
  ASSERT_EQ(top.size(), 2u) << "an aircraft over a word in the top band";
  ASSERT_EQ(bottom.size(), 2u) << "an aircraft over a word in the bottom band";
  // The outlines' wings span most of the band, wider than the words.
  for (const std::vector<PixelBox> *band : {&top, &bottom}) {
    EXPECT_GE((*band)[0].x1 - (*band)[0].x0, 90);
    EXPECT_GT((*band)[0].x1 - (*band)[0].x0, (*band)[1].x1 - (*band)[1].x0);
    EXPECT_NEAR(((*band)[1].x0 + (*band)[1].x1) / 2.0, ((*band)[0].x0 + (*band)[0].x1) / 2.0, 3)
        << "word centred under its aircraft";
  }
  // Where the legs hang, a third of the way out along each wing: only the
  // wing's thickness when retracted, leg and wheel below it when extended.
  auto hanging = [&](const PixelBox &aircraft) {
    const int middle = (aircraft.x0 + aircraft.x1) / 2;
    int lowest = -1, highest = 1000;
    for (int y = aircraft.y0; y <= aircraft.y1; ++y)
      for (int dx = 19; dx <= 27; ++dx)
        if (white_ink(face, middle - dx, y) || white_ink(face, middle + dx, y))
          lowest = std::max(lowest, y), highest = std::min(highest, y);
    return lowest - highest + 1;
  };
  EXPECT_LE(hanging(top[0]), 8) << "wheels showing under the retracted aircraft";
  EXPECT_GE(hanging(bottom[0]), hanging(top[0]) + 10) << "no legs under the extended aircraft";
}

TEST(LandingGearFace, ShassiStackedDownTheColumn) {
  const Bitmap face = bitmap(8192);
  // Rows of the column with ink, grouped into runs: one run per letter.
  std::vector<std::pair<int, int>> runs;
  for (int y = 32; y <= 224; ++y) {
    bool ink = false;
    for (int x = 152; x <= 200; ++x) ink = ink || white_ink(face, x, y);
    if (!ink) continue;
    if (!runs.empty() && runs.back().second == y - 1)
      runs.back().second = y;
    else
      runs.push_back({y, y});
  }
  ASSERT_EQ(runs.size(), 5u) << "letters stacked in the column";
  for (auto [from, to] : runs) EXPECT_NEAR(to - from + 1, 19, 2) << "letter height";
}

// The lever's frames: where the knob, the shaft and the block lie.
struct LeverFrame {
  int id;
  const char *name;
  PixelBox knob;
  PixelBox shaft;  // the stretch between block and knob the shaft must fill
};

const LeverFrame lever_frames[] = {
    {8195, "up", {207, 45, 246, 84}, {222, 86, 228, 110}},
    {8196, "down", {207, 167, 246, 205}, {222, 141, 228, 165}},
};

void PrintTo(const LeverFrame &f, std::ostream *os) { *os << f.id << " (lever " << f.name << ")"; }

class Lever : public testing::TestWithParam<LeverFrame> {};

TEST_P(Lever, KnobIsADarkBallInItsBox) {
  const LeverFrame &f = GetParam();
  const Bitmap bm = bitmap(f.id);
  // The knob is all that is drawn wider than the shaft outside the block.
  const PixelBox knob = extent(whole, [&](int x, int y) {
    return !bm.see_through(x, y) && !pivot_block.contains(x, y) && (x < 221 || x > 229);
  });
  EXPECT_EQ(knob.x0, f.knob.x0);
  EXPECT_EQ(knob.x1, f.knob.x1);
  EXPECT_EQ(knob.y0, f.knob.y0);
  EXPECT_EQ(knob.y1, f.knob.y1);
  double sum = 0;
  int n = 0;
  for (int y = f.knob.y0; y <= f.knob.y1; ++y)
    for (int x = f.knob.x0; x <= f.knob.x1; ++x)
      if (!bm.see_through(x, y)) sum += bm.luminance(x, y), ++n;
  EXPECT_GT(n, 1000) << "a ball 40 px across";
  EXPECT_LT(sum / n, 70) << "the knob is dark";
  // Round: its middle row and column are full width, its corners empty.
  EXPECT_FALSE(bm.see_through(f.knob.x0, (f.knob.y0 + f.knob.y1) / 2));
  EXPECT_FALSE(bm.see_through(f.knob.x1, (f.knob.y0 + f.knob.y1) / 2));
  EXPECT_TRUE(bm.see_through(f.knob.x0 + 2, f.knob.y0 + 2));
  EXPECT_TRUE(bm.see_through(f.knob.x1 - 2, f.knob.y1 - 2));
}

TEST_P(Lever, PivotBlockShaftAndNothingElse) {
  const LeverFrame &f = GetParam();
  const Bitmap bm = bitmap(f.id);
  // The block fills its box but for rounded corners, and no more.
  double sum = 0;
  int n = 0;
  for (int y = pivot_block.y0 + 2; y <= pivot_block.y1 - 2; ++y)
    for (int x = pivot_block.x0; x <= pivot_block.x1; ++x) {
      ASSERT_FALSE(bm.see_through(x, y)) << "block missing at " << x << ", " << y;
      const Rgb c = bm.colour(x, y);
      EXPECT_LE(std::abs(c.r - c.b), 16) << "block not grey at " << x << ", " << y;
      sum += c.luminance(), ++n;
    }
  EXPECT_GE(sum / n, 80) << "the block is a mid grey, lighter than the slot and knob";
  for (int y = pivot_block.y0; y <= pivot_block.y1; ++y)
    EXPECT_TRUE(bm.see_through(pivot_block.x0 - 1, y) && bm.see_through(pivot_block.x1 + 1, y))
        << "block wider than x 219 to 239 at y " << y;
  const PixelBox block = extent({pivot_block.x0 - 1, pivot_block.y0 - 1, pivot_block.x1 + 1, pivot_block.y1 + 1},
                                [&](int x, int y) { return !bm.see_through(x, y) && (x < 221 || x > 229); });
  EXPECT_EQ(block.y0, pivot_block.y0);
  EXPECT_EQ(block.y1, pivot_block.y1);
  for (int y = f.shaft.y0; y <= f.shaft.y1; ++y)
    for (int x = f.shaft.x0; x <= f.shaft.x1; ++x)
      ASSERT_FALSE(bm.see_through(x, y)) << "shaft missing at " << x << ", " << y;
  // Nothing outside knob, block and the shaft's column between them: in
  // particular no shaft the other way from the block.
  const int shaft_from = std::min(f.knob.y0, pivot_block.y0);
  const int shaft_to = std::max(f.knob.y1, pivot_block.y1);
  for (int y = 0; y < 251; ++y)
    for (int x = 0; x < 251; ++x) {
      const bool allowed = f.knob.contains(x, y) || pivot_block.contains(x, y) ||
                           (x >= 221 && x <= 229 && y >= shaft_from && y <= shaft_to);
      if (!allowed) {
        ASSERT_TRUE(bm.see_through(x, y)) << "stray pixel at " << x << ", " << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(LandingGear, Lever, testing::ValuesIn(lever_frames),
                         [](const testing::TestParamInfo<LeverFrame> &p) { return std::string(p.param.name); });

TEST(LandingGearLever, SamePivotBlockInBothFrames) {
  const Bitmap up = bitmap(8195), down = bitmap(8196);
  for (int y = pivot_block.y0; y <= pivot_block.y1; ++y)
    for (int x = pivot_block.x0; x <= pivot_block.x1; ++x) {
      if (x >= 221 && x <= 229 && (y == pivot_block.y0 || y == pivot_block.y1)) continue;  // the shaft's root
      const Rgb a = up.colour(x, y), b = down.colour(x, y);
      EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 12) << x << ", " << y;
    }
}

}  // namespace
