/*
 * Walks each calibration table once, carrying the previous entry's direction forward so that the
 * clockwise steps add up to a running angle. A bad table throws before any scale is returned, so
 * callers get a complete scale or a ModuleError. Directions and steps come from the functions
 * needle_angle uses, which keeps the scale in agreement with the needle.
 */
#include "sim/needle_scale.h"

#include <algorithm>
#include <cmath>

#include "format/errors.h"
#include "sim/needle.h"
#include "format/text.h"

namespace gaugehost {

std::string needle_label(const Gauge &gauge, const Element &needle) {
  unsigned number = 0;
  // Counts from 1 in needles() order. Matching on the address too finds a copied Element; with no
  // match, the number ends as the needle count.
  for (const Element *n : gauge.needles()) {
    ++number;
    if (n == &needle || n->address == needle.address) break;
  }
  return "needle " + std::to_string(number) + " (bitmap " + std::to_string(needle.resource_id) +
         ") of gauge \"" + gauge.name + "\"";
}

NeedleScale needle_scale(const Gauge &gauge, const Element &needle, double reach) {
  const std::vector<CalibrationEntry> &table = needle.calibration_table;
  if (table.size() < 2)
    throw ModuleError(needle_label(gauge, needle) + " has " +
                      (table.empty() ? std::string("no calibration entry")
                                     : "a single calibration entry (value " +
                                           number_text(table[0].value) + ")") +
                      ": a scale needs at least two");

  NeedleScale scale;
  // Borrowed, not copied: the Element must outlive the scale.
  scale.needle = &needle;
  scale.reach = reach;
  scale.lowest = scale.highest = table[0].value;
  double previous = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CalibrationEntry &c = table[i];
    // Checked first, because a NaN equals nothing and would slip past the equal-value test below.
    if (!std::isfinite(c.value))
      throw ModuleError(needle_label(gauge, needle) + ": calibration entry " + std::to_string(i + 1) +
                        " holds " + number_text(c.value) + ", not a finite value");
    ScaleEntry e;
    e.value = c.value;
    e.point = c.point;
    e.direction = dial_direction(needle.position.x, needle.position.y, c.point.x, c.point.y);
    if (i > 0) {
      const ScaleEntry &before = scale.entries.back();
      if (c.value == before.value)
        throw ModuleError(needle_label(gauge, needle) + ": calibration entries " +
                          std::to_string(i) + " and " + std::to_string(i + 1) +
                          " both hold the value " + number_text(c.value) +
                          ", a span of zero length that no turn can be shared out over");
      // The same clockwise step the needle rule takes.
      e.turn = normalize_degrees(e.direction - previous);
      // Directions 350 then 10 give a turn of 20, so this grows by 20 instead of dropping by 340.
      e.along = before.along + e.turn;
    }
    previous = e.direction;
    scale.lowest = std::min(scale.lowest, c.value);
    scale.highest = std::max(scale.highest, c.value);
    scale.entries.push_back(e);
  }
  auto same_point = [](const ScaleEntry &a, const ScaleEntry &b) {
    return a.point.x == b.point.x && a.point.y == b.point.y;
  };
  // At least 2 after the size check, so n - 2 is a valid index; with exactly two entries both
  // flags test the same pair.
  const std::size_t n = scale.entries.size();
  scale.stop_at_first = same_point(scale.entries[0], scale.entries[1]);
  scale.stop_at_last = same_point(scale.entries[n - 2], scale.entries[n - 1]);
  return scale;
}

std::vector<NeedleScale> gauge_scales(const Gauge &gauge) {
  std::vector<NeedleScale> out;
  for (const Element *n : gauge.needles()) out.push_back(needle_scale(gauge, *n));
  return out;
}

}  // namespace gaugehost
