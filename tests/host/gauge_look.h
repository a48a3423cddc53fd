// Looking at a gauge of the built module the way the host draws it, for
// gauges with several needles or layers over a cover: its bitmaps from the
// module's resources, each needle's angle by the host's needle rule, a look
// along a direction from a needle's own pivot, and the gauge composed from
// a set of variable values.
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

namespace gaugelook {

using builtmodule::along;
using builtmodule::angle_for;
using builtmodule::bitmap;
using builtmodule::bitmaps;
using builtmodule::element;
using builtmodule::gauge;
using builtmodule::luminance;
using builtmodule::module;
using builtmodule::Pixel;

// The gauge's needle that shows variable `token`.
inline const gaugehost::Element &needle_of(const std::string &name, std::uint32_t token) {
  for (const gaugehost::Element *n : gauge(name).needles())
    if (n->variable.token == token) return *n;
  throw std::runtime_error("gauge \"" + name + "\" has no needle on token " + std::to_string(token));
}


// Marks are warm white; the dial between them is dark paint.
inline constexpr double mark_white = 150;
inline constexpr double not_white = 80;

// A reading that lands on a mark: along the direction the needle on `token`
// shows for `value`, measured from that needle's own pivot, the face is
// white all the way from `white_from` to `white_to` (well inside the mark's
// drawn radii) and not white at any of `dark_at` (short of the mark's start
// or past its end), so a mark of another length, or one turned away from
// the needle, fails.
struct MarkCase {
  std::string what;
  std::uint32_t token;
  double value;
  double white_from, white_to;
  std::vector<double> dark_at;
};

inline void expect_on_mark(const std::string &gauge_name, const MarkCase &c) {
  SCOPED_TRACE(gauge_name + ": " + c.what + ", token " + std::to_string(c.token) + " at " +
               std::to_string(c.value));
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  const gaugehost::Element &needle = needle_of(gauge_name, c.token);
  const double angle = angle_for(needle, c.value);
  std::vector<double> gaps;
  for (double r = c.white_from; r <= c.white_to + 1e-9; r += 0.5) {
    const Pixel p = along(needle.position, angle, r);
    if (luminance(face, p.x, p.y) < mark_white) gaps.push_back(r);
  }
  EXPECT_TRUE(gaps.empty()) << "along " << angle << " degrees the mark is missing at r "
                            << gaps.front() << " (and " << gaps.size() - 1 << " more radii)";
  for (double r : c.dark_at) {
    const Pixel p = along(needle.position, angle, r);
    EXPECT_LT(luminance(face, p.x, p.y), not_white)
        << "along " << angle << " degrees the face is white at r " << r
        << ": not the mark expected";
  }
}

// The gauge as the host draws it for these variable values.
inline gaugehost::GaugeDrawing drawn(const std::string &gauge_name,
                                     const gaugehost::VariableValues &values) {
  gaugehost::VariableFrameSource frames;
  return gaugehost::compose_gauge(gauge(gauge_name), bitmaps(), values, frames);
}

// Pixels of the composed image within `radius` of `centre` that are not the
// opaque colour `layer` has there (`layer` laid with its top-left at
// `origin`), counting only where `layer` itself is opaque. Zero when the
// layer shows whole over whatever lies beneath it.
inline int pixels_not_from(const gaugehost::RgbaImage &image, const gaugehost::IndexedImage &layer,
                           gaugehost::FacePoint origin, gaugehost::FacePoint centre,
                           double radius) {
  int differ = 0;
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = centre.y - r; y <= centre.y + r; ++y)
    for (int x = centre.x - r; x <= centre.x + r; ++x) {
      if (std::hypot(x - centre.x, y - centre.y) > radius) continue;
      const int lx = x - origin.x, ly = y - origin.y;
      if (lx < 0 || ly < 0 || lx >= layer.width || ly >= layer.height) continue;
      const std::uint8_t i = layer.index(lx, ly);
      if (i == 0) continue;
      const gaugehost::Rgb want = layer.palette[i];
      const std::size_t at = image.offset(x, y);
      if (image.rgba[at] != want.r || image.rgba[at + 1] != want.g || image.rgba[at + 2] != want.b ||
          image.rgba[at + 3] != 255)
        ++differ;
    }
  return differ;
}

// Pixels within `radius` of `centre` where `layer` is see-through.
inline int see_through_pixels(const gaugehost::IndexedImage &layer, gaugehost::FacePoint centre,
                              double radius) {
  int holes = 0;
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = centre.y - r; y <= centre.y + r; ++y)
    for (int x = centre.x - r; x <= centre.x + r; ++x)
      if (std::hypot(x - centre.x, y - centre.y) <= radius &&
          (x < 0 || y < 0 || x >= layer.width || y >= layer.height || layer.index(x, y) == 0))
        ++holes;
  return holes;
}


// The bounds and count of the pixels of `image` inside x0..x1, y0..y1
// (inclusive) that `keep` accepts: where a numeral's or a word's ink lies.
struct InkBounds {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

template <typename Keep>
InkBounds ink_bounds(const gaugehost::IndexedImage &image, int x0, int y0, int x1, int y1, Keep keep) {
  InkBounds ink;
  for (int y = std::max(y0, 0); y <= std::min(y1, image.height - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width - 1); ++x) {
      const std::uint8_t i = image.index(x, y);
      if (i == 0 || !keep(image.palette[i], x, y)) continue;
      ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
      ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
      ++ink.count;
    }
  return ink;
}

// A housing on a cover: the bezel ring opaque all round between `inner` and
// `outer` about (126, 126), see-through just outside it, and four screw
// heads about `screw` px across on their centres. Returns what was wrong.
inline std::vector<std::string> housing_faults(const gaugehost::IndexedImage &cover, double inner,
                                               double outer, double screw) {
  std::vector<std::string> faults;
  const gaugehost::FacePoint centre{126, 126};
  for (double angle = 0; angle < 360; angle += 5) {
    for (double r = inner + 1; r <= outer - 1; r += 1) {
      const Pixel p = along(centre, angle, r);
      if (cover.index(p.x, p.y) == 0)
        faults.push_back("bezel see-through at r " + std::to_string(r) + ", " + std::to_string(angle));
    }
  }
  for (double angle : {0.0, 90.0, 180.0, 270.0}) {
    const Pixel p = along(centre, angle, outer + 3);
    if (cover.index(p.x, p.y) != 0) faults.push_back("opaque outside the bezel at " + std::to_string(angle));
  }
  for (const gaugehost::FacePoint s : {gaugehost::FacePoint{25, 34}, {226, 34}, {25, 221}, {226, 221}}) {
    int across = 0;
    for (int x = s.x - 18; x <= s.x + 18; ++x) across += cover.index(x, s.y) != 0;
    if (std::abs(across - screw) > 2)
      faults.push_back("screw at " + std::to_string(s.x) + ", " + std::to_string(s.y) + " is " +
                       std::to_string(across) + " px across");
  }
  return faults;
}

}  // namespace gaugelook
