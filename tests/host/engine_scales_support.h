// What the Manifold Pressure, Coolant Temperature and Fuel Quantity tests
// share: the built module as gaugehost reads it, a gauge's bitmaps from its
// resources, its needle's angle by the host's needle rule, a look along a
// direction from the needle's own pivot, and the gauge composed as the host
// draws it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "built_module.h"
#include "draw/compose.h"
#include "format/records.h"

namespace enginetest {

using builtmodule::along;
using builtmodule::angle_for;
using builtmodule::bitmap;
using builtmodule::bitmaps;
using builtmodule::element;
using builtmodule::gauge;
using builtmodule::luminance;
using builtmodule::module;
using builtmodule::Pixel;


inline double luminance(const gaugehost::IndexedImage &image, Pixel p) {
  return luminance(image, p.x, p.y);
}

// Marks are warm white; the dial between them is near-black paint.
inline constexpr double mark_white = 150;
inline constexpr double not_white = 80;

// A reading that the face says lands on a mark: along the needle's direction
// for `value`, the face is white all the way from `white_from` to `white_to`
// (well inside the mark's drawn radii) and not white at `dark_at` (past the
// mark's end, or short of its start), so a mark of another length, or one
// turned away from the needle, fails.
struct MarkCase {
  std::string what;
  double value;
  double white_from, white_to;
  double dark_at;
};

inline void expect_on_mark(const std::string &gauge_name, const MarkCase &c) {
  SCOPED_TRACE(gauge_name + ": " + c.what + ", value " + std::to_string(c.value));
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  const gaugehost::Element &needle = element(gauge_name, 1);
  const double angle = angle_for(needle, c.value);
  std::vector<double> gaps;
  for (double r = c.white_from; r <= c.white_to + 1e-9; r += 0.5) {
    const Pixel p = along(needle.position, angle, r);
    if (luminance(face, p.x, p.y) < mark_white) gaps.push_back(r);
  }
  EXPECT_TRUE(gaps.empty()) << "along " << angle << " degrees the mark is missing at r "
                            << gaps.front() << " (and " << gaps.size() - 1 << " more radii)";
  const Pixel p = along(needle.position, angle, c.dark_at);
  EXPECT_LT(luminance(face, p.x, p.y), not_white)
      << "along " << angle << " degrees the face is white at r " << c.dark_at
      << ": not the mark expected";
}

// The gauge as the host draws it with its needle's variable at `value`.
inline gaugehost::RgbaImage composed(const std::string &gauge_name, double value) {
  const gaugehost::Gauge &g = gauge(gauge_name);
  gaugehost::VariableFrameSource frames;
  return gaugehost::compose_gauge(g, bitmaps(), {{element(gauge_name, 1).variable.token, value}},
                                  frames)
      .image;
}

// A cover that hides the needle's hub: for every value, every pixel within
// `radius` of the pivot is the cover's own opaque colour in the composed
// gauge, whatever angle the needle stands at. Returns the cover's colour at
// the pivot.
inline gaugehost::Rgb expect_cover_hides_hub(const std::string &gauge_name,
                                             const std::vector<double> &values, double radius) {
  const gaugehost::Element &needle = element(gauge_name, 1);
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 2).resource_id);
  const gaugehost::FacePoint c = needle.position;
  for (double value : values) {
    SCOPED_TRACE(gauge_name + " at value " + std::to_string(value) + ", needle at " +
                 std::to_string(angle_for(needle, value)) + " degrees");
    const gaugehost::RgbaImage image = composed(gauge_name, value);
    int shown = 0;
    for (int y = c.y - static_cast<int>(radius); y <= c.y + radius; ++y)
      for (int x = c.x - static_cast<int>(radius); x <= c.x + radius; ++x) {
        if (std::hypot(x - c.x, y - c.y) > radius) continue;
        const std::uint8_t i = cover.index(x, y);
        const std::size_t at = image.offset(x, y);
        const gaugehost::Rgb want = cover.palette[i];
        if (i == 0 || image.rgba[at] != want.r || image.rgba[at + 1] != want.g ||
            image.rgba[at + 2] != want.b || image.rgba[at + 3] != 255)
          ++shown;
      }
    EXPECT_EQ(shown, 0) << "pixels within r " << radius << " of the pivot not the cover's own";
  }
  return cover.palette[cover.index(c.x, c.y)];
}

inline double luminance(const gaugehost::RgbaImage &image, Pixel p) {
  if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) return 0;
  const std::size_t at = image.offset(p.x, p.y);
  if (image.rgba[at + 3] == 0) return 0;
  return 0.299 * image.rgba[at] + 0.587 * image.rgba[at + 1] + 0.114 * image.rgba[at + 2];
}

// The cover leaves the needle's blade in view: for every value, the composed
// gauge is white along the needle from `from` to `to` past the pivot.
inline void expect_blade_shows(const std::string &gauge_name, const std::vector<double> &values,
                               double from, double to) {
  const gaugehost::Element &needle = element(gauge_name, 1);
  for (double value : values) {
    const double angle = angle_for(needle, value);
    const gaugehost::RgbaImage image = composed(gauge_name, value);
    for (double r = from; r <= to; r += 1)
      EXPECT_GE(luminance(image, along(needle.position, angle, r)), mark_white)
          << gauge_name << " at value " << value << ": the blade is hidden at r " << r
          << " along " << angle << " degrees";
  }
}

// The bright ink of lettering: its bounds and how many pixels it has.
struct Ink {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

struct Box {
  int x0, y0, x1, y1;  // inclusive
};

// White pixels of the face inside `area` that `keep` accepts.
template <typename Keep>
Ink ink_in(const gaugehost::IndexedImage &face, Box area, Keep keep) {
  Ink ink;
  for (int y = area.y0; y <= area.y1; ++y)
    for (int x = area.x0; x <= area.x1; ++x)
      if (luminance(face, x, y) >= mark_white && keep(x, y)) {
        ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
        ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
        ++ink.count;
      }
  return ink;
}

// Lettering that the description places in `box`: looking `margin` pixels
// round it (at pixels `keep` accepts, to leave out marks nearby), its ink
// lies inside the box, give or take a pixel of anti-aliasing, and fills it
// in one direction, as text scaled evenly into a box does.
template <typename Keep>
void expect_lettering_in(const gaugehost::IndexedImage &face, const std::string &what, Box box,
                         int margin, Keep keep) {
  SCOPED_TRACE(what);
  const Ink ink = ink_in(face, {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin}, keep);
  ASSERT_GT(ink.count, 20) << "no lettering there";
  EXPECT_GE(ink.x0, box.x0 - 1);
  EXPECT_LE(ink.x1, box.x1 + 1);
  EXPECT_GE(ink.y0, box.y0 - 1);
  EXPECT_LE(ink.y1, box.y1 + 1);
  const int box_w = box.x1 - box.x0 + 1, box_h = box.y1 - box.y0 + 1;
  EXPECT_TRUE(ink.height() >= box_h - 3 || ink.width() >= box_w - 3)
      << "ink " << ink.width() << " x " << ink.height() << " in a box " << box_w << " x " << box_h;
}

inline void expect_lettering_in(const gaugehost::IndexedImage &face, const std::string &what, Box box,
                                int margin) {
  expect_lettering_in(face, what, box, margin, [](int, int) { return true; });
}

// Degrees from `angle` to the direction of (x, y) seen from `centre`, in
// (-180, 180].
inline double off_angle(gaugehost::FacePoint centre, int x, int y, double angle) {
  double a = std::atan2(x - centre.x, centre.y - y) * 180.0 / M_PI - angle;
  a = std::fmod(a + 540.0, 360.0) - 180.0;
  return a;
}

// Values from `first` to `last` in `step`s, both ends included.
inline std::vector<double> sweep(double first, double last, double step) {
  std::vector<double> values;
  const int n = static_cast<int>(std::lround((last - first) / step));
  for (int i = 0; i <= n; ++i) values.push_back(first + i * step);
  return values;
}

}  // namespace enginetest
