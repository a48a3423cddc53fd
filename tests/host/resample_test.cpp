// The filter a panel window shrinks gauges with: area averaging on
// premultiplied colour.
#include <gtest/gtest.h>

#include "draw/panel_window.h"

using namespace gaugehost;

namespace {

void set(RgbaImage &image, int x, int y, std::array<std::uint8_t, 4> c) {
  std::copy(c.begin(), c.end(), &image.rgba[image.offset(x, y)]);
}

std::array<int, 4> get(const RgbaImage &image, int x, int y) {
  const std::uint8_t *p = &image.rgba[image.offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(Resample, EachPixelIsTheMeanOfTheAreaItCovers) {
  RgbaImage image(4, 2);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) set(image, x, y, {std::uint8_t(x < 2 ? 200 : 0), 0, 0, 255});
  set(image, 1, 1, {0, 0, 0, 255});
  const RgbaImage half = resample_area(image, 2, 1);
  EXPECT_EQ(get(half, 0, 0), (std::array<int, 4>{150, 0, 0, 255}));
  EXPECT_EQ(get(half, 1, 0), (std::array<int, 4>{0, 0, 0, 255}));
  // Three pixels onto two: the middle one split between them.
  RgbaImage row(3, 1);
  set(row, 0, 0, {90, 0, 0, 255});
  set(row, 1, 0, {0, 0, 0, 255});
  set(row, 2, 0, {30, 0, 0, 255});
  const RgbaImage two = resample_area(row, 2, 1);
  EXPECT_EQ(get(two, 0, 0)[0], 60);  // (90 + 0.5 x 0) / 1.5
  EXPECT_EQ(get(two, 1, 0)[0], 20);
}

TEST(Resample, SeeThroughPixelsGiveNoColourOnlyLessCover) {
  RgbaImage image(2, 1);
  set(image, 0, 0, {255, 0, 0, 0});  // see-through, whatever colour it says
  set(image, 1, 0, {0, 0, 255, 255});
  EXPECT_EQ(get(resample_area(image, 1, 1), 0, 0), (std::array<int, 4>{0, 0, 255, 128}));
  // Drawn over a background, the cover shows half of it.
  RgbaImage canvas(1, 1);
  set(canvas, 0, 0, {100, 100, 100, 255});
  draw_over(canvas, resample_area(image, 1, 1), 0, 0);
  EXPECT_EQ(get(canvas, 0, 0), (std::array<int, 4>{50, 50, 178, 255}));
}

TEST(Resample, AOnePixelMarkKeepsItsInkWhereverItFalls) {
  // A white line one face pixel wide, shrunk 251 -> 150 at every phase:
  // the ink is kept, and it never thins below what its width promises.
  for (int at = 100; at < 110; ++at) {
    RgbaImage face(251, 4);
    for (int y = 0; y < 4; ++y) set(face, at, y, {255, 255, 255, 255});
    const RgbaImage small = resample_area(face, 150, 4);
    double ink = 0, brightest = 0;
    for (int x = 0; x < 150; ++x) {
      const double a = get(small, x, 0)[3];
      ink += a;
      brightest = std::max(brightest, a);
    }
    EXPECT_NEAR(ink, 255.0 * 150 / 251, 2.0) << at;
    EXPECT_GE(brightest, 255.0 * 150 / 251 / 2) << at;
  }
}

TEST(Resample, OnlyThePartAskedForIsMadeAndItMatchesTheWhole) {
  RgbaImage face(9, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) set(face, x, y, {std::uint8_t(20 * x), std::uint8_t(30 * y), 7, std::uint8_t(255 - 10 * x)});
  const RgbaImage whole = resample_area(face, 5, 4);
  const RgbaImage part = resample_area_part(face, 5, 4, {2, 1, 3, 2});
  ASSERT_EQ(part.width, 3);
  ASSERT_EQ(part.height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(get(part, x, y), get(whole, x + 2, y + 1));
}
