// What a panel system does with each element at an update, apart from
// drawing it: the value a variable holds, the direction a needle points in
// for it, the frame an icon shows. The compositor draws what these say.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "format/records.h"

namespace gaugehost {

// Current values of the host's variables by token; a token not listed is 0.
using VariableValues = std::map<std::uint32_t, double>;

double variable_value(const VariableValues &values, std::uint32_t token);

// The frame an icon shows for a frame index: the nearest whole number, held
// to the icon's frames (a NaN picks frame 0).
std::uint32_t icon_frame(const Element &icon, double frame_index);

// A needle's direction for the current values (dial degrees, [0, 360)).
double needle_direction(const Element &needle, const VariableValues &values);

// Chooses an icon's frame. With a value callback the frame comes from
// running it; the emulator plugs in here. `value` is the variable's current
// value, 0 when the icon names no token.
class IconFrameSource {
 public:
  virtual ~IconFrameSource() = default;
  virtual double frame_index(const Element &icon, double value) = 0;
};

// Without an emulator: the variable's value when the icon names a token,
// otherwise 0. A value callback is not run.
class VariableFrameSource final : public IconFrameSource {
 public:
  double frame_index(const Element &icon, double value) override;
};

// How the verbs get their IconFrameSource for a module. The default makes a
// VariableFrameSource; whoever can run value callbacks installs a factory
// before the verbs run. The installed factory is called at most once per
// source, and only when an icon that has a value callback asks; icons
// without one are answered by value as VariableFrameSource does.
using IconFrameSourceFactory = std::function<std::unique_ptr<IconFrameSource>(const Module &)>;
void set_icon_frame_source_factory(IconFrameSourceFactory factory);
std::unique_ptr<IconFrameSource> make_icon_frame_source(const Module &module);

}  // namespace gaugehost
