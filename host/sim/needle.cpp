#include "sim/needle.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace gaugehost {

double normalize_degrees(double angle) {
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  // fmod of a tiny negative angle plus 360 can round to exactly 360.
  if (a >= 360.0) a -= 360.0;
  return a;
}

double dial_direction(double from_x, double from_y, double to_x, double to_y) {
  const double right = to_x - from_x;
  const double up = from_y - to_y;  // face y grows downwards
  if (right == 0 && up == 0) return 0;
  return normalize_degrees(std::atan2(right, up) * 180.0 / std::numbers::pi);
}

NeedleReading needle_angle(double px, double py, std::span<const CalibrationStop> table,
                           double value) {
  if (table.empty()) throw std::invalid_argument("a needle needs at least one calibration entry");
  const std::size_t n = table.size();

  // The unwrapped angle of every entry: the first entry's direction, then
  // each clockwise step added on.
  std::vector<double> angle(n);
  angle[0] = dial_direction(px, py, table[0].x, table[0].y);
  double previous = angle[0];
  for (std::size_t i = 1; i < n; ++i) {
    const double direction = dial_direction(px, py, table[i].x, table[i].y);
    angle[i] = angle[i - 1] + normalize_degrees(direction - previous);
    previous = direction;
  }
  if (n == 1) return {angle[0], normalize_degrees(angle[0])};

  // A falling table is read as a rising one in the negated value.
  const bool falling = table[n - 1].value < table[0].value;
  auto key = [&](double v) { return falling ? -v : v; };
  const double k = key(value);

  auto along = [&](std::size_t i, std::size_t j) {
    const double span = key(table[j].value) - key(table[i].value);
    const double rate = span != 0 ? (angle[j] - angle[i]) / span : 0.0;
    const double beyond = k - key(table[i].value);
    const double turn = beyond * rate;
    if (std::isfinite(turn) || !std::isfinite(beyond)) return angle[i] + turn;
    // A value so far past a scale that keeps turning that the turn itself
    // overflows: only where the hand stands within its last turn can be
    // told, so count from a whole number of turns nearer.
    return angle[i] + std::fmod(beyond, 360.0 / std::fabs(rate)) * rate;
  };

  double result;
  if (k <= key(table[0].value)) {
    result = along(0, 1);
  } else if (k >= key(table[n - 1].value)) {
    result = along(n - 2, n - 1);
  } else {
    result = angle[n - 1];
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double lo = key(table[i].value), hi = key(table[i + 1].value);
      if (lo <= k && k <= hi && lo < hi) {
        result = along(i, i + 1);
        break;
      }
    }
  }
  return {result, normalize_degrees(result)};
}

double turn_towards(double current, double target, double max_degrees_per_tick) {
  const double step = target - current;
  if (std::fabs(step) <= max_degrees_per_tick) return target;
  return current + (step > 0 ? max_degrees_per_tick : -max_degrees_per_tick);
}

}  // namespace gaugehost
