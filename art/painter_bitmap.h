// From a drawn canvas to what the module carries: an 8-bit image with its own
// 256-colour table, index 0 black and see-through, written as a bitmap file
// (windres keeps the information header, colour table and rows as the
// resource and drops the 14-byte file header).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing.h"

namespace art {

struct IndexedImage {
  int width = 0, height = 0;
  std::array<Colour, 256> palette{};  // entry 0 black, no other pure black
  std::vector<std::uint8_t> pixels;   // top row first, width * height
};

// Pixels whose coverage is below this (of 255) are see-through: index 0.
// Fainter edge pixels would show as a grey haze once the host draws every
// other index opaque.
inline constexpr int see_through_below = 20;

// Reduces the canvas to an indexed image: see-through pixels to index 0,
// every other pixel, composed onto black, to the nearest of up to 255
// colours chosen for this image alone (exactly, when it has no more).
IndexedImage quantize(const Canvas &canvas);

// The bitmap file: 14-byte file header, 40-byte information header (positive
// height, 8 bits, no compression, 256 colours used and important), the
// 1024-byte colour table, rows bottom first padded with zeros to 4 bytes.
std::vector<std::uint8_t> bitmap_file(const IndexedImage &image);

// A PNG of the image for looking at, each pixel `scale` times over; index 0
// is transparent.
bool write_png(const IndexedImage &image, const std::string &path, int scale);

}  // namespace art
