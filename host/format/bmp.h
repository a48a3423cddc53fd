// Window backgrounds as a panel folder stores them: a .bmp file, that is a
// 14-byte file header ("BM", the file's size, where the pixels start), a
// DIB information header, an optional colour table, then rows bottom up
// unless the height is negative, each padded to 4 bytes. 8-bit (a colour
// table) and 24-bit (blue, green, red) uncompressed bitmaps are read; a
// background is drawn opaque, so the result has no palette and no alpha.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gaugehost {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // top row first, 3 bytes a pixel
};

// Larger than any panel window: the same bound the panel.cfg reader puts
// on design sizes.
inline constexpr int largest_bitmap_side = 16384;

// `what` names the file in messages. A ModuleError for anything that is not
// a BMP, for a depth or compression other than those above, and for a
// header that promises more bytes or pixels than the file holds.
RgbImage decode_bmp(std::span<const std::uint8_t> bytes, const std::string &what);

}  // namespace gaugehost
