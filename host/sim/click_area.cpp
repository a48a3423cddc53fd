/*
 * Scans a gauge's mouse areas in list order and stops at the first hit, so where click boxes
 * overlap the earlier entry wins.
 */
#include "sim/click_area.h"

namespace gaugehost {

namespace {

bool box_holds(const MouseAreaEntry &area, long long x, long long y) {
  const long long left = area.box[0], top = area.box[1], width = area.box[2], height = area.box[3];
  return width > 0 && height > 0 && x >= left && x < left + width && y >= top && y < top + height;
}

}  // namespace

std::size_t hit_click_area(const Gauge &gauge, long long x, long long y) {
  for (std::size_t i = 0; i < gauge.mouse_areas.entries.size(); ++i) {
    const MouseAreaEntry &a = gauge.mouse_areas.entries[i];
    // Skipped entries still count towards the place: a hit at index 2 returns 3.
    if (a.kind == mouse_area_click && box_holds(a, x, y)) return i + 1;
  }
  return 0;
}

}  // namespace gaugehost
