// The built module as gaugehost reads it, opened once per test program: its
// records, its gauges by name and its bitmaps decoded as the host decodes
// them. The gauge tests' own helpers build on these.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "compose.h"
#include "records.h"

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

}  // namespace builtmodule
