// The built module as gaugehost reads it, opened once per test program: its
// records, its gauges by name and its bitmaps decoded as the host decodes
// them; a needle's angle by the host's rule and a look along a direction of
// a face. The gauge tests' own helpers build on these.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "draw/compose.h"
#include "sim/needle.h"
#include "format/records.h"

namespace builtmodule {

inline const gaugehost::Module &module() {
  static const gaugehost::Module m = gaugehost::open_module(KVL_MODULE_PATH);
  return m;
}

inline const gaugehost::Gauge &gauge(const std::string &name) {
  const gaugehost::Gauge *g = module().records.find_gauge(name);
  if (!g) throw std::runtime_error("the module has no gauge \"" + name + "\"");
  return *g;
}

inline gaugehost::ModuleBitmaps &bitmaps() {
  static gaugehost::ModuleBitmaps b(module().pe);
  return b;
}

// The module's bitmap resource `id`, decoded as the host decodes it.
inline const gaugehost::IndexedImage &bitmap(std::uint32_t id) {
  const gaugehost::IndexedImage *image = bitmaps().find(id);
  if (!image) throw std::runtime_error("the module has no bitmap " + std::to_string(id));
  return *image;
}

// Element `i` of the gauge's chain in drawing order, face first.
inline const gaugehost::Element &element(const std::string &name, std::size_t i) {
  return gauge(name).elements_in_order.at(i);
}

// Where the needle points (dial degrees) when its variable holds `value`.
inline double angle_for(const gaugehost::Element &needle, double value) {
  return gaugehost::needle_direction(needle, {{needle.variable.token, value}});
}

// How bright the bitmap is at (x, y); 0 outside it and where it is see-through.
inline double luminance(const gaugehost::IndexedImage &image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  const std::uint8_t i = image.index(x, y);
  if (i == 0) return 0;  // see-through
  const gaugehost::Rgb c = image.palette[i];
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

struct Pixel {
  int x, y;
};

// The pixel `radius` from `centre` in the direction `angle`, clockwise from
// straight up with y growing downwards.
inline Pixel along(gaugehost::FacePoint centre, double angle, double radius) {
  const double a = angle * M_PI / 180.0;
  return {static_cast<int>(std::lround(centre.x + radius * std::sin(a))),
          static_cast<int>(std::lround(centre.y - radius * std::cos(a)))};
}

}  // namespace builtmodule
