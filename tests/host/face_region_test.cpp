// The live panel sends only what moved: a part of a face drawn on its own
// must be exactly that part of the whole face, and the bands said to hold a
// turned needle must hold every pixel it touches. Both on the built
// module's own gauges and needles, at angles a needle really stands at
// (quarter turns, whole degrees, odd fractions) and at pivots moved a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "draw/compose.h"
#include "gauge_checks.h"

using namespace gaugehost;

namespace {

// Every needle angle of a gauge, turned from its first by `turn` degrees.
NeedleAngles angles_of(const Gauge &g, double turn) {
  NeedleAngles angles;
  double a = turn;
  for (const Element &e : g.elements_in_order)
    if (e.kind == ElementKind::needle) angles[e.address] = a, a += 137.25;
  return angles;
}

std::vector<double> test_angles() {
  std::vector<double> out = {0, 90, 180, 270, 45, 1, 359, 12.5, 301.37};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> any(-720, 720);
  for (int i = 0; i < 24; ++i) out.push_back(any(rng));
  return out;
}

}  // namespace

TEST(FaceRegion, APartOfTheFaceIsThatPartOfTheWholeFace) {
  std::mt19937 rng(5);
  for (const Gauge &g : gaugecheck::module().records.gauges) {
    VariableValues values;
    VariableFrameSource frames;
    for (const double turn : {0.0, 33.3, 250.0}) {
      const NeedleAngles angles = angles_of(g, turn);
      const RgbaImage whole = compose_gauge(g, gaugecheck::bitmaps(), values, frames, &angles).image;
      std::uniform_int_distribution<int> x(-20, whole.width + 5), y(-20, whole.height + 5), size(1, 120);
      std::vector<FaceRegion> regions = {{0, 0, whole.width, whole.height}, {0, 0, 1, 1},
                                         {whole.width - 1, whole.height - 1, 9, 9}, {-5, 100, 40, 8}};
      for (int i = 0; i < 12; ++i) regions.push_back({x(rng), y(rng), size(rng), size(rng)});
      for (const FaceRegion &asked : regions) {
        const FaceRegion r = asked.clipped(whole.width, whole.height);
        const RgbaImage part = compose_gauge(g, gaugecheck::bitmaps(), values, frames, &angles, &asked).image;
        ASSERT_EQ(part.width, r.width) << g.name;
        ASSERT_EQ(part.height, r.height) << g.name;
        for (int py = 0; py < r.height; ++py)
          for (int px = 0; px < r.width; ++px)
            for (int k = 0; k < 4; ++k)
              ASSERT_EQ(part.rgba[part.offset(px, py) + k], whole.rgba[whole.offset(r.x + px, r.y + py) + k])
                  << g.name << " turned " << turn << ", region " << asked.x << " " << asked.y << " " << asked.width
                  << " " << asked.height << ", pixel " << px << " " << py;
      }
    }
  }
}

TEST(FaceRegion, TheBandsOfATurnedNeedleHoldEveryPixelItTouches) {
  for (const Gauge &g : gaugecheck::module().records.gauges) {
    for (const Element &e : g.elements_in_order) {
      if (e.kind != ElementKind::needle) continue;
      const IndexedImage &image = *gaugecheck::bitmaps().find(e.resource_id);
      const FaceRegion inked = inked_part(image);
      ASSERT_FALSE(inked.empty()) << g.name;
      for (const double angle : test_angles()) {
        for (const FacePoint at : {e.position, FacePoint{e.position.x + 1, e.position.y - 1}}) {
          // Drawn over a canvas of one colour, a touched pixel is one that changed.
          RgbaImage canvas(300, 300);
          for (std::size_t i = 0; i < canvas.rgba.size(); i += 4) canvas.rgba[i + 1] = 77, canvas.rgba[i + 3] = 255;
          const RgbaImage before = canvas;
          draw_turned(canvas, image, e.pivot, at, angle);
          const std::vector<FaceRegion> bands = turned_bands(image, e.pivot, at, angle, &inked, 8);
          const FaceRegion box = turned_box(image, e.pivot, at, angle, &inked);
          int touched = 0;
          for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
              if (std::equal(&canvas.rgba[canvas.offset(x, y)], &canvas.rgba[canvas.offset(x, y)] + 4,
                             &before.rgba[before.offset(x, y)]))
                continue;
              ++touched;
              const auto holds = [x, y](const FaceRegion &r) {
                return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
              };
              ASSERT_TRUE(holds(box)) << g.name << " at " << angle << ": pixel " << x << " " << y;
              ASSERT_TRUE(std::any_of(bands.begin(), bands.end(), holds))
                  << g.name << " at " << angle << ": pixel " << x << " " << y << " lies in no band";
            }
          ASSERT_GT(touched, 0) << g.name << " at " << angle;
          // Bands are what make a patch small: together well under the square.
          long area = 0;
          for (const FaceRegion &b : bands) {
            area += long(b.width) * b.height;
            EXPECT_TRUE(b.y % 8 == 0 || b.y == box.y) << g.name << ": a band starting at row " << b.y;
          }
          const double slant = std::fmod(std::fabs(angle), 90.0);
          if (slant > 30 && slant < 60 && image.height < 40) {
            EXPECT_LT(area, long(box.width) * box.height * 6 / 10) << g.name << " at " << angle;
          }
        }
      }
    }
  }
}
