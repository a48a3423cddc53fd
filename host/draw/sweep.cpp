/*
 * Works out, update by update, where a gauge's needles stand while some variables ramp up and
 * back. Ramps come from parse_ramp or whole_scale_ramps; ticks_to_keep_up needs them in the plan
 * before it can suggest a tick count. check_sweep bounds the work and refuses bad plans, and
 * run_sweep relies on it having passed. The variables are computed afresh from the plan and the
 * update number, so what one update hands to the next is each needle's shown position.
 */
#include "draw/sweep.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "format/text.h"
#include "format/errors.h"
#include "sim/needle.h"
#include "sim/needle_scale.h"
#include "sim/variables.h"
#include "format/text.h"

namespace gaugehost {

namespace {

// Every update costs a needle reading per needle; this keeps a sweep to a
// second or two whatever is asked.
constexpr std::int64_t updates_at_most = 2'000'000;
// Bounds updates times the calibration entries of all needles together: 2'000'000 updates are
// allowed with up to 50 entries, fewer updates with longer tables.
constexpr std::int64_t entry_reads_at_most = 100'000'000;

// run_sweep calls this once per needle before its loop, so the table is not converted again at
// each update.
std::vector<CalibrationStop> stops_of(const Element &needle) {
  std::vector<CalibrationStop> table;
  for (const CalibrationEntry &c : needle.calibration_table)
    table.push_back({double(c.point.x), double(c.point.y), c.value});
  return table;
}

// Takes the unwrapped angle, not the dial angle: a scale that passes the top of the dial goes on
// from 350 to 370 instead of dropping to 10, so target and shown differ by the way along the
// scale.
double along_scale(const Element &needle, const std::vector<CalibrationStop> &table,
                   const VariableValues &values) {
  return needle_angle(needle.position.x, needle.position.y, table,
                      variable_value(values, needle.variable.token))
      .unwrapped;
}

// A static image is left out even if it carries a token, and token 0 stands for no variable. The
// set drops duplicates and lists tokens in ascending order for the messages of check_sweep.
std::set<std::uint32_t> shown_tokens(const Gauge &gauge) {
  std::set<std::uint32_t> tokens;
  for (const Element &e : gauge.elements_in_order)
    if (e.kind != ElementKind::static_image && e.variable.token != 0) tokens.insert(e.variable.token);
  return tokens;
}

// strtod reports a range error only through errno, which must therefore be cleared first. *end
// catches trailing characters as in "1x", isfinite catches "inf" and "nan", and the empty text
// needs its own test because there *end is already the terminator.
double parse_number(const std::string &text, const std::string &assignment, const char *what) {
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno || *end || !std::isfinite(v))
    throw UsageError("--set " + assignment + ": " + what + " \"" + text + "\" is not a finite number");
  return v;
}

}  // namespace

// Whole turns are dropped only here, for drawing; `shown` itself keeps them, because the next
// update turns on from it.
double SweptNeedle::angle() const { return normalize_degrees(shown); }

NeedleAngles SweepFrame::needle_angles() const {
  NeedleAngles angles;
  for (const SweptNeedle &n : needles) angles[n.element] = n.angle();
  return angles;
}

// With a cycle of 48, update 6 gives q = 0.5 and so 0.5, updates 12 to 24 give 1, update 30 gives
// q = 2.5 and so 0.5, and 36 to 47 give 0. The remainder makes update 48 the same as update 0.
double ramp_fraction(std::int64_t update, std::int64_t cycle) {
  if (cycle <= 0) return 0;
  const double q = 4.0 * double(update % cycle) / double(cycle);
  if (q < 1) return q;
  if (q < 2) return 1;
  if (q < 3) return 3 - q;
  return 0;
}

VariableValues sweep_values(const SweepPlan &plan, std::int64_t update) {
  VariableValues values = plan.fixed;
  const double r = ramp_fraction(update, std::int64_t{plan.frames} * plan.ticks_per_frame);
  // std::lerp returns exactly `from` at 0 and `to` at 1. A ramp overwrites a fixed value of the
  // same token.
  for (const SweepRamp &ramp : plan.ramps) values[ramp.token] = std::lerp(ramp.from, ramp.to, r);
  return values;
}

// Variables shared by several elements get the union of their ranges: needles over -20 to 50 and 0
// to 80 on one token give a ramp from -20 to 80.
std::vector<SweepRamp> whole_scale_ramps(const Gauge &gauge) {
  std::map<std::uint32_t, std::pair<double, double>> ranges;
  auto widen = [&](std::uint32_t token, double low, double high) {
    auto [it, fresh] = ranges.try_emplace(token, low, high);
    if (!fresh) {
      it->second.first = std::min(it->second.first, low);
      it->second.second = std::max(it->second.second, high);
    }
  };
  for (const Element &e : gauge.elements_in_order) {
    if (e.variable.token == 0) continue;
    if (e.kind == ElementKind::needle && !e.calibration_table.empty()) {
      // The lowest and highest values are searched for, so the table may run in either direction.
      double low = e.calibration_table[0].value, high = low;
      for (const CalibrationEntry &c : e.calibration_table) {
        low = std::min(low, c.value);
        high = std::max(high, c.value);
      }
      widen(e.variable.token, low, high);
    } else if (e.kind == ElementKind::icon && e.frame_count > 1) {
      // An icon of n frames is swept over the values 0 to n - 1; one with a single frame has
      // nothing to show and adds no range.
      widen(e.variable.token, 0, double(e.frame_count - 1));
    }
  }
  std::vector<SweepRamp> ramps;
  // A range of one value would not move, and check_sweep refuses such a ramp, so it is left out
  // here.
  for (const auto &[token, range] : ranges)
    if (range.first < range.second) ramps.push_back({token, range.first, range.second});
  return ramps;
}

// Finds the tick count from the steepest part of each ramped needle's scale. A ramp of 100 units
// at 3 degrees a unit over 48 frames needs 4 * 100 * 3 / 48 = 25 degrees per update at one tick;
// with a limit of 10 degrees that is 2.5, rounded up to 3 ticks.
int ticks_to_keep_up(const Gauge &gauge, const SweepPlan &plan) {
  double ticks = 1;
  for (const Element *n : gauge.needles()) {
    // A limit of 0 asks for no extra updates here, and a table of fewer than two entries has no
    // step to take a slope from.
    if (n->max_degrees_per_tick == 0 || n->calibration_table.size() < 2) continue;
    const auto ramp = std::find_if(plan.ramps.begin(), plan.ramps.end(),
                                   [&](const SweepRamp &r) { return r.token == n->variable.token; });
    if (ramp == plan.ramps.end()) continue;
    // The steepest step of the table, in degrees per unit of value.
    const NeedleScale scale = needle_scale(gauge, *n);
    double steepest = 0;
    for (std::size_t i = 1; i < scale.entries.size(); ++i)
      steepest = std::max(steepest, scale.entries[i].turn /
                                        std::fabs(scale.entries[i].value - scale.entries[i - 1].value));
    // The ramp takes a quarter of the cycle, frames * ticks / 4 updates.
    const double per_update_at_one_tick =
        4.0 * std::fabs(ramp->to - ramp->from) * steepest / plan.frames;
    // The 1e-9 keeps a ratio that rounding has pushed just above a whole number from costing one
    // more tick.
    ticks = std::max(ticks, std::ceil(per_update_at_one_tick / n->max_degrees_per_tick - 1e-9));
  }
  // The cap is applied while the count is still a double, since converting one too large for int
  // is undefined. A capped result may leave a needle behind the ramp.
  return int(std::min<double>(ticks, sweep_ticks_at_most));
}

void check_sweep(const Gauge &gauge, const SweepPlan &plan) {
  gauge_scales(gauge);  // every needle a scale, or the ModuleError that says why not
  if (plan.frames < 2 || plan.frames > sweep_frames_at_most)
    throw UsageError("--frames " + std::to_string(plan.frames) + ": a sweep has 2 to " +
                     std::to_string(sweep_frames_at_most) + " frames");
  if (plan.ticks_per_frame < 1 || plan.ticks_per_frame > sweep_ticks_at_most)
    throw UsageError("--ticks " + std::to_string(plan.ticks_per_frame) + ": 1 to " +
                     std::to_string(sweep_ticks_at_most) + " updates per frame");
  // Widened to 64 bits before multiplying. 1000 frames of 2000 updates are just allowed, 2001 are
  // not.
  if (std::int64_t{plan.frames} * plan.ticks_per_frame > updates_at_most)
    throw UsageError(std::to_string(plan.frames) + " frames of " +
                     std::to_string(plan.ticks_per_frame) + " updates are more than " +
                     std::to_string(updates_at_most) + " updates");
  // Each update reads every needle's table through; a module's tables may
  // be long, so the work, not only the updates, is held to a bound.
  std::int64_t entries = 0;
  for (const Element *n : gauge.needles()) entries += std::int64_t(n->calibration_table.size());
  if (std::int64_t{plan.frames} * plan.ticks_per_frame * entries > entry_reads_at_most)
    throw UsageError(std::to_string(plan.frames) + " frames of " + std::to_string(plan.ticks_per_frame) +
                     " updates over " + std::to_string(entries) +
                     " calibration entries are too much work; ask for fewer frames or updates");
  const std::string name = "gauge \"" + printable(gauge.name) + "\"";
  const std::set<std::uint32_t> tokens = shown_tokens(gauge);
  std::string shown;
  for (std::uint32_t t : tokens) shown += (shown.empty() ? "" : ", ") + std::to_string(t);
  if (plan.ramps.empty())
    throw UsageError(name + " shows no variable that has a scale to sweep" +
                     (shown.empty() ? std::string() : " (it shows " + shown + ")"));
  std::set<std::uint32_t> ramped;
  for (const SweepRamp &r : plan.ramps) {
    const std::string what = "--set " + std::to_string(r.token) + "=" + number_text(r.from) + ":" +
                             number_text(r.to);
    // Must come before the equality test, as a NaN equals nothing, itself included, and would pass
    // it.
    if (!std::isfinite(r.from) || !std::isfinite(r.to))
      throw UsageError(what + ": FROM and TO must be finite numbers");
    if (r.from == r.to) throw UsageError(what + ": FROM and TO are the same, so nothing would move");
    if (!tokens.count(r.token))
      throw UsageError(what + ": " + name + " shows no variable " + std::to_string(r.token) +
                       (shown.empty() ? std::string(" (it shows none)") : " (it shows " + shown + ")"));
    // insert reports false for a token already seen; without this the later ramp would silently
    // win in sweep_values.
    if (!ramped.insert(r.token).second)
      throw UsageError(what + ": variable " + std::to_string(r.token) + " is ramped twice");
  }
}

// Runs (frames - 1) * ticks_per_frame updates and keeps a copy of the state after each group of
// ticks. With 48 frames of 1 tick the last frame is update 47, so a looped animation goes on with
// frame 0 without showing it twice.
std::vector<SweepFrame> run_sweep(const Gauge &gauge, const SweepPlan &plan) {
  const std::vector<const Element *> needles = gauge.needles();
  std::vector<std::vector<CalibrationStop>> tables;
  for (const Element *n : needles) tables.push_back(stops_of(*n));

  std::vector<SweepFrame> frames;
  frames.reserve(static_cast<std::size_t>(plan.frames));
  // Frame 0: every needle settled on its FROM value.
  SweepFrame state;
  state.values = sweep_values(plan, 0);
  for (std::size_t i = 0; i < needles.size(); ++i) {
    const double along = along_scale(*needles[i], tables[i], state.values);
    // Target and shown start equal, so no needle has any way to catch up at update 0.
    state.needles.push_back({needles[i]->address, along, along});
  }
  frames.push_back(state);

  const std::int64_t ticks = plan.ticks_per_frame;
  for (int f = 1; f < plan.frames; ++f) {
    for (std::int64_t t = 0; t < ticks; ++t) {
      ++state.update;
      state.values = sweep_values(plan, state.update);
      for (std::size_t i = 0; i < needles.size(); ++i) {
        SweptNeedle &n = state.needles[i];
        n.target = along_scale(*needles[i], tables[i], state.values);
        // The turn limit applies per update, not per frame, so more ticks per frame let a needle
        // turn further between two frames.
        n.shown = turn_towards(n.shown, n.target, needles[i]->max_degrees_per_tick);
      }
    }
    state.frame = f;
    frames.push_back(state);
  }
  return frames;
}

SweepRamp parse_ramp(const std::string &assignment) {
  const auto eq = assignment.find('=');
  // The search starts at the '=', so a colon before it does not count as the range's. In "389=0:1"
  // eq is 3 and colon is 5, which gives "389", "0" and "1".
  const auto colon = assignment.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || eq == 0 || colon == std::string::npos)
    throw UsageError("--set " + assignment + ": expected TOKEN=FROM:TO, such as 389=0:1");
  if (assignment.find(':', colon + 1) != std::string::npos)
    throw UsageError("--set " + assignment + ": expected one FROM:TO range, such as 389=0:1");
  // The variable as --set TOKEN=VALUE reads it: a short name or a number.
  SweepRamp ramp;
  ramp.token = variable_token(assignment.substr(0, eq), "--set " + assignment);
  ramp.from = parse_number(assignment.substr(eq + 1, colon - eq - 1), assignment, "FROM");
  ramp.to = parse_number(assignment.substr(colon + 1), assignment, "TO");
  if (ramp.from == ramp.to)
    throw UsageError("--set " + assignment + ": FROM and TO are the same, so nothing would move");
  return ramp;
}

}  // namespace gaugehost
