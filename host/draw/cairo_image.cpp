/*
 * Carries pictures between the straight-alpha RgbaImage and cairo's premultiplied ARGB32 surfaces,
 * so that cairo can draw on them. Both surface makers go through one size and status check and
 * hand the caller a surface to destroy. The way back copies the pixels out and leaves the surface
 * with its owner.
 */
#include "draw/cairo_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "format/errors.h"

namespace gaugehost {

cairo_surface_t *new_surface(int width, int height, const std::string &what) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
    throw UsageError(what + " would be " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels; cairo draws from 1 to 32767 a side");
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo reports failure through a surface in an error state, not a null pointer, so even that
  // one is destroyed before the throw.
  if (const cairo_status_t status = cairo_surface_status(s); status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw UsageError("cannot make " + what + ": " + cairo_status_to_string(status));
  }
  return s;
}

cairo_surface_t *surface_from_image(const RgbaImage &image) {
  cairo_surface_t *s = new_surface(image.width, image.height, "an image surface");
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t *p = &image.rgba[image.offset(x, y)];
      const std::uint32_t a = p[3];
      // Colours are scaled by alpha, rounding down: 200 at alpha 128 becomes 100.
      const std::uint32_t pixel = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 |
                                  (p[2] * a / 255);
      // The widened row offset matters: 32766 rows of 131068 bytes overflow an int.
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, &pixel, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

RgbaImage image_from_surface(cairo_surface_t *s) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
      const std::uint32_t a = pixel >> 24;
      std::uint8_t *p = &image.rgba[image.offset(x, y)];
      auto straight = [a](std::uint32_t c) {
        // Rounds to nearest, so 100 at alpha 128 returns as 199, not 200. Alpha 0 gives black
        // instead of dividing by zero.
        return static_cast<std::uint8_t>(a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0);
      };
      p[0] = straight(pixel >> 16 & 0xFF);
      p[1] = straight(pixel >> 8 & 0xFF);
      p[2] = straight(pixel & 0xFF);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

}  // namespace gaugehost
