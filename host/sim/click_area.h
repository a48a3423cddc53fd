// Where a click on a gauge's face lands, as the panel system hit-tests it:
// the first click area of the gauge's mouse-area list whose box holds the
// point (x from box x to x + width - 1, y likewise). Group begins and ends
// take no clicks, and a box with no width or height holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/records.h"

namespace gaugehost {

// The kind of a mouse-area entry that takes clicks.
inline constexpr std::uint32_t mouse_area_click = 2;

// The click area hit at face point (x, y): its place in the list (from 1),
// or 0 for none.
std::size_t hit_click_area(const Gauge &gauge, long long x, long long y);

}  // namespace gaugehost
