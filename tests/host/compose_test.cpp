// The DIB decoder and the compositor: row order and padding, palette index 0
// as see-through, needles turned about their pivot, icon frames chosen by
// value or by an IconFrameSource, and the PNG written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include "draw/compose.h"
#include "format/dib.h"
#include "draw/png_io.h"
#include "format/records.h"
#include "tiny_module.h"

using namespace gaugehost;

namespace {

// Palette entry i of tiny::dib is (i, 2i, 3i).
void expect_colour(const RgbaImage &img, int x, int y, int index) {
  const std::uint8_t *p = &img.rgba[img.offset(x, y)];
  EXPECT_EQ(p[0], index) << "at " << x << ", " << y;
  EXPECT_EQ(p[1], (2 * index) & 0xFF) << "at " << x << ", " << y;
  EXPECT_EQ(p[2], (3 * index) & 0xFF) << "at " << x << ", " << y;
  EXPECT_EQ(p[3], 255) << "at " << x << ", " << y;
}

RgbaImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t *p = &img.rgba[img.offset(x, y)];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return img;
}

// A needle 8 x 3 pointing right from its hub at (1, 1): a bar of index 9
// with its tip, index 7, at (7, 1); rows 0 and 2 see-through.
IndexedImage needle_image() {
  return decode_dib(tiny::dib({{0, 0, 0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 9, 9, 7}, {0, 0, 0, 0, 0, 0, 0, 0}}),
                    "needle");
}

class MapBitmaps final : public BitmapSource {
 public:
  std::map<std::uint32_t, IndexedImage> images;
  const IndexedImage *find(std::uint32_t id) override {
    auto it = images.find(id);
    return it == images.end() ? nullptr : &it->second;
  }
};

}  // namespace

TEST(Dib, StoresTheBottomRowFirstAndPadsRowsToFourBytes) {
  // Width 5: each stored row is 8 bytes. The decoder must skip the padding
  // and put the first stored row at the bottom.
  const auto bytes = tiny::dib({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
  ASSERT_EQ(bytes.size(), 40u + 1024u + 3u * 8u);
  const IndexedImage img = decode_dib(bytes, "test bitmap");
  EXPECT_EQ(img.width, 5);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.index(0, 0), 1);
  EXPECT_EQ(img.index(4, 0), 5);
  EXPECT_EQ(img.index(0, 2), 11);
  EXPECT_EQ(img.index(4, 2), 15);
  EXPECT_EQ(img.palette[6].r, 6);
  EXPECT_EQ(img.palette[6].g, 12);
  EXPECT_EQ(img.palette[6].b, 18);
}

TEST(Dib, ReadsATopDownBitmapWhenTheHeightIsNegative) {
  auto bytes = tiny::dib({{1, 2}, {3, 4}});
  tiny::put_u32(bytes, 8, static_cast<std::uint32_t>(-2));
  const IndexedImage img = decode_dib(bytes, "test bitmap");
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.index(0, 0), 3);  // the first stored row is now the top
  EXPECT_EQ(img.index(1, 1), 2);
}

TEST(Dib, RefusesWhatIsNotAnUncompressed8BitBitmap) {
  struct Broken {
    const char *what;
    std::size_t offset;
    std::uint32_t value;
    bool as_u16;
    const char *message;
  };
  const Broken cases[] = {
      {"a core header", 0, 12, false, "is not a DIB information header"},
      {"4 bits per pixel", 14, 4, true, "4 bits per pixel; only 8 is supported"},
      {"run-length compressed", 16, 1, false, "compression 1 is not 0"},
      {"two planes", 12, 2, true, "2 planes, not 1"},
      {"no width", 4, 0, false, "is outside 1 to 8192 pixels a side"},
      {"a huge height", 8, 100000, false, "is outside 1 to 8192 pixels a side"},
      {"more rows than bytes", 8, 4000, false, "pixel rows"},
      {"300 colours", 32, 300, false, "300 colours"},
  };
  for (const Broken &c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = tiny::dib({{1, 2, 3}, {4, 5, 6}});
    if (c.as_u16) {
      bytes[c.offset] = static_cast<std::uint8_t>(c.value);
      bytes[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
    } else {
      tiny::put_u32(bytes, c.offset, c.value);
    }
    try {
      decode_dib(bytes, "bitmap 7");
      ADD_FAILURE() << "no error";
    } catch (const ModuleError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bitmap 7"), std::string::npos) << e.what();
    }
  }
  // Cut short inside the colour table.
  auto bytes = tiny::dib({{1}});
  bytes.resize(500);
  EXPECT_THROW(decode_dib(bytes, "bitmap 8"), ModuleError);
}

TEST(Compose, IndexZeroIsSeeThrough) {
  RgbaImage canvas = filled(4, 2, 200, 100, 50);
  draw_image(canvas, decode_dib(tiny::dib({{0, 3}, {4, 0}}), "b"), 1, 0);
  // Untouched: the column left of the image, and both index-0 pixels.
  for (auto [x, y] : {std::pair{0, 0}, {0, 1}, {1, 0}, {2, 1}, {3, 0}, {3, 1}}) {
    const std::uint8_t *p = &canvas.rgba[canvas.offset(x, y)];
    EXPECT_EQ(p[0], 200) << x << "," << y;
    EXPECT_EQ(p[1], 100) << x << "," << y;
    EXPECT_EQ(p[2], 50) << x << "," << y;
  }
  expect_colour(canvas, 2, 0, 3);
  expect_colour(canvas, 1, 1, 4);
}

TEST(Compose, ANeedleTurnsAboutItsPivotOntoItsPosition) {
  // The tip, 6 px ahead of the hub, for each quarter turn; the hub on
  // (10, 10) whatever the angle; nothing drawn from the see-through rows.
  struct Turn {
    double angle;
    int tip_x, tip_y, beside_x, beside_y;
  } turns[] = {
      {90, 16, 10, 13, 9},   // pointing right: the bitmap as drawn
      {180, 10, 16, 11, 13}, // down
      {270, 4, 10, 7, 11},   // left
      {0, 10, 4, 9, 7},      // up
  };
  for (const Turn &t : turns) {
    SCOPED_TRACE(t.angle);
    RgbaImage canvas(21, 21);
    draw_turned(canvas, needle_image(), {1, 1}, {10, 10}, t.angle);
    expect_colour(canvas, t.tip_x, t.tip_y, 7);
    expect_colour(canvas, 10, 10, 9);
    EXPECT_EQ(canvas.rgba[canvas.offset(t.beside_x, t.beside_y) + 3], 0);
    int drawn = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) drawn += canvas.rgba[canvas.offset(x, y) + 3] != 0;
    EXPECT_EQ(drawn, 8);  // the 8 pixels of the bar, and not one more
  }
}

TEST(Compose, AnOddAngleBlendsTheEdgesAndKeepsTheLength) {
  RgbaImage canvas = filled(41, 41, 0, 0, 255);
  IndexedImage bar = decode_dib(tiny::dib({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                           {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
                                           {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
                                "bar");
  draw_turned(canvas, bar, {0, 1}, {20, 20}, 135);  // down and to the right
  // 10 px along the bar at 135 degrees: (20 + 7.07, 20 + 7.07).
  expect_colour(canvas, 27, 27, 9);
  // Past the tip the background is untouched.
  EXPECT_EQ(canvas.rgba[canvas.offset(30, 30) + 2], 255);
  // Beside the bar, partly covered pixels mix bar and background.
  bool mixed = false;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      const std::uint8_t *p = &canvas.rgba[canvas.offset(x, y)];
      if (p[2] > 27 && p[2] < 255) mixed = true;
    }
  EXPECT_TRUE(mixed);
}

TEST(Compose, DrawsTheTinyGaugeFromItsRecords) {
  tiny::Module m = tiny::make();
  // A quarter-turn table: (8, 0) for 0, (16, 8) for 10, around (8, 8).
  m.set_u32(m.calibration + 24, 16);
  m.set_u32(m.calibration + 28, 8);
  m.set_f64(m.calibration + 32, 10);
  const Module mod = decode_module(PeFile::parse(m.file(), "tiny.gau"));
  ModuleBitmaps bitmaps(mod.pe);
  VariableFrameSource frames;
  const Gauge &g = mod.records.gauges[0];

  const GaugeDrawing at_zero = compose_gauge(g, bitmaps, {}, frames);
  EXPECT_EQ(at_zero.image.width, 16);
  EXPECT_EQ(at_zero.image.height, 16);
  EXPECT_EQ(at_zero.image.rgba[at_zero.image.offset(0, 5) + 3], 0);  // the face's see-through column
  expect_colour(at_zero.image, 15, 0, 5);                            // its top-right marker
  expect_colour(at_zero.image, 8, 2, 7);                             // the needle's tip, straight up
  expect_colour(at_zero.image, 14, 8, 1);                            // where it is not: face
  ASSERT_EQ(at_zero.layers.size(), 2u);
  EXPECT_EQ(at_zero.layers[1].resource_id, 101u);
  EXPECT_DOUBLE_EQ(at_zero.layers[1].angle, 0);

  const GaugeDrawing at_ten = compose_gauge(g, bitmaps, {{390, 10}}, frames);
  expect_colour(at_ten.image, 14, 8, 7);  // pointing right now
  expect_colour(at_ten.image, 8, 2, 1);
  EXPECT_DOUBLE_EQ(at_ten.layers[1].value, 10);
  EXPECT_DOUBLE_EQ(at_ten.layers[1].angle, 90);
}

TEST(Compose, NamesABitmapTheModuleLacks) {
  tiny::Module m = tiny::make();
  m.set_u32(m.needle + 4, 555);
  const Module mod = decode_module(PeFile::parse(m.file(), "tiny.gau"));
  ModuleBitmaps bitmaps(mod.pe);
  VariableFrameSource frames;
  try {
    compose_gauge(mod.records.gauges[0], bitmaps, {}, frames);
    ADD_FAILURE() << "no error";
  } catch (const MissingBitmap &e) {
    EXPECT_NE(std::string(e.what()).find("no bitmap resource 555"), std::string::npos) << e.what();
  }
}

namespace {

// A gauge of a face and one 4-frame icon, built directly, with frames of
// distinct colours at 200 to 203.
struct IconGauge {
  Gauge gauge;
  MapBitmaps bitmaps;

  IconGauge(std::uint32_t token, std::uint32_t frames) {
    Element face;
    face.kind = ElementKind::static_image;
    face.resource_id = 100;
    Element icon;
    icon.kind = ElementKind::icon;
    icon.address = 0x1000;
    icon.resource_id = 200;
    icon.position = {1, 1};
    icon.variable.token = token;
    icon.frame_mode = 3;
    icon.frame_count = frames;
    gauge.name = "icons";
    gauge.elements_in_order = {face, icon};
    bitmaps.images[100] = decode_dib(tiny::dib({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), "face");
    for (std::uint8_t k = 0; k < 4; ++k)
      bitmaps.images[200 + k] = decode_dib(tiny::dib({{std::uint8_t(20 + k), 0}}), "frame");
  }
};

// What a value callback run elsewhere would answer.
class FixedFrames final : public IconFrameSource {
 public:
  explicit FixedFrames(double frame) : frame_(frame) {}
  double frame_index(const Element &, double value) override {
    seen = value;
    return frame_;
  }
  double seen = -1;

 private:
  double frame_;
};

}  // namespace

TEST(Compose, PicksIconFramesByValueOrByTheFrameSource) {
  struct Case {
    const char *what;
    std::uint32_t token, frames;
    double value;
    std::optional<double> callback;
    std::uint32_t drawn;
  };
  const Case cases[] = {
      {"no token and no callback: frame 0 whatever the value", 0, 1, 5, {}, 200},
      {"a token and no callback: frame n for value n", 331, 2, 1, {}, 201},
      {"value 0 shows the first frame", 331, 2, 0, {}, 200},
      {"a callback's 3.0 shows frame 3", 307, 4, 1, 3.0, 203},
      {"a callback's 0.0 shows frame 0", 307, 4, 2, 0.0, 200},
      {"a fraction is taken to the nearest frame", 307, 4, 0, 1.6, 202},
      {"past the last frame holds the last", 307, 4, 0, 9.0, 203},
      {"below 0 holds the first", 307, 4, 0, -2.0, 200},
      {"NaN shows the first", 307, 4, 0, std::nan(""), 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IconGauge g(c.token, c.frames);
    VariableValues values;
    if (c.token) values[c.token] = c.value;
    VariableFrameSource by_value;
    FixedFrames fixed(c.callback.value_or(0));
    IconFrameSource &frames = c.callback ? static_cast<IconFrameSource &>(fixed) : by_value;
    const GaugeDrawing d = compose_gauge(g.gauge, g.bitmaps, values, frames);
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[1].resource_id, c.drawn);
    expect_colour(d.image, 1, 1, 20 + static_cast<int>(c.drawn - 200));
    EXPECT_EQ(d.image.rgba[d.image.offset(2, 1)], 1);  // the frame's index 0 shows the face
    if (c.callback) {
      EXPECT_EQ(fixed.seen, c.token ? c.value : 0.0);
    }
  }
}

TEST(Compose, ScalesUpByWholePixels) {
  RgbaImage img(2, 1);
  img.rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  const RgbaImage big = scale_up(img, 3);
  ASSERT_EQ(big.width, 6);
  ASSERT_EQ(big.height, 3);
  EXPECT_EQ(big.rgba[big.offset(2, 2)], 1);
  EXPECT_EQ(big.rgba[big.offset(3, 0) + 3], 8);
}

TEST(Png, WritesWhatItReadsBack) {
  RgbaImage img(3, 2);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<std::uint8_t>(i * 10 + 5);
  const auto path = (std::filesystem::temp_directory_path() / "gaugehost-png-test.png").string();
  write_png(img, path);
  const RgbaImage back = read_png(path);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, img.rgba);
  std::filesystem::remove(path);
  EXPECT_THROW(write_png(img, "/nonexistent-folder/x.png"), UsageError);
}

TEST(Compose, TheInstalledFrameSourceIsMadeOnlyForAValueCallback) {
  // The emulator behind a value callback is costly to start; a gauge whose
  // icons have no callback must never make one.
  int made = 0;
  set_icon_frame_source_factory([&made](const Module &) -> std::unique_ptr<IconFrameSource> {
    ++made;
    return std::make_unique<FixedFrames>(3.0);
  });
  const Module empty{};
  IconGauge g(331, 4);
  auto frames = make_icon_frame_source(empty);
  EXPECT_EQ(compose_gauge(g.gauge, g.bitmaps, {{331, 1}}, *frames).layers[1].resource_id, 201u);
  EXPECT_EQ(made, 0);
  g.gauge.elements_in_order[1].value_callback = 0x10001000;
  EXPECT_EQ(compose_gauge(g.gauge, g.bitmaps, {{331, 1}}, *frames).layers[1].resource_id, 203u);
  EXPECT_EQ(compose_gauge(g.gauge, g.bitmaps, {{331, 1}}, *frames).layers[1].resource_id, 203u);
  EXPECT_EQ(made, 1);
  set_icon_frame_source_factory(nullptr);
  EXPECT_NE(dynamic_cast<VariableFrameSource *>(make_icon_frame_source(empty).get()), nullptr);
}
