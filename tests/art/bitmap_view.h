// A decoder of 8-bit bitmap resources for the art tests, written apart from
// the painter's writer so that each checks the other. It records every way
// the bytes break the module's bitmap format instead of stopping at the first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace arttest {

struct Rgb {
  int r = 0, g = 0, b = 0;
  double luminance() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
  bool black() const { return r == 0 && g == 0 && b == 0; }
};

// A decode that stops early leaves width and height at 0 and pixels empty, so every lookup then
// gives index 0.
struct Bitmap {
  int width = 0, height = 0;
  std::array<Rgb, 256> palette{};
  std::vector<std::uint8_t> pixels;  // top row first
  std::vector<std::string> faults;   // empty when the format is followed

  // Coordinates off the bitmap read as index 0, which see_through() counts as undrawn, so a scan
  // may step past an edge. Rows lie here without padding, hence width and not the file's stride:
  // in a 251-wide bitmap (250, 2) is element 752.
  std::uint8_t index(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  Rgb colour(int x, int y) const { return palette[index(x, y)]; }
  bool see_through(int x, int y) const { return index(x, y) == 0; }
  // Index 0 gives 0.0 whatever the table holds for it, even when colour 0 is faulted for not being
  // black.
  double luminance(int x, int y) const { return index(x, y) ? colour(x, y).luminance() : 0.0; }
};

// The caller must ensure that at + 3 is inside the vector. The top byte is widened to unsigned
// before its shift, to keep it out of an int's sign bit. Bytes 54, 4, 0, 0 give 54 + 4 * 256 =
// 1078.
inline std::uint32_t le32(const std::vector<std::uint8_t> &b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t le16(const std::vector<std::uint8_t> &b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Decodes a bitmap resource: information header, colour table, rows.
inline Bitmap decode_resource(const std::vector<std::uint8_t> &b) {
  Bitmap bm;
  auto fault = [&](std::string what) { bm.faults.push_back(std::move(what)); };
  // The fixed offsets read below, up to the last colour, all rely on this length.
  if (b.size() < 40 + 1024) {
    fault("shorter than header and colour table: " + std::to_string(b.size()) + " bytes");
    return bm;
  }
  const std::uint32_t header_size = le32(b, 0);
  // Read as signed, so a negative height is reported as such and not as a huge number.
  const std::int32_t width = static_cast<std::int32_t>(le32(b, 4));
  const std::int32_t height = static_cast<std::int32_t>(le32(b, 8));
  if (header_size != 40) fault("header size " + std::to_string(header_size));
  if (width <= 0 || width > 4096) fault("width " + std::to_string(width));
  if (height <= 0 || height > 4096) fault("height not positive: " + std::to_string(height));
  if (le16(b, 12) != 1) fault("planes " + std::to_string(le16(b, 12)));
  if (le16(b, 14) != 8) fault("bits per pixel " + std::to_string(le16(b, 14)));
  if (le32(b, 16) != 0) fault("compression " + std::to_string(le32(b, 16)));
  for (std::size_t at : {24u, 28u}) {
    const std::uint32_t ppm = le32(b, at);
    if (ppm != 2835 && ppm != 2851 && ppm != 2867) fault("resolution " + std::to_string(ppm));
  }
  if (le32(b, 32) != 256) fault("colours used " + std::to_string(le32(b, 32)));
  if (le32(b, 36) != 256) fault("important colours " + std::to_string(le32(b, 36)));
  // Other header faults are only recorded; an unusable size ends the decode, because the stride
  // and the pixel buffer are computed from it.
  if (!bm.faults.empty() && (width <= 0 || height <= 0 || width > 4096 || height > 4096))
    return bm;

  // Rows are padded to a multiple of 4 bytes: width 251 gives 254 with its low two bits cleared,
  // 252.
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  const std::size_t image_size = stride * height;
  if (le32(b, 20) != image_size)
    fault("image size " + std::to_string(le32(b, 20)) + ", want " + std::to_string(image_size));
  if (b.size() != 40 + 1024 + image_size) {
    fault("resource is " + std::to_string(b.size()) + " bytes, want " +
          std::to_string(40 + 1024 + image_size));
    // Surplus bytes are a fault but leave the rows readable; missing ones would send the loops
    // below past the end.
    if (b.size() < 40 + 1024 + image_size) return bm;
  }

  for (int i = 0; i < 256; ++i) {
    const std::size_t at = 40 + 4 * i;
    // The table stores blue, green, red.
    bm.palette[i] = {b[at + 2], b[at + 1], b[at]};
    if (b[at + 3] != 0) fault("colour " + std::to_string(i) + " has a non-zero fourth byte");
  }
  if (!bm.palette[0].black()) fault("colour 0 is not black");
  for (int i = 1; i < 256; ++i)
    if (bm.palette[i].black()) fault("colour " + std::to_string(i) + " is pure black too");

  // Set only after the last early return, so a non-zero size implies filled pixels.
  bm.width = width;
  bm.height = height;
  bm.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    // Stored bottom row first.
    const std::size_t at = 40 + 1024 + stride * row;
    // With height 251, stored row 0 becomes y 250.
    const int y = height - 1 - row;
    for (int x = 0; x < width; ++x) bm.pixels[static_cast<std::size_t>(y) * width + x] = b[at + x];
    for (std::size_t pad = width; pad < stride; ++pad)
      if (b[at + pad] != 0) {
        // The row named is the stored one, counted from the bottom, and is reported once however
        // many padding bytes are wrong.
        fault("row " + std::to_string(row) + " padding byte is not zero");
        break;
      }
  }
  return bm;
}

}  // namespace arttest
