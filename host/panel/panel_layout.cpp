/*
 * Turns gauge placements into design rectangles, and those into window pixels. The rectangles come
 * first, since a window without a bitmap takes its missing sizes from how far they reach. The
 * layout then fixes two scales, and placing a rectangle needs nothing but these.
 */
#include "panel/panel_layout.h"

#include <algorithm>
#include <cmath>

namespace gaugehost {

DesignRect gauge_design_rect(const GaugePlacement &g, PixelSize face) {
  DesignRect r{g.x, g.y, face.width, face.height};
  if (!g.width && g.height) {
    // W left empty before H: W follows the face's aspect.
    r.height = *g.height;
    // H = 50 on a face 200 by 100 gives W = 50 x 200 / 100 = 100. The divisor is at least 1, so a
    // face of height 0 divides by no zero.
    r.width = std::max(1, static_cast<int>(std::lround(double(*g.height) * face.width / std::max(1, face.height))));
  } else if (g.width) {
    r.width = *g.width;
    r.height = g.height ? *g.height
                        : std::max(1, static_cast<int>(std::lround(double(*g.width) * face.height /
                                                                    std::max(1, face.width))));
  }
  return r;
}

PixelRect WindowLayout::place(const DesignRect &r) const {
  // A tiny size_mm on a large bitmap makes a design unit thousands of
  // pixels; held here, the far edges still fit an int.
  auto pixel = [](double v) { return std::lround(std::clamp(v, -1e9, 1e9)); };
  // Edges are rounded, not sizes, so gauges that touch in design units touch in pixels: at x_scale
  // 1.5, x 1 and width 1 span pixels 2 to 3, and a neighbour at x 2 starts at 3.
  const long left = pixel(r.x * x_scale), top = pixel(r.y * y_scale);
  const long right = pixel((double(r.x) + r.width) * x_scale);
  const long bottom = pixel((double(r.y) + r.height) * y_scale);
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::max(1L, right - left)),
          static_cast<int>(std::max(1L, bottom - top))};
}

WindowLayout window_layout(const PanelWindow &window, std::optional<PixelSize> bitmap,
                           const std::vector<DesignRect> &gauges, int scale) {
  // How far the gauges reach, with the margin left of (above) the first.
  long right = 0, bottom = 0, left_margin = largest_design_size, top_margin = largest_design_size;
  for (const DesignRect &g : gauges) {
    right = std::max(right, long{g.x} + g.width);
    bottom = std::max(bottom, long{g.y} + g.height);
    left_margin = std::min(left_margin, long{g.x});
    top_margin = std::min(top_margin, long{g.y});
  }
  // A single gauge from x 10 to 110 gives 110 + 10 = 120; a negative leftmost x adds no margin.
  const long reach_w = gauges.empty() ? 1 : std::max(1L, right + std::max(0L, left_margin));
  const long reach_h = gauges.empty() ? 1 : std::max(1L, bottom + std::max(0L, top_margin));

  WindowLayout l;
  if (bitmap) {
    l.design_width = window.size_w ? *window.size_w : bitmap->width;
    l.design_height = window.size_h ? double(*window.size_h) : l.design_width * bitmap->height / bitmap->width;
    l.pixels = *bitmap;
  } else {
    l.design_width = window.size_w ? *window.size_w : double(std::min<long>(reach_w, largest_design_size));
    l.design_height = window.size_h ? *window.size_h : double(std::min<long>(reach_h, largest_design_size));
    l.pixels = {static_cast<int>(l.design_width), static_cast<int>(l.design_height)};
  }
  l.pixels.width *= scale;
  l.pixels.height *= scale;
  // Taken after the multiplication, so `scale` is already in them: 640 pixels at scale 2 over 1000
  // units give 1.28.
  l.x_scale = l.pixels.width / l.design_width;
  l.y_scale = l.pixels.height / l.design_height;
  return l;
}

}  // namespace gaugehost
