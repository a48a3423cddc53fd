// A sweep: the host's updates of one gauge while some of its variables ramp
// from one value to another and back, each needle turning towards its value
// by at most its max_degrees_per_tick per update, as the host draws it. The
// animated GIF of `gaugehost sweep` is one frame per `ticks_per_frame`
// updates of it; this part is only the arithmetic, so tests can read every
// update.
//
// One cycle of frames: the ramped values rise from FROM to TO over the first
// quarter, hold at TO over the second, fall back over the third and hold at
// FROM over the last, so slow needles show how far behind they fall and
// when they catch up. Frame 0 shows every needle settled on its FROM value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "format/records.h"

namespace gaugehost {

struct SweepRamp {
  std::uint32_t token = 0;
  double from = 0;
  double to = 0;
};

struct SweepPlan {
  std::vector<SweepRamp> ramps;
  VariableValues fixed;  // every other variable, held; a token not here is 0
  int frames = 48;
  int ticks_per_frame = 1;
};

inline constexpr int sweep_frames_at_most = 1000;
inline constexpr int sweep_ticks_at_most = 10000;

struct SweptNeedle {
  std::uint32_t element = 0;
  // Along the needle's scale, counting every turn (needle.h's unwrapped):
  // where the value puts it, and where the turn limit has got it so far.
  double target = 0;
  double shown = 0;
  double angle() const;  // `shown` as a dial angle in [0, 360)
};

struct SweepFrame {
  int frame = 0;
  std::int64_t update = 0;  // updates since frame 0
  VariableValues values;
  std::vector<SweptNeedle> needles;  // the gauge's needles in drawing order

  // For compose_gauge: each needle where the turn limit has got it.
  NeedleAngles needle_angles() const;
};

// How far through the ramp the values are at `update` of a cycle of
// `cycle` updates: 0 at FROM, 1 at TO.
double ramp_fraction(std::int64_t update, std::int64_t cycle);

// The variables at `update` of the cycle: the fixed ones, the ramped ones
// at their place on the ramp (exactly FROM and TO at the ends).
VariableValues sweep_values(const SweepPlan &plan, std::int64_t update);

// Each variable the gauge's needles and icons show (tokens other than 0),
// ramped over its whole scale: from the lowest to the highest value of every
// needle table on it, and over every frame of an icon on it. A gauge that
// shows no variable gives none.
std::vector<SweepRamp> whole_scale_ramps(const Gauge &gauge);

// The fewest updates per frame that let every needle keep up with the ramp,
// at least 1: for a time-lapse in which each frame shows the reading.
int ticks_to_keep_up(const Gauge &gauge, const SweepPlan &plan);

// Checks the plan against the gauge: frame and tick counts in range, every
// ramp on a variable the gauge shows, one ramp per variable, FROM and TO
// finite and apart (UsageError); every needle's table a scale
// (needle_scale.h, ModuleError).
void check_sweep(const Gauge &gauge, const SweepPlan &plan);

// The frames of one cycle, after check_sweep.
std::vector<SweepFrame> run_sweep(const Gauge &gauge, const SweepPlan &plan);

// "389=0:1" -> a ramp; a UsageError saying what is wrong otherwise.
SweepRamp parse_ramp(const std::string &assignment);

}  // namespace gaugehost
