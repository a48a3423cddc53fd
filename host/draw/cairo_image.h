// RgbaImage to and from cairo image surfaces, for the verbs that letter and
// draw over gauges with cairo.
#pragma once

#include <cairo.h>

#include <string>

#include "draw/compose.h"

namespace gaugehost {

// A new ARGB32 surface holding `image`, premultiplied as cairo wants it. The
// caller destroys it.
cairo_surface_t *surface_from_image(const RgbaImage &image);

// The surface's pixels as straight RGBA.
RgbaImage image_from_surface(cairo_surface_t *surface);

// A new ARGB32 surface of that size, or a UsageError saying why cairo could
// not make one (cairo draws on images up to 32767 pixels a side).
cairo_surface_t *new_surface(int width, int height, const std::string &what);

}  // namespace gaugehost
