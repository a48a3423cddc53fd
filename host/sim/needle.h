// How a needle turns: the calibration table gives face points for values;
// the needle points from its position towards the point for the current
// value. Pure functions, no records, so they can be tested on tables of any
// shape.
//
// Angles are dial angles: degrees clockwise from straight up, on a face whose
// y grows downwards.
#pragma once

#include <span>

namespace gaugehost {

struct CalibrationStop {
  double x = 0;
  double y = 0;
  double value = 0;
};

struct NeedleReading {
  // Along the scale, from the first entry's direction, counting every turn:
  // 0 to 3000 rpm on a hand that turns once per 1000 gives three turns. This
  // is what the turn limit works on, so a needle follows its scale rather
  // than the shorter way round.
  double unwrapped = 0;
  // The same direction in [0, 360).
  double degrees = 0;
};

// The dial angle of the direction from (from_x, from_y) to (to_x, to_y), in
// [0, 360). A point on the pivot itself has no direction and reads 0.
double dial_direction(double from_x, double from_y, double to_x, double to_y);

// `angle` brought into [0, 360).
double normalize_degrees(double angle);

// The needle's direction for `value`. Each step between neighbouring entries
// turns clockwise by at least 0 and less than 360 degrees; between two
// entries the angle moves in proportion to the value; before the first or
// after the last entry it goes on at the rate of the outer pair, which is
// zero for an end stop (two entries on one point). A table whose values fall
// turns the needle anticlockwise as the value rises. The table must not be
// empty.
NeedleReading needle_angle(double position_x, double position_y,
                           std::span<const CalibrationStop> table, double value);

// One update of a needle that shows `current` and should show `target`
// (both unwrapped): it moves towards the target by at most
// `max_degrees_per_tick`.
double turn_towards(double current, double target, double max_degrees_per_tick);

}  // namespace gaugehost
