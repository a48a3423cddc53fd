// The four needle images, as painted: each points along +x, with a dark hub
// on its pivot and its blade reaching the stated tip on the pivot's row.
#include <gtest/gtest.h>

#include "art_support.h"

using namespace arttest;

namespace {

constexpr double bright = 150;  // a cream or white blade
constexpr double dark = 90;     // a hub, boss, stem or tail

struct NeedleShape {
  int id;
  int width, height;
  int pivot_x, pivot_y;
  int blade_from, tip;          // blade on the pivot's row
  int sample_x;                 // a column across the blade
  int body_rows, bright_rows;   // rows not see-through there, rows bright there
                                // (0: the description gives no width)
  int weight_x;                 // a counterweight, boss or tail on the pivot's row
};

// From the descriptions: long 142 x 17 hub (38, 8), pointer 5 px wide x 62 to
// 141; short 97 x 19 hub (25, 9), blade x 39 to 96, tail to x 0; wide
// 150 x 25 hub (51, 12), blade 15 px wide x 71 to 149; small 71 x 20 hub
// (10, 10), bar 7 px with a dark outline, 9 px overall, to x 69.
const NeedleShape needles[] = {
    {5894, 142, 17, 38, 8, 62, 141, 100, 5, 3, 8},
    {5891, 97, 19, 25, 9, 39, 96, 60, 0, 0, 0},
    {5123, 150, 25, 51, 12, 71, 149, 100, 15, 13, 13},
    {4099, 71, 20, 10, 10, 22, 69, 40, 9, 7, 10},
};

Bitmap needle(int id) {
  const ManifestEntry *e = manifest_entry(id);
  if (!e) throw std::runtime_error("id " + std::to_string(id) + " is not painted");
  return painted(e->name);
}

// Rows at column x that are not see-through, and how many of them are bright.
std::pair<int, int> rows_at(const Bitmap &bm, int x) {
  int body = 0, lit = 0;
  for (int y = 0; y < bm.height; ++y) {
    if (bm.see_through(x, y)) continue;
    ++body;
    if (bm.luminance(x, y) >= bright) ++lit;
  }
  return {body, lit};
}

class Needle : public testing::TestWithParam<NeedleShape> {};

TEST_P(Needle, HasItsSize) {
  const NeedleShape &n = GetParam();
  const Bitmap bm = needle(n.id);
  EXPECT_EQ(bm.width, n.width);
  EXPECT_EQ(bm.height, n.height);
}

TEST_P(Needle, PivotLiesOnADarkHub) {
  const NeedleShape &n = GetParam();
  const Bitmap bm = needle(n.id);
  // The pivot and the hub round it, 3 px each way: solid and dark.
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const int x = n.pivot_x + dx, y = n.pivot_y + dy;
      EXPECT_FALSE(bm.see_through(x, y)) << "(" << x << ", " << y << ")";
      EXPECT_LE(bm.luminance(x, y), dark) << "(" << x << ", " << y << ")";
    }
  // The hub is centred on the pivot: as far up as down, as far left as the
  // stem allows.
  int up = 0, down = 0;
  while (!bm.see_through(n.pivot_x, n.pivot_y - up - 1)) ++up;
  while (!bm.see_through(n.pivot_x, n.pivot_y + down + 1)) ++down;
  EXPECT_NEAR(up, down, 1) << "hub not centred on the pivot's row";
}

TEST_P(Needle, BladeRunsAlongThePivotRowToTheTip) {
  const NeedleShape &n = GetParam();
  const Bitmap bm = needle(n.id);
  const int y = n.pivot_y;
  for (int x = n.blade_from + 2; x <= n.tip - 3; ++x)
    EXPECT_GE(bm.luminance(x, y), bright) << "blade at x " << x;
  EXPECT_FALSE(bm.see_through(n.tip, y)) << "the tip column " << n.tip << " is see-through";
  EXPECT_GE(bm.luminance(n.tip, y), 100) << "the tip column is only haze";
  // Dark before the blade begins: the stem or the hub.
  EXPECT_LE(bm.luminance(n.blade_from - 2, y), dark) << "blade starts before x " << n.blade_from;
}

TEST_P(Needle, SeeThroughBeyondTheTipAndAroundIt) {
  const NeedleShape &n = GetParam();
  const Bitmap bm = needle(n.id);
  for (int x = n.tip + 1; x < bm.width; ++x)
    for (int y = 0; y < bm.height; ++y)
      EXPECT_TRUE(bm.see_through(x, y)) << "(" << x << ", " << y << ") beyond the tip";
  // The point is narrow: at the tip column only rows near the pivot's show.
  for (int y = 0; y < bm.height; ++y) {
    if (std::abs(y - n.pivot_y) > 2) {
      EXPECT_TRUE(bm.see_through(n.tip, y)) << "tip row " << y;
    }
  }
  // The corners are background.
  for (auto [x, y] : {std::pair{n.width - 1, 0}, {n.width - 1, n.height - 1}}) {
    EXPECT_TRUE(bm.see_through(x, y)) << "(" << x << ", " << y << ")";
  }
}

TEST_P(Needle, BladeHasItsWidth) {
  const NeedleShape &n = GetParam();
  const Bitmap bm = needle(n.id);
  const auto [body, lit] = rows_at(bm, n.sample_x);
  if (n.body_rows) {
    EXPECT_EQ(body, n.body_rows) << "rows drawn at x " << n.sample_x;
    EXPECT_GE(lit, n.bright_rows) << "bright rows at x " << n.sample_x;
  }
  EXPECT_GT(lit, 0) << "no bright rows at x " << n.sample_x;
  // And the blade is symmetric about the pivot's row.
  for (int d = 1; d < bm.height; ++d)
    EXPECT_EQ(bm.see_through(n.sample_x, n.pivot_y - d), bm.see_through(n.sample_x, n.pivot_y + d))
        << "rows " << n.pivot_y - d << " and " << n.pivot_y + d;
}

TEST_P(Needle, TailOrCounterweightIsDark) {
  const NeedleShape &n = GetParam();
  const Bitmap bm = needle(n.id);
  EXPECT_FALSE(bm.see_through(n.weight_x, n.pivot_y));
  EXPECT_LE(bm.luminance(n.weight_x, n.pivot_y), dark);
}

void PrintTo(const NeedleShape &n, std::ostream *os) { *os << "needle " << n.id; }

INSTANTIATE_TEST_SUITE_P(Shared, Needle, testing::ValuesIn(needles),
                         [](const testing::TestParamInfo<NeedleShape> &info) {
                           return "id" + std::to_string(info.param.id);
                         });

// Shapes the table above does not reach.
TEST(NeedleDetail, ShortBladeIsALeafWideningThenTapering) {
  const Bitmap bm = needle(5891);
  const int root = rows_at(bm, 42).first, belly = rows_at(bm, 62).first,
            near_tip = rows_at(bm, 90).first;
  EXPECT_LT(root, belly);
  EXPECT_LT(near_tip, belly);
  // Its tail reaches 25 px behind the pivot, to the left-hand edge.
  EXPECT_FALSE(bm.see_through(0, 9));
}

TEST(NeedleDetail, WideBladeTapersToThreePixels) {
  const Bitmap bm = needle(5123);
  EXPECT_EQ(rows_at(bm, 149).first, 3);
  EXPECT_EQ(rows_at(bm, 130).first, 15);
  // The stem between the bosses is 15 px, y 5 to 19.
  const int x = 32;
  for (int y = 0; y < bm.height; ++y)
    EXPECT_EQ(!bm.see_through(x, y), y >= 5 && y <= 19) << "stem at row " << y;
}

TEST(NeedleDetail, LongNeedleBossesAreSixteenAcross) {
  const Bitmap bm = needle(5894);
  for (int cx : {8, 38}) {
    const auto [body, lit] = rows_at(bm, cx);
    EXPECT_NEAR(body, 16, 1) << "boss at x " << cx;
    EXPECT_EQ(lit, 0) << "boss at x " << cx;
  }
}

TEST(NeedleDetail, SmallBarHasADarkOutline) {
  const Bitmap bm = needle(4099);
  for (int x : {30, 45, 60}) {
    EXPECT_LE(bm.luminance(x, 6), dark) << "upper outline at x " << x;
    EXPECT_LE(bm.luminance(x, 14), dark) << "lower outline at x " << x;
    for (int y = 7; y <= 13; ++y) EXPECT_GE(bm.luminance(x, y), bright) << x << ", " << y;
  }
}

}  // namespace
