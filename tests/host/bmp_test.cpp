// Window backgrounds: 8- and 24-bit BMP files read to RGB, and every header
// that does not match its file refused with the reason.
#include <gtest/gtest.h>

#include "bmp_file.h"
#include "format/bmp.h"
#include "format/errors.h"

using namespace gaugehost;

namespace {

// Each channel depends on x and y in its own way, so swapped channels, rows or columns give
// different numbers: (2, 1) is {21, 22, 3}.
std::array<std::uint8_t, 3> stripes(int x, int y) {
  return {std::uint8_t(10 * x + 1), std::uint8_t(20 * y + 2), std::uint8_t(x + y)};
}

// The size checks are ASSERTs because the loop below indexes rgb by width and height. A wrong size
// ends this helper before any read past the buffer.
void expect_pixels(const RgbImage &image, int width, int height,
                   const std::function<std::array<std::uint8_t, 3>(int, int)> &colour) {
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.rgb.size(), std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto c = colour(x, y);
      // Decoded rows run from the top with no padding, so in a picture 3 wide the pixel (2, 1)
      // starts at (1 * 3 + 2) * 3 = 15.
      const std::size_t at = (std::size_t(y) * width + x) * 3;
      EXPECT_EQ(image.rgb[at], c[0]) << x << "," << y;
      EXPECT_EQ(image.rgb[at + 1], c[1]) << x << "," << y;
      EXPECT_EQ(image.rgb[at + 2], c[2]) << x << "," << y;
    }
}

}  // namespace

TEST(Bmp, Reads24BitRowsBottomUpWithTheirPadding) {
  // 3 pixels of 3 bytes: every row padded by 3 bytes.
  expect_pixels(decode_bmp(bmp_file::make(3, 2, 24, stripes), "panel.bmp"), 3, 2, stripes);
}

TEST(Bmp, ReadsTopDownRows) {
  bmp_file::Bytes b = bmp_file::make(2, 3, 24, stripes);
  // The same bytes read top-down show the rows the other way up.
  bmp_file::put(b, 22, std::uint32_t(-3), 4);
  // Row 0 of the result is the row stored first, which was the bottom one: for y = 0 the expected
  // colour is that of row 2.
  expect_pixels(decode_bmp(b, "panel.bmp"), 2, 3, [](int x, int y) { return stripes(x, 2 - y); });
}

TEST(Bmp, Reads8BitIndicesThroughTheColourTable) {
  const std::vector<std::array<std::uint8_t, 3>> palette = {{0, 0, 0}, {200, 10, 20}, {5, 250, 60}};
  // The first byte is the palette index. Pixel (4, 1) has index 5 % 3 = 2 and must come out as {5,
  // 250, 60}.
  auto index = [](int x, int y) { return std::array<std::uint8_t, 3>{std::uint8_t((x + y) % 3), 0, 0}; };
  expect_pixels(decode_bmp(bmp_file::make(5, 2, 8, index, palette), "panel.bmp"), 5, 2,
                [&](int x, int y) { return palette[std::size_t((x + y) % 3)]; });
}

TEST(Bmp, RefusesAHeaderThatDoesNotMatchItsFile) {
  struct Case {
    const char *what;
    std::function<void(bmp_file::Bytes &)> spoil;
    const char *says;
  };
  // Offsets follow the BMP headers: 2 file size, 10 start of pixels, 14 info header size, 18
  // width, 22 height, 28 bits per pixel, 30 compression. Widths 0 and 16385 lie just outside the
  // accepted range.
  const Case cases[] = {
      {"not a BMP", [](auto &b) { b[0] = 'P'; }, "is not a BMP file"},
      {"too short for a header", [](auto &b) { b.resize(20); }, "panel.bmp"},
      {"rows cut off", [](auto &b) { b.resize(b.size() - 5); }, "the file is"},
      {"taller than its rows", [](auto &b) { bmp_file::put(b, 22, 40, 4); bmp_file::put(b, 2, 0, 4); }, "need"},
      {"pixels past the end", [](auto &b) { bmp_file::put(b, 10, 1u << 30, 4); }, "need"},
      {"a file size past the end", [](auto &b) { bmp_file::put(b, 2, std::uint32_t(b.size() + 1), 4); }, "the header says the file is"},
      {"16 bits", [](auto &b) { bmp_file::put(b, 28, 16, 2); }, "16 bits per pixel"},
      {"run-length coded", [](auto &b) { bmp_file::put(b, 30, 1, 4); }, "compression 1"},
      {"no width", [](auto &b) { bmp_file::put(b, 18, 0, 4); }, "outside 1 to 16384"},
      {"wider than any window", [](auto &b) { bmp_file::put(b, 18, 16385, 4); }, "outside 1 to 16384"},
      {"an OS/2 header", [](auto &b) { bmp_file::put(b, 14, 12, 4); }, "not a Windows DIB header"},
      {"pixels inside the headers", [](auto &b) { bmp_file::put(b, 10, 20, 4); }, "inside the headers"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bmp_file::Bytes b = bmp_file::make(4, 4, 24, stripes);
    c.spoil(b);
    try {
      decode_bmp(b, "panel.bmp");
      // Reached when decode_bmp returns instead of throwing, so a header that is accepted fails
      // its case.
      ADD_FAILURE() << "read";
    } catch (const ModuleError &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // An 8-bit colour table reaching past where the pixels start.
  bmp_file::Bytes b = bmp_file::make(4, 4, 8, stripes, {{1, 2, 3}, {4, 5, 6}});
  // Offset 46 is the count of colours used. Two hundred entries of 4 bytes from offset 54 would
  // run to 854.
  bmp_file::put(b, 46, 200, 4);
  EXPECT_THROW(decode_bmp(b, "panel.bmp"), ModuleError);
}
