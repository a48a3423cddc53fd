// Where a window's gauges go in pixels. A panel.cfg speaks in design units:
// size_mm=W,H is the window's design size, mapped onto its bitmap's pixels,
// and each gauge's X, Y, W, H are design units of that window.
//
// What is left out:
//  - a gauge without W is drawn at one design unit per face pixel (W and H
//    the face's own size); one without H keeps the face's aspect, H = W x
//    face height / face width, rounded; one with H alone (W left empty)
//    keeps it the other way round;
//  - a window without size_mm has a design unit per bitmap pixel; one
//    without the H of size_mm keeps the bitmap's aspect;
//  - a window without a bitmap is as many pixels as design units; without
//    size_mm (or its H) it reaches as far right (or down) as its gauges do,
//    plus the margin the leftmost (topmost) gauge leaves.
#pragma once

#include <optional>
#include <vector>

#include "panel/panel_cfg.h"

namespace gaugehost {

struct DesignRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct PixelSize {
  int width = 0, height = 0;
};

// The gauge's rectangle in design units, given its face's size in pixels.
DesignRect gauge_design_rect(const GaugePlacement &g, PixelSize face);

struct WindowLayout {
  PixelSize pixels;              // the window drawn, at `scale`
  double design_width = 0, design_height = 0;
  double x_scale = 0, y_scale = 0;  // pixels per design unit

  // A design rectangle on the window's pixels, at least one pixel a side.
  PixelRect place(const DesignRect &r) const;
};

// `bitmap` is the background's size when there is one; `gauges` the
// window's gauges in design units (only needed without a bitmap);
// `scale` multiplies every pixel size.
WindowLayout window_layout(const PanelWindow &window, std::optional<PixelSize> bitmap,
                           const std::vector<DesignRect> &gauges, int scale);

}  // namespace gaugehost
