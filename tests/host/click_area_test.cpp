// Where a click lands on a gauge's mouse-area list built for the purpose:
// box edges, boxes of no size, entries that take no clicks, overlapping
// boxes and points far off the face.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "sim/click_area.h"

using gaugehost::Gauge;
using gaugehost::hit_click_area;
using gaugehost::MouseAreaEntry;

namespace {

MouseAreaEntry area_entry(std::uint32_t kind, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  MouseAreaEntry e;
  e.kind = kind;
  e.box[0] = x, e.box[1] = y, e.box[2] = w, e.box[3] = h;
  return e;
}

// 1 a group begin over the whole face, 2 a click area at (10, 20) 30 x 40,
// 3 one of no width, 4 one of negative height, 5 one overlapping the second,
// 6 the group end.
Gauge click_sample_gauge() {
  Gauge g;
  g.mouse_areas.entries = {area_entry(1, 0, 0, 251, 251), area_entry(2, 10, 20, 30, 40), area_entry(2, 100, 100, 0, 10),
                           area_entry(2, 100, 100, 10, -5), area_entry(2, 30, 50, 20, 20), area_entry(3, 0, 0, 251, 251)};
  return g;
}

struct ClickCase {
  const char *what;
  long long x, y;
  std::size_t area;  // from 1; 0 for none
};

constexpr long long far_off = std::numeric_limits<long long>::max();

}  // namespace

TEST(HitClickArea, FindsTheFirstClickAreaWhoseBoxHoldsThePoint) {
  const Gauge g = click_sample_gauge();
  for (const ClickCase &c : std::vector<ClickCase>{
           {"top-left corner, inside", 10, 20, 2},
           {"bottom-right corner, inside", 39, 59, 2},
           {"one right of the box", 40, 20, 0},
           {"one below the box", 10, 60, 0},
           {"one left of the box", 9, 20, 0},
           {"in both boxes: the first in the list", 35, 55, 2},
           {"in the later box only", 45, 65, 5},
           {"on a box of no width", 100, 105, 0},
           {"on a box of negative height", 105, 98, 0},
           {"in the group's box alone", 200, 200, 0},
           {"negative", -5, -5, 0},
           {"far beyond the face", far_off, far_off, 0},
           {"far before it", -far_off, 25, 0},
       })
    EXPECT_EQ(hit_click_area(g, c.x, c.y), c.area) << c.what << " (" << c.x << ", " << c.y << ")";
}

TEST(HitClickArea, ABoxReachingPastTheIntegersHoldsOnlyWhatItCovers) {
  Gauge g;
  constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
  g.mouse_areas.entries = {area_entry(2, big, big, big, big)};
  EXPECT_EQ(hit_click_area(g, big, big), 1u);
  EXPECT_EQ(hit_click_area(g, 2ll * big - 1, 2ll * big - 1), 1u);
  EXPECT_EQ(hit_click_area(g, 2ll * big, big), 0u);
  EXPECT_EQ(hit_click_area(g, 0, 0), 0u);
}

TEST(HitClickArea, AGaugeWithoutMouseAreasTakesNoClick) {
  EXPECT_EQ(hit_click_area(Gauge{}, 0, 0), 0u);
}
