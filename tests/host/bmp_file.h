// BMP files written the way paint programs write them, for the tests that
// read window backgrounds: 24-bit rows of blue, green, red, or 8-bit
// indices with a colour table, bottom row first, rows padded to 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace bmp_file {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes &b, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// `colour(x, y)` gives the pixel at (x, y), y counted from the top; for 8
// bits, `palette` colours the indices that colour()'s red byte gives.
inline Bytes make(int width, int height, int bits, const std::function<std::array<std::uint8_t, 3>(int, int)> &colour,
                  const std::vector<std::array<std::uint8_t, 3>> &palette = {}) {
  const std::size_t stride = (std::size_t(width) * (bits / 8) + 3) & ~std::size_t{3};
  const std::size_t table = bits == 8 ? 4 * palette.size() : 0;
  const std::size_t offset = 14 + 40 + table;
  Bytes b(offset + stride * std::size_t(height), 0);
  b[0] = 'B';
  b[1] = 'M';
  put(b, 2, std::uint32_t(b.size()), 4);
  put(b, 10, std::uint32_t(offset), 4);
  put(b, 14, 40, 4);
  put(b, 18, std::uint32_t(width), 4);
  put(b, 22, std::uint32_t(height), 4);
  put(b, 26, 1, 2);
  put(b, 28, std::uint32_t(bits), 2);
  put(b, 34, std::uint32_t(stride * std::size_t(height)), 4);
  put(b, 46, std::uint32_t(bits == 8 ? palette.size() : 0), 4);
  for (std::size_t i = 0; i < (bits == 8 ? palette.size() : 0); ++i) {
    b[54 + 4 * i] = palette[i][2];
    b[54 + 4 * i + 1] = palette[i][1];
    b[54 + 4 * i + 2] = palette[i][0];
  }
  for (int y = 0; y < height; ++y) {
    const std::size_t row = offset + stride * std::size_t(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const auto c = colour(x, y);
      if (bits == 8) {
        b[row + std::size_t(x)] = c[0];
      } else {
        b[row + 3 * std::size_t(x)] = c[2];
        b[row + 3 * std::size_t(x) + 1] = c[1];
        b[row + 3 * std::size_t(x) + 2] = c[0];
      }
    }
  }
  return b;
}

}  // namespace bmp_file
