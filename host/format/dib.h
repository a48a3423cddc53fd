// 8-bit device-independent bitmaps as a module stores them: a 40-byte (or
// longer) information header, a colour table, then rows of palette indices,
// bottom row first unless the height is negative, each row padded to 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gaugehost {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::array<Rgb, 256> palette{};
  std::vector<std::uint8_t> pixels;  // top row first, width bytes per row

  std::uint8_t index(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// `what` names the bitmap in messages ("bitmap 5888"). A ModuleError for
// anything but an uncompressed 8-bit DIB whose rows fit in the bytes.
IndexedImage decode_dib(std::span<const std::uint8_t> bytes, const std::string &what);

}  // namespace gaugehost
