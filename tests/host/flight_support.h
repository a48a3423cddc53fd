// What the flight instruments' tests share: the built module as gaugehost
// reads it, a gauge's face bitmap from its resources, its needles' angles by
// the host's needle rule, and a look along a direction of the face.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "built_module.h"
#include "draw/compose.h"
#include "sim/needle.h"
#include "format/records.h"

namespace flighttest {

using builtmodule::bitmap;
using builtmodule::bitmaps;
using builtmodule::element;
using builtmodule::gauge;
using builtmodule::module;

// The gauge's face: the bitmap of the first element of its chain.
inline const gaugehost::IndexedImage &face_of(const std::string &name) {
  return bitmap(gauge(name).elements_in_order.at(0).resource_id);
}

// The needle element that draws bitmap `resource_id` in the gauge.
inline const gaugehost::Element &needle(const std::string &name, std::uint32_t resource_id) {
  for (const gaugehost::Element *e : gauge(name).needles())
    if (e->resource_id == resource_id) return *e;
  throw std::runtime_error("gauge \"" + name + "\" has no needle of bitmap " +
                           std::to_string(resource_id));
}

// Where the needle points (dial degrees) when its variable holds `value`.
inline double angle_for(const gaugehost::Element &n, double value) {
  return gaugehost::needle_direction(n, {{n.variable.token, value}});
}

inline double luminance(const gaugehost::IndexedImage &image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  const std::uint8_t i = image.index(x, y);
  if (i == 0) return 0;  // see-through
  const gaugehost::Rgb c = image.palette[i];
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// The pixel `radius` from (cx, cy) in the direction `angle`, clockwise from
// straight up with y growing downwards.
struct Pixel {
  int x, y;
};

inline Pixel along(double cx, double cy, double angle, double radius) {
  const double a = angle * M_PI / 180.0;
  return {static_cast<int>(std::lround(cx + radius * std::sin(a))),
          static_cast<int>(std::lround(cy - radius * std::cos(a)))};
}

// Marks and numerals are warm white; the dial is near-black paint.
inline constexpr double mark_white = 150;
inline constexpr double dial_dark = 80;

// Whether the line of a needle, at the point (x, y), runs over white: some
// pixel whose centre lies within a pixel of the point is white. A mark's
// anti-aliased edge may fall on the pixel nearest the line; one pixel of
// slack still fails a mark that stands a mark's width or more aside.
inline bool white_at(const gaugehost::IndexedImage &face, double x, double y) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  for (int py = y0; py <= y0 + 1; ++py)
    for (int px = x0; px <= x0 + 1; ++px)
      if (std::hypot(px - x, py - y) <= 1.0 && luminance(face, px, py) >= mark_white) return true;
  return false;
}

// The radii, along `angle` from the pivot (126, 126), at which the needle's
// line finds no white: empty when a mark covers the run from `inner` to
// `outer`.
inline std::vector<double> gaps_in_mark(const gaugehost::IndexedImage &face, double angle,
                                        double inner, double outer) {
  std::vector<double> gaps;
  const double a = angle * M_PI / 180.0;
  for (double r = inner; r <= outer + 1e-9; r += 0.5)
    if (!white_at(face, 126 + r * std::sin(a), 126 - r * std::cos(a))) gaps.push_back(r);
  return gaps;
}

// A mark that the needle should stand on: the white run it must find along
// the needle's direction, and a radius just inside the mark where the dial
// paint shows, so that a short mark cannot pass for a long one.
struct MarkCase {
  std::string what;
  std::uint32_t needle;  // bitmap of the needle element
  double value;
  double inner, outer;   // the mark's white run, well inside its drawn radii
  double paint_at;       // dial paint here on the same direction; 0 = not checked
};

inline void expect_on_mark(const std::string &gauge_name, const MarkCase &c) {
  SCOPED_TRACE(gauge_name + ": " + c.what + ", value " + std::to_string(c.value));
  const gaugehost::IndexedImage &face = face_of(gauge_name);
  const double angle = angle_for(needle(gauge_name, c.needle), c.value);
  const std::vector<double> gaps = gaps_in_mark(face, angle, c.inner, c.outer);
  EXPECT_TRUE(gaps.empty()) << "along " << angle << " degrees the mark is missing at r "
                            << gaps.front() << " (and " << gaps.size() - 1 << " more radii)";
  if (c.paint_at > 0) {
    const Pixel p = along(126, 126, angle, c.paint_at);
    EXPECT_LT(luminance(face, p.x, p.y), dial_dark)
        << "along " << angle << " degrees the face is white at r " << c.paint_at
        << ": a longer mark than the one expected";
  }
}

// The white ink in the pixels x0..x1, y0..y1 (inclusive) that lie less than
// `within_radius` from the pivot (126, 126) and that `keep` accepts: its
// bounding box and size. The radius keeps the ring of marks out of a
// numeral's surroundings.
struct Ink {
  int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1, count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

template <typename Keep>
Ink ink_in(const gaugehost::IndexedImage &face, int x0, int y0, int x1, int y1, double within_radius,
           Keep keep) {
  Ink ink;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (luminance(face, x, y) >= mark_white && std::hypot(x - 126, y - 126) < within_radius &&
          keep(x, y)) {
        ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
        ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
        ++ink.count;
      }
  return ink;
}

inline Ink ink_in(const gaugehost::IndexedImage &face, int x0, int y0, int x1, int y1,
                  double within_radius = 1000) {
  return ink_in(face, x0, y0, x1, y1, within_radius, [](int, int) { return true; });
}

// Lettering given by its box (inclusive pixel bounds).
struct LetteringCase {
  std::string what;
  int x0, y0, x1, y1;
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Each item's ink, looked for three pixels out round its box but outside
// the other items' boxes (some lie a pixel apart), stays inside its box to a
// pixel and fills it in one direction, as text fitted to a box without
// stretching does.
inline void expect_lettering_in_boxes(const gaugehost::IndexedImage &face,
                                      const std::vector<LetteringCase> &items, double within_radius) {
  constexpr int margin = 3;
  for (const LetteringCase &c : items) {
    SCOPED_TRACE(c.what + " in x " + std::to_string(c.x0) + " to " + std::to_string(c.x1) + ", y " +
                 std::to_string(c.y0) + " to " + std::to_string(c.y1));
    const Ink ink = ink_in(face, c.x0 - margin, c.y0 - margin, c.x1 + margin, c.y1 + margin,
                           within_radius, [&](int x, int y) {
                             if (c.contains(x, y)) return true;
                             for (const LetteringCase &other : items)
                               if (&other != &c && other.contains(x, y)) return false;
                             return true;
                           });
    ASSERT_GT(ink.count, 20) << "no lettering there";
    EXPECT_GE(ink.x0, c.x0 - 1);
    EXPECT_LE(ink.x1, c.x1 + 1);
    EXPECT_GE(ink.y0, c.y0 - 1);
    EXPECT_LE(ink.y1, c.y1 + 1);
    const bool fills_height = ink.height() >= (c.y1 - c.y0 + 1) - 2;
    const bool fills_width = ink.width() >= (c.x1 - c.x0 + 1) - 2;
    EXPECT_TRUE(fills_height || fills_width)
        << "ink is " << ink.width() << " x " << ink.height() << ": it fills its box neither way";
  }
}

}  // namespace flighttest
