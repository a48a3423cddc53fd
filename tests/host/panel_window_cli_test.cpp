// `gaugehost window` and `gaugehost place` as users run them, on a fixture
// panel folder with a 24-bit background and the built module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <unistd.h>

#include "bmp_file.h"
#include "draw/panel_window.h"
#include "draw/png_io.h"
#include "format/records.h"
#include "run_host.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;
using testfiles::spill;

fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("gaugehost-window", name); }

// A background no gauge looks like: a diagonal colour ramp.
std::array<std::uint8_t, 3> ramp(int x, int y) {
  // Red and blue change every second column and green runs over the 300 rows, so a picture shifted
  // by a few pixels no longer matches. The corner pixel 399, 299 is 199, 255, 56. Callers keep x
  // below 400 and y below 300, so no value leaves the range of a byte.
  return {std::uint8_t(x / 2), std::uint8_t(y * 255 / 299), std::uint8_t(255 - x / 2)};
}

// A panel folder: panel.cfg with `window_lines` under [Window00], a
// 400 x 300 24-bit panel.bmp designed as 800 units wide (two units a pixel).
fs::path panel_folder(const std::string &name, const std::string &window_lines) {
  const fs::path dir = fresh_folder(name);
  const bmp_file::Bytes bmp = bmp_file::make(400, 300, 24, ramp);
  spill(dir / "Panel.bmp", std::string(bmp.begin(), bmp.end()));
  spill(dir / "panel.cfg", "[Window Titles]\r\nWindow00=Test\r\n\r\n[Window00]\r\nfile=panel.bmp\r\nsize_mm=800\r\n" +
                               window_lines);
  return dir;
}

std::string module_folder() { return fs::path(module_path()).parent_path().string(); }

// Compares the w x h block of `a` that starts at ax, ay with the block of `b` that starts at its
// top left corner, and returns the largest difference in a single channel, alpha included. There
// is no bounds check: both images must be large enough.
int most_different_channel(const RgbaImage &a, const RgbaImage &b, int ax, int ay, int w, int h) {
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(int(a.rgba[a.offset(ax + x, ay + y) + c]) - int(b.rgba[b.offset(x, y) + c])));
  return worst;
}

}  // namespace

TEST(WindowVerb, EachGaugeIsItsOwnRenderingResampledOntoItsRectangle) {
  // The three lines cover the three ways to give a size: W and H, W alone, and neither. They also
  // carry both kinds of trailing comment, which must be read without a warning, and a module name
  // in lower case.
  const fs::path dir = panel_folder("match",
                                    "gauge00=KVL_TUREN!Airspeed, 20, 20, 300, 300\r\n"
                                    "gauge01=kvl_turen!Landing Gear, 400, 40, 240 // H from the face's aspect\r\n"
                                    "gauge02=KVL_TUREN!Altimeter, 340, 300 ; one unit a face pixel\r\n");
  const HostRun r = run_host({"window", (dir / "panel.cfg").string(), "--gauges", module_folder(), "--set", "61=261", "--set", "74=1500",
                              "--set", "331=1", "-o", (dir / "window.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const RgbaImage window = read_png((dir / "window.png").string());
  ASSERT_EQ(window.width, 400);
  ASSERT_EQ(window.height, 300);

  struct Placed {
    const char *gauge;
    // For gauge01, 400, 40, 240 becomes 200, 20, 120, with the height following from a square
    // face. The Altimeter runs from 170 to 295.5 across, which takes 126 whole pixels.
    PixelRect rect;  // half of the design units; the Altimeter 251 units from 340, 300
  };
  const Placed placed[] = {
      {"Airspeed", {10, 10, 150, 150}},
      {"Landing Gear", {200, 20, 120, 120}},
      {"Altimeter", {170, 150, 126, 126}},
  };
  const bmp_file::Bytes bmp = bmp_file::make(400, 300, 24, ramp);
  for (const Placed &p : placed) {
    SCOPED_TRACE(p.gauge);
    const std::string alone = (dir / (std::string(p.gauge) + ".png")).string();
    // The same `--set` values as for the window, or needles and lamps would stand differently in
    // the two pictures.
    const HostRun g = run_host({"render", module_path(), p.gauge, "--set", "61=261", "--set", "74=1500", "--set",
                                "331=1", "-o", alone});
    ASSERT_EQ(g.status, 0) << g.err;
    // Builds by hand what the window should show in this rectangle: the opaque background first,
    // then the gauge rendered alone, shrunk to the rectangle's size and drawn over it, so that its
    // see-through parts let the ramp show.
    RgbaImage expected(p.rect.width, p.rect.height);
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x) {
        const auto c = ramp(p.rect.left + x, p.rect.top + y);
        std::uint8_t *px = &expected.rgba[expected.offset(x, y)];
        px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
      }
    draw_over(expected, resample_area(read_png(alone), p.rect.width, p.rect.height), 0, 0);
    EXPECT_LE(most_different_channel(window, expected, p.rect.left, p.rect.top, p.rect.width, p.rect.height), 2);
    // Just outside the rectangle the background is untouched.
    const int x = p.rect.left + p.rect.width, y = p.rect.top + p.rect.height;
    // This is the pixel diagonally below the bottom right corner: 160, 160 for the Airspeed, 320,
    // 140 for the Landing Gear and 296, 276 for the Altimeter. All three lie inside the window and
    // in no other gauge, so a rectangle drawn too large would show here.
    const auto c = ramp(x, y);
    EXPECT_EQ(window.rgba[window.offset(x, y)], c[0]);
    EXPECT_EQ(window.rgba[window.offset(x, y) + 2], c[2]);
  }
  // The landing gear's see-through black shows the ramp beneath it.
  int background_seen = 0;
  for (int y = 20; y < 140; ++y)
    for (int x = 200; x < 320; ++x) {
      const auto c = ramp(x, y);
      const std::uint8_t *px = &window.rgba[window.offset(x, y)];
      background_seen += px[0] == c[0] && px[1] == c[1] && px[2] == c[2];
    }
  // More than 1440 of the 14400 pixels must match the ramp in all three colours. If black were
  // drawn as a colour instead of left out, next to none would.
  EXPECT_GT(background_seen, 120 * 120 / 10);
}

TEST(WindowVerb, ANeedleTipPointsWhereTheScaledCalibrationSays) {
  // The Airspeed face squeezed to 150 x 100 pixels: angles on the window are
  // not the face's, but the calibration points, scaled, still lie on the
  // needle's line.
  const fs::path dir = panel_folder("tip", "gauge00=KVL_TUREN!Airspeed, 40, 20, 300, 200\r\n");
  // The test reads the needle's pivot and calibration points from the module itself, so the
  // expected aim does not come from the picture being checked.
  const Module m = open_module(module_path());
  const Gauge *airspeed = m.records.find_gauge("Airspeed");
  ASSERT_NE(airspeed, nullptr);
  const Element *needle = airspeed->needles().front();
  const PixelRect rect{20, 10, 150, 100};
  auto on_window = [&](double fx, double fy) {
    // Maps a point of the 251 x 251 face to window pixels. The halves are there because a
    // coordinate names the centre of a pixel while scaling works from its edge. The middle of the
    // face, 125, 125, gives 125.5 * 150 / 251 = 75 across and 50 down, so it lands on 94.5, 59.5.
    return std::pair{rect.left + (fx + 0.5) * rect.width / 251 - 0.5, rect.top + (fy + 0.5) * rect.height / 251 - 0.5};
  };
  const auto [px, py] = on_window(needle->position.x, needle->position.y);

  auto draw = [&](double value) {
    const std::string out = (dir / ("at-" + std::to_string(int(value)) + ".png")).string();
    const HostRun r = run_host({"window", (dir / "panel.cfg").string(), "--gauges", module_folder(), "--set",
                                "61=" + std::to_string(value), "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(out);
  };
  // Counts the calibration entries tried. Without it a table that holds neither value would let
  // the test pass with nothing checked.
  int aims = 0;
  for (const CalibrationEntry &aim : needle->calibration_table) {
    if (aim.value != 261 && aim.value != 695) continue;
    ++aims;
    SCOPED_TRACE(aim.value);
    // The two pictures differ only in the needle's value, so the pixels that change are where the
    // needle is now and where it stood at 69.5.
    const RgbaImage at = draw(aim.value), away = draw(69.5);
    const auto [tx, ty] = on_window(aim.point.x, aim.point.y);
    // `ux`, `uy` is the direction from pivot to calibration point with length 1, so the sums below
    // come out in pixels. The point must not coincide with the pivot, or `length` would be zero.
    const double length = std::hypot(tx - px, ty - py), ux = (tx - px) / length, uy = (ty - py) / length;
    // The changed pixel farthest along the aim is the tip.
    double reach = 0, off_line = 0;
    for (int y = rect.top; y < rect.top + rect.height; ++y)
      for (int x = rect.left; x < rect.left + rect.width; ++x) {
        int change = 0;
        for (int c = 0; c < 3; ++c) change += std::abs(at.rgba[at.offset(x, y) + c] - away.rgba[away.offset(x, y) + c]);
        // `along` is the distance from the pivot in the direction of the aim, and `off_line` the
        // distance sideways from it. With the aim straight up (0, -1), a pixel 30 above and 1
        // right of the pivot has 30 and 1. As `reach` starts at 0, changes behind the pivot do not
        // count, and faint ones below 90 over three channels are passed over.
        const double along = (x - px) * ux + (y - py) * uy;
        if (change < 90 || along <= reach) continue;
        reach = along;
        off_line = std::abs((x - px) * uy - (y - py) * ux);
      }
    // With no changed pixel at all, `off_line` would stay 0 and pass, so the tip must also lie far
    // enough out: half the way to the calibration point, but at most 20 pixels. A point 30 pixels
    // away asks for more than 15, one 60 pixels away for more than 20.
    EXPECT_GT(reach, 0.5 * std::min(length, 40.0));
    EXPECT_LE(off_line, 1.5) << "tip " << reach << " px out";
  }
  EXPECT_EQ(aims, 2);
}

TEST(WindowVerb, AGaugeThatCannotBeDrawnIsALabelledPlaceholder) {
  const fs::path dir = panel_folder("placeholders",
                                    "gauge00=NOSUCH!Airspeed, 20, 20, 200, 200\r\n"
                                    "gauge01=KVL_TUREN!No Such Gauge, 260, 20, 200, 200\r\n"
                                    "gauge02=KVL_TUREN!Airspeed, 500, 20, 200, 200\r\n"
                                    "gauge03=KVL_TUREN!Airspeed, 20, 1\r\n"
                                    "broken line\r\n");
  const std::string out = (dir / "window.png").string();
  const HostRun r = run_host({"window", (dir / "panel.cfg").string(), "--gauges", module_folder(), "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "gaugehost: " + (dir / "panel.cfg").string() +
                " line 11: no \"=\" in this line: \"broken line\"\n"
                "gaugehost: " + (dir / "panel.cfg").string() +
                " line 7: gauge00 NOSUCH!Airspeed: drawn as a placeholder: module not found: no NOSUCH (.GAU, .CAB or "
                "folder) in " + dir.string() + ", " + module_folder() + "\n"
                "gaugehost: " + (dir / "panel.cfg").string() +
                " line 8: gauge01 KVL_TUREN!No Such Gauge: drawn as a placeholder: gauge not in module: " +
                (fs::path(module_folder()) / "KVL_TUREN.GAU").string() + " has no gauge \"No Such Gauge\"\n");
  const RgbaImage window = read_png(out);
  // The placeholders' orange frames, and nothing of the kind where the
  // gauge was drawn.
  auto orange = [&](int left) {
    // Counts orange pixels in a square of 100 x 100 whose left edge is given in window pixels: 10,
    // 130 and 250 are the X values 20, 260 and 500 of the first three gauges, halved. The colour
    // is matched by ranges and not by an exact value.
    int n = 0;
    for (int y = 10; y < 110; ++y)
      for (int x = left; x < left + 100; ++x) {
        const std::uint8_t *p = &window.rgba[window.offset(x, y)];
        n += p[0] > 190 && p[1] > 90 && p[1] < 140 && p[2] < 80;
      }
    return n;
  };
  EXPECT_GT(orange(10), 100);
  EXPECT_GT(orange(130), 100);
  EXPECT_LT(orange(250), 10);

  // Not one gauge drawable, as when a panel builder opens someone else's
  // aircraft: the window is still drawn, its background and placeholders.
  const fs::path none = panel_folder("nothing", "gauge00=NOSUCH!Airspeed, 20, 20\r\n");
  const HostRun n = run_host({"window", (none / "panel.cfg").string(), "-o", (none / "w.png").string()});
  EXPECT_EQ(n.status, 0) << n.err;
  EXPECT_NE(n.err.find("gauge00 NOSUCH!Airspeed: drawn as a placeholder: module not found"), std::string::npos) << n.err;
  const RgbaImage drawn = read_png((none / "w.png").string());
  EXPECT_EQ(drawn.width, 400);
  // The bottom right pixel lies far from the only gauge, so it must still show the bitmap.
  const auto c = ramp(399, 299);
  EXPECT_EQ(drawn.rgba[drawn.offset(399, 299)], c[0]);
}

TEST(WindowVerb, ABrokenBackgroundIsNamedAndTheColourIsDrawnInstead) {
  const fs::path dir = panel_folder("background", "background_color=10,200,30\r\ngauge00=KVL_TUREN!G-Force, 0, 0\r\n");
  // Kept in memory because the rows below spoil the file itself; the first one writes back only
  // the first half of these bytes.
  const std::string bmp = slurp(dir / "Panel.bmp");
  const std::string out = (dir / "window.png").string();
  struct Broken {
    std::function<void()> spoil;
    const char *says;
  };
  const Broken broken[] = {
      {[&] { spill(dir / "Panel.bmp", bmp.substr(0, bmp.size() / 2)); }, "reading panel.bmp file size"},
      {[&] { spill(dir / "Panel.bmp", "[Window00]\r\n"); }, "panel.bmp is not a BMP file"},
      {[&] { fs::remove(dir / "Panel.bmp"); }, "no file \"panel.bmp\" in"},
  };
  for (const Broken &b : broken) {
    SCOPED_TRACE(b.says);
    b.spoil();
    const HostRun r = run_host({"window", (dir / "panel.cfg").string(), "--gauges", module_folder(), "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Position 0 means the warning opens the error output. Together with the check that the first
    // newline is the last character, it allows exactly one line of warning for one broken bitmap.
    EXPECT_EQ(r.err.find("gaugehost: " + (dir / "panel.cfg").string() + " line 5: file=panel.bmp: "), 0u) << r.err;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Without the bitmap the window is its design size, 800 units wide, as
    // tall as its one gauge reaches.
    const RgbaImage window = read_png(out);
    // With no bitmap to set the scale, one design unit is one pixel: 800 from `size_mm` and 251
    // from the G-Force face at 0, 0. The corner 799, 250 is to the right of the gauge, so it shows
    // the configured background colour.
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 251);
    const std::uint8_t *corner = &window.rgba[window.offset(799, 250)];
    EXPECT_EQ((std::array<int, 3>{corner[0], corner[1], corner[2]}), (std::array<int, 3>{10, 200, 30}));
  }

  // An empty name leaves the path of the folder itself, so this tries a file that is not there and
  // a path that is not a file. Both give status 2; an unknown window in a readable file, tried
  // afterwards, gives 1.
  for (const char *missing : {"missing.cfg", ""}) {
    const HostRun m = run_host({"window", (dir / missing).string(), "-o", out});
    EXPECT_EQ(m.status, 2) << missing;
    EXPECT_EQ(m.err.find('\n'), m.err.size() - 1) << m.err;
  }
  const HostRun w = run_host({"window", (dir / "panel.cfg").string(), "--window", "GPS", "-o", out});
  EXPECT_EQ(w.status, 1);
  EXPECT_NE(w.err.find("no window \"GPS\""), std::string::npos) << w.err;
}

TEST(WindowVerb, SizesAFileCanAskForNeverBecomeGigabytes) {
  // A design unit of 400 pixels (3200 at --scale 8) and a gauge 16384 units
  // wide, mostly off the window: only the part on it is drawn.
  for (const char *lines : {"size_mm=1\r\ngauge00=KVL_TUREN!G-Force, 0, 0, 16384, 16384\r\n",
                            "size_mm=1\r\ngauge00=KVL_TUREN!G-Force, 16384, -16384, 16384\r\n"}) {
    SCOPED_TRACE(lines);
    const fs::path dir = panel_folder("sizes", lines);
    const HostRun r = run_host({"window", (dir / "panel.cfg").string(), "--gauges", module_folder(), "--scale", "8",
                                "-o", (dir / "w.png").string()},
                               60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png((dir / "w.png").string()).width, 3200);
  }
  // Without a bitmap the design size is the picture: 16384 units square is
  // more pixels than any window, and refused before anything is allocated.
  const fs::path dir = fresh_folder("huge");
  // 16384 x 16384 is 268,435,456 pixels, which at four bytes each would take 1 GiB. There is no
  // `file=` line, so this size is not replaced by that of a bitmap.
  spill(dir / "panel.cfg", "[Window Titles]\nWindow00=Huge\n[Window00]\nsize_mm=16384,16384\ngauge00=KVL_TUREN!G-Force, 0, 0\n");
  const HostRun r = run_host({"window", (dir / "panel.cfg").string(), "--gauges", module_folder(), "-o",
                              (dir / "w.png").string()},
                             60);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("16384 x 16384 pixels, more than"), std::string::npos) << r.err;
}

TEST(WindowVerb, TheSampleDrawsTheReadmesPictureWithoutAWarning) {
  // As the README runs it: gaugehost window dist/panel.cfg --gauges build --cruise -o window.png
  const fs::path dir = fresh_folder("sample");
  const std::string out = (dir / "window.png").string();
  const HostRun r = run_host({"window", (fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg").string(), "--gauges",
                              module_folder(), "--cruise", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const RgbaImage drawn = read_png(out);
  const RgbaImage readme = read_png((fs::path(KVL_SOURCE_DIR) / "docs" / "window.png").string());
  // Both sizes must match before the pixels are compared, since `most_different_channel` reads the
  // two images without checking their bounds.
  ASSERT_EQ(drawn.width, readme.width);
  ASSERT_EQ(drawn.height, readme.height);
  EXPECT_LE(most_different_channel(drawn, readme, 0, 0, readme.width, readme.height), 2)
      << "docs/window.png is no longer what the sample draws: draw it again with the README's command";
  // Also holds the README to showing this picture, so that the comparison is made with the one
  // readers see.
  EXPECT_NE(slurp(fs::path(KVL_SOURCE_DIR) / "README.md").find("](docs/window.png)"), std::string::npos);
}
