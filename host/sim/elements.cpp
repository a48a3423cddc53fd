/*
 * Turns variable values into what an element shows: a needle's angle, or an icon's frame index,
 * which icon_frame narrows to a frame. The installed factory is one shared static, copied into
 * each source as it is made, so a later install affects only sources made afterwards.
 */
#include "sim/elements.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "format/errors.h"
#include "sim/needle.h"

namespace gaugehost {

namespace {

// A function-local static is built on first use, so installing a factory works even during another
// file's static initialization.
IconFrameSourceFactory &installed_factory() {
  static IconFrameSourceFactory factory;
  return factory;
}

}  // namespace

double VariableFrameSource::frame_index(const Element &icon, double value) {
  return icon.variable.token != 0 ? value : 0.0;
}

void set_icon_frame_source_factory(IconFrameSourceFactory factory) {
  installed_factory() = std::move(factory);
}

namespace {

// Makes the installed source only when an icon with a value callback first
// asks for a frame: a gauge without one never pays for starting an emulator.
class OnDemandFrameSource final : public IconFrameSource {
 public:
  OnDemandFrameSource(const Module &module, IconFrameSourceFactory factory)
      : module_(module), factory_(std::move(factory)) {}

  double frame_index(const Element &icon, double value) override {
    if (icon.value_callback == 0) return by_value_.frame_index(icon, value);
    if (!made_) made_ = factory_(module_);
    return made_->frame_index(icon, value);
  }

 private:
  // Held by reference and first used when a callback icon asks, so the module must outlive this
  // source.
  const Module &module_;
  IconFrameSourceFactory factory_;
  std::unique_ptr<IconFrameSource> made_;
  VariableFrameSource by_value_;
};

}  // namespace

std::unique_ptr<IconFrameSource> make_icon_frame_source(const Module &module) {
  if (installed_factory()) return std::make_unique<OnDemandFrameSource>(module, installed_factory());
  return std::make_unique<VariableFrameSource>();
}

double variable_value(const VariableValues &values, std::uint32_t token) {
  auto it = values.find(token);
  return it == values.end() ? 0.0 : it->second;
}

std::uint32_t icon_frame(const Element &icon, double frame_index) {
  // The negated test catches NaN as well as zero and negatives. Returning early for a frame count
  // of 0 also keeps `last` from becoming -1.
  if (icon.frame_count <= 1 || !(frame_index > 0)) return 0;
  const double last = icon.frame_count - 1.0;
  // With 4 frames `last` is 3: 1.5 rounds to 2, and 7.2 is held to 3. The limit is applied while
  // still a double, so a huge or infinite index never reaches the cast.
  return static_cast<std::uint32_t>(std::min(std::round(frame_index), last));
}

double needle_direction(const Element &needle, const VariableValues &values) {
  if (needle.calibration_table.empty())
    throw ModuleError("needle at address " + hex(needle.address) +
                      " has an empty calibration table: nothing to point at");
  std::vector<CalibrationStop> table;
  table.reserve(needle.calibration_table.size());
  for (const CalibrationEntry &c : needle.calibration_table)
    table.push_back({double(c.point.x), double(c.point.y), c.value});
  return needle_angle(needle.position.x, needle.position.y, table,
                      variable_value(values, needle.variable.token))
      .degrees;
}

}  // namespace gaugehost
