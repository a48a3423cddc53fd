// `gaugehost screen` as users run it, on the built module: the six-window
// fixture (tests/fixtures/screen/six_windows.cfg, each window a colour of
// its own) found on the screen where the rules put it at three sizes, by
// day and by night; the sample panel.cfg against `window`'s own picture;
// the panels in the shape aircraft ship them; and bad command lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include "bmp_file.h"
#include "draw/panel_window.h"
#include "draw/png_io.h"
#include "run_host.h"
#include "sim_tree.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;
using testfiles::spill;
using Colour = std::array<std::uint8_t, 3>;

fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("gaugehost-screen", name); }

// What `--gauges` is given, so that the panels find the built module.
std::string module_folder() { return fs::path(module_path()).parent_path().string(); }

// The fixture's windows and their colours.
const Colour over_colour{230, 200, 40}, main_colour{40, 90, 200}, corner_colour{200, 60, 160},
    radio_colour{60, 180, 90}, radio_night_colour{20, 40, 160}, hidden_colour{255, 120, 0}, gap_colour{0, 220, 220};
// The same colour as the "10,20,30" passed to --backdrop in the tests; change them together.
const Colour backdrop{10, 20, 30};

// Writes a 24-bit bitmap, so there is no alpha in the file. `colour` gives the colour at x, y.
void bitmap(const fs::path &file, int w, int h, const std::function<Colour(int, int)> &colour) {
  const bmp_file::Bytes b = bmp_file::make(w, h, 24, colour);
  spill(file, std::string(b.begin(), b.end()));
}

// The fixture in a folder of its own, with the bitmaps it names: the
// corner's 80 x 60 with a black 20 x 20 hole, the radio's 100 x 50 by day
// and 200 x 100 by night. `edit` changes the file's text first.
fs::path six_windows(const std::string &name, const std::function<std::string(std::string)> &edit = {}) {
  const fs::path dir = fresh_folder(name);
  std::string text = slurp(fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "screen" / "six_windows.cfg");
  if (edit) text = edit(text);
  spill(dir / "panel.cfg", text);
  // The hole covers x 30 to 49 and y 20 to 39, the middle of the bitmap, so the centre of the
  // drawn window falls in it at any size.
  bitmap(dir / "corner.BMP", 80, 60, [](int x, int y) {
    return x >= 30 && x < 50 && y >= 20 && y < 40 ? Colour{0, 0, 0} : corner_colour;
  });
  bitmap(dir / "radio.bmp", 100, 50, [](int, int) { return radio_colour; });
  bitmap(dir / "radio_night.bmp", 200, 100, [](int, int) { return radio_night_colour; });
  return dir / "panel.cfg";
}

// Adds no -o itself: a caller either passes one in `more` or asks for --list. Extra switches go
// last.
HostRun screen(const fs::path &cfg, const std::string &size, std::vector<std::string> more) {
  std::vector<std::string> args = {"screen", cfg.string(), "--size", size, "--gauges", module_folder(), "--cruise"};
  args.insert(args.end(), more.begin(), more.end());
  return run_host(args, 60);
}

// `screen` drawn into OUT; a failed run fails the test.
RgbaImage drawn(const fs::path &cfg, const std::string &size, std::vector<std::string> more = {}) {
  // The number of extra arguments, counted before -o is added, is part of the name, so a day and a
  // --night picture in one folder stay apart. Two calls with the same size and count overwrite the
  // file, which is harmless because each picture is read into memory before the next run.
  const std::string out = (cfg.parent_path() / ("screen-" + size + std::to_string(more.size()) + ".png")).string();
  more.insert(more.end(), {"-o", out});
  const HostRun r = screen(cfg, size, more);
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is recorded here
  // and an empty image is handed back. Callers assert the image's width or pixel count where they
  // go on to walk it.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? read_png(out) : RgbaImage{};
}

// Where the rules put a window, in screen pixels before rounding.
struct Where {
  double left, top, width, height;
};

// The fixture's windows on a W x H screen, by the rules as the README
// gives them: the main window (1000 x 250 units) spans the width at the
// bottom (position= left out: 7), so a unit is W / 1000 pixels.
std::map<std::string, Where> expected_places(int w, int h) {
  // 1.024 pixels at 1024 x 768, 1.92 at 1920 x 1080 and 1.28 at 1280 x 1024. At the first size the
  // main window is 256 high with its top at 768 - 256 = 512, and Window00 starts at 409.6, 422.4.
  const double unit = w / 1000.0;
  return {
      {"Window01", {0, h - 250 * unit, double(w), 250 * unit}},       // main
      {"Window00", {0.4 * w, 0.55 * h, 250 * unit, 125 * unit}},      // window_pos, size_mm 250,125
      {"Window02", {0, 0, 0.25 * w, 0.2 * h}},                        // window_pos and window_size
      {"Window03", {w - 200 * unit, 0, 200 * unit, 100 * unit}},      // position=2, size_mm=200 of a 2:1 bitmap
  };
}

// The bounding box of one colour and its pixel count. The start values are inside out, so the
// first match sets all four edges. right and bottom are one past the last pixel, so right - left
// is the width.
struct Found {
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Found find_colour(const RgbaImage &image, Colour c) {
  Found f;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t *p = &image.rgba[image.offset(x, y)];
      // An opaque, exact match: pixels blended at a scaled edge are not counted, which is one
      // reason the edges are compared with a tolerance.
      if (p[3] != 255 || p[0] != c[0] || p[1] != c[1] || p[2] != c[2]) continue;
      ++f.count;
      f.left = std::min(f.left, x), f.top = std::min(f.top, y);
      f.right = std::max(f.right, x + 1), f.bottom = std::max(f.bottom, y + 1);
    }
  return f;
}

void expect_found_at(const Found &f, const Where &w) {
  // Without a match the edges still hold their start values and mean nothing. The assertion leaves
  // this function only; the calling test goes on.
  ASSERT_GT(f.count, 0);
  EXPECT_NEAR(f.left, w.left, 1);
  EXPECT_NEAR(f.top, w.top, 1);
  EXPECT_NEAR(f.right, w.left + w.width, 1);
  EXPECT_NEAR(f.bottom, w.top + w.height, 1);
}

Colour pixel(const RgbaImage &image, int x, int y) {
  const std::uint8_t *p = &image.rgba[image.offset(x, y)];
  return {p[0], p[1], p[2]};
}

int alpha(const RgbaImage &image, int x, int y) { return image.rgba[image.offset(x, y) + 3]; }

// Three shapes, 4:3, 16:9 and 5:4, so that a rule which mixes up width and height shows at one of
// them.
const char *const sizes[] = {"1024x768", "1920x1080", "1280x1024"};

// Splits at the x: "1920x1080" gives 1920 and 1080.
std::pair<int, int> size_of(const std::string &size) {
  const auto x = size.find('x');
  return {std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1))};
}

}  // namespace

TEST(ScreenVerb, EveryWindowOfTheFixtureIsWhereTheRulesPutIt) {
  const fs::path cfg = six_windows("places");
  for (const char *size : sizes) {
    SCOPED_TRACE(size);
    const auto [w, h] = size_of(size);
    const RgbaImage image = drawn(cfg, size, {"--backdrop", "10,20,30"});
    // The checks below read pixels by position, so the size must be right before they run.
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    const std::map<std::string, Where> want = expected_places(w, h);
    const std::pair<const char *, Colour> shown[] = {
        {"Window01", main_colour}, {"Window00", over_colour}, {"Window02", corner_colour}, {"Window03", radio_colour}};
    for (const auto &[section, colour] : shown) {
      SCOPED_TRACE(section);
      expect_found_at(find_colour(image, colour), want.at(section));
    }
    // Hidden (visible=0) and listed after the gap in [Window Titles]: not there.
    EXPECT_EQ(find_colour(image, hidden_colour).count, 0);
    EXPECT_EQ(find_colour(image, gap_colour).count, 0);

    // The window of the highest zorder, listed first, lies over the main
    // window where they overlap, and is whole.
    const Where &over = want.at("Window00"), &main = want.at("Window01");
    // The centre of Window00 across, and halfway between the main window's top and Window00's
    // bottom. At 1024 x 768 that is between 512 and 550.4, so row 531, which both windows cover.
    const int x = int(over.left + over.width / 2), y = int((main.top + over.top + over.height) / 2);
    // Makes sure that the two windows do overlap at this size; otherwise the next check would say
    // nothing about their order.
    ASSERT_GT(y, main.top + 1);
    EXPECT_EQ(pixel(image, x, y), over_colour);
    // Close to the full area, so nothing covers part of the window. The slack is its perimeter,
    // one pixel all round: 256 x 128 may be off by 768 pixels of 32768.
    EXPECT_NEAR(find_colour(image, over_colour).count, over.width * over.height, 2 * (over.width + over.height));

    // See-through black: the corner's hole and the empty screen show the backdrop.
    const Where &corner = want.at("Window02");
    EXPECT_EQ(pixel(image, int(corner.width / 2), int(corner.height / 2)), backdrop);
    // Below the corner window, which ends at 0.2 of the height, and above Window00, which starts
    // at 0.55.
    EXPECT_EQ(pixel(image, w / 2, h / 3), backdrop);
    // The Airspeed's own black shows the main window's blue beneath, not the backdrop.
    const double unit = w / 1000.0;
    int blue = 0, outside = 0;
    // A square of 200 x 200 units inside the main window, from 40 units across and 20 down, about
    // 205 pixels a side at 1024 wide.
    for (int gy = int(main.top + 20 * unit); gy < int(main.top + 220 * unit); ++gy)
      for (int gx = int(40 * unit); gx < int(240 * unit); ++gx) {
        blue += pixel(image, gx, gy) == main_colour;
        outside += pixel(image, gx, gy) == backdrop;
      }
    // A twentieth of the square is enough to show that the blue comes through, about 2097 pixels
    // at 1024 wide; the gauge's own drawing covers the rest.
    EXPECT_GT(blue, int(200 * unit * 200 * unit / 20));
    EXPECT_EQ(outside, 0);
  }
}

TEST(ScreenVerb, WithoutABackdropTheScreenIsSeeThroughWhereNoWindowIs) {
  const fs::path cfg = six_windows("see-through");
  const RgbaImage image = drawn(cfg, "1024x768");
  const Where corner = expected_places(1024, 768).at("Window02");
  EXPECT_EQ(alpha(image, int(corner.width / 2), int(corner.height / 2)), 0);
  EXPECT_EQ(alpha(image, 512, 256), 0);
  // Row 700 is inside the main window, which starts at row 512.
  EXPECT_EQ(alpha(image, 512, 700), 255);
  // The sky: blue overhead, paler at the horizon, the ground below it.
  const RgbaImage sky = drawn(cfg, "1024x768", {"--backdrop", "sky"});
  // Row 380 is just above the middle of the 768 rows, where the sky is palest. The third point
  // lies in the corner bitmap's hole, so it shows that the sky is drawn behind the windows too.
  const Colour top = pixel(sky, 512, 2), horizon = pixel(sky, 512, 380), hole = pixel(sky, 128, 77);
  EXPECT_EQ(alpha(sky, 512, 2), 255);
  EXPECT_GT(top[2], top[0] + 60);
  EXPECT_GT(horizon[0] + horizon[1] + horizon[2], top[0] + top[1] + top[2]);
  EXPECT_GT(hole[2], hole[0]);
  // Just below the middle and clear of the windows: Window00 ends at column 666 and the main
  // window starts at row 512.
  const Colour ground = pixel(sky, 900, 400);
  EXPECT_GT(ground[0], ground[2]);
}

TEST(ScreenVerb, ListPrintsEveryRectangleItsOrderAndWhyAWindowIsLeftOut) {
  const fs::path cfg = six_windows("list");
  for (const char *size : sizes) {
    SCOPED_TRACE(size);
    const auto [w, h] = size_of(size);
    const HostRun r = screen(cfg, size, {"--list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["screen"]["width"], w);
    EXPECT_EQ(j["screen"]["height"], h);
    EXPECT_EQ(j["main"], "Window01");
    EXPECT_EQ(j["night"], nlohmann::json::array({200, 120, 60}));
    EXPECT_EQ(j["night_from_file"], true);
    const std::map<std::string, Where> want = expected_places(w, h);
    // Order 1 is drawn first and so lies lowest; 0 marks a window that is left out. Window05 is
    // missing because the fixture has none.
    const std::map<std::string, int> order = {{"Window01", 1}, {"Window02", 2}, {"Window03", 3}, {"Window00", 4},
                                              {"Window04", 0}, {"Window06", 0}};
    // An assertion, as the loop below looks up sections with at(), which throws on an unknown
    // name.
    ASSERT_EQ(j["windows"].size(), order.size());
    int last = 0;
    for (const nlohmann::json &win : j["windows"]) {
      const std::string section = win["section"];
      SCOPED_TRACE(section);
      EXPECT_EQ(win["order"], order.at(section));
      if (win["order"] != 0) {
        EXPECT_EQ(win["order"], last + 1);  // drawn ones first, in drawing order
        last = win["order"];
        EXPECT_TRUE(win["left_out"].empty());
        const Where &p = want.at(section);
        EXPECT_NEAR(win["rect"]["left"].get<int>(), p.left, 1);
        EXPECT_NEAR(win["rect"]["top"].get<int>(), p.top, 1);
        EXPECT_NEAR(win["rect"]["width"].get<int>(), p.width, 1);
        EXPECT_NEAR(win["rect"]["height"].get<int>(), p.height, 1);
      }
    }
    EXPECT_EQ(last, 4);
    // The field is compared as dumped JSON, so the text is found whether it is a string or sits in
    // a list. A section that is not listed gives an empty string.
    auto why = [&](const std::string &section) {
      for (const nlohmann::json &win : j["windows"])
        if (win["section"] == section) return win["left_out"].dump();
      return std::string();
    };
    auto window = [&](const std::string &section) {
      for (const nlohmann::json &win : j["windows"])
        if (win["section"] == section) return win;
      return nlohmann::json();
    };
    // Each window's own picture, which maps the screen back onto it.
    EXPECT_EQ(window("Window01")["picture"], nlohmann::json({{"width", 1000}, {"height", 250}, {"design_width", 1000}}));
    // The picture keeps the bitmap's 100 x 50 pixels while the design width comes from
    // size_mm=200, so one picture pixel stands for two units here.
    EXPECT_EQ(window("Window03")["picture"], nlohmann::json({{"width", 100}, {"height", 50}, {"design_width", 200}}));
    // A title in Latin-1, as the file has it, printed as UTF-8.
    EXPECT_EQ(window("Window02")["title"], "Ecke f\xEF\xBF\xBDr Funk");
    EXPECT_NE(why("Window04").find("not visible at start (visible=0)"), std::string::npos);
    EXPECT_NE(why("Window06").find("after the gap in [Window Titles] (no Window05)"), std::string::npos);
  }
  // The same as lines of text.
  const HostRun text = screen(cfg, "1024x768", {"--list"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
            "screen 1024 x 768, 1.024 pixels per design unit of the main window [Window01]");
  // The leading line break ties the number to the start of a line, so it is the order that is
  // matched and not a digit elsewhere. 250 units times 1.024 give the height of 256.
  EXPECT_NE(text.out.find("\n1  [Window01]  ident MAIN_PANEL  0,512 1024x256  position=7 (none given), the "
                          "screen's width (main window)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n4  [Window00]  ident OVER_PANEL  410,422 256x128  window_pos, size_mm scaled as the main "
                          "window's\n"),
            std::string::npos)
      << text.out;
  // A window left out still has its rectangle worked out and printed, with a dash in place of its
  // order.
  EXPECT_NE(text.out.find("\n-  [Window04]  ident 13  358,282 308x204  position=4, size_mm scaled as the main "
                          "window's  left out: not visible at start (visible=0)\n"),
            std::string::npos)
      << text.out;
}

TEST(ScreenVerb, TheForwardViewShowsOnlyTheWindowsItLists) {
  const fs::path cfg = six_windows("forward");
  const RgbaImage image = drawn(cfg, "1024x768", {"--view", "forward"});
  EXPECT_EQ(find_colour(image, radio_colour).count, 0);  // ident 12 is not in VIEW_FORWARD_WINDOWS
  // A thousand pixels is far below what each of these windows covers, but more than stray pixels
  // of the same colour would make.
  for (const Colour &c : {main_colour, over_colour, corner_colour}) EXPECT_GT(find_colour(image, c).count, 1000);
  const HostRun r = screen(cfg, "1024x768", {"--list", "--view", "forward"});
  EXPECT_NE(r.out.find("[Window03]  ident 12  819,0 205x102  position=2, size_mm scaled as the main window's  left "
                       "out: not in the forward view (VIEW_FORWARD_WINDOWS)\n"),
            std::string::npos)
      << r.out;
}

TEST(ScreenVerb, ByNightEveryPixelIsTheDaysTimesTheNightColour) {
  struct Case {
    const char *name;
    // Empty means the fixture as it stands. The second case turns the 16 characters of the Night=
    // line into a comment; if the fixture's text changes, find fails and replace throws instead of
    // testing the wrong thing.
    std::function<std::string(std::string)> edit;
    std::array<int, 3> night;
  };
  const Case cases[] = {
      {"the file's Night=", {}, {200, 120, 60}},
      {"gaugehost's own", [](std::string t) { return t.replace(t.find("Night=200,120,60"), 16, "; no night colour"); },
       {225, 117, 89}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a folder of its own, so the pictures of one are not mixed with those of the
    // other.
    const fs::path cfg = six_windows(std::string("night-") + (c.edit ? "own" : "file"), c.edit);
    for (const char *size : sizes) {
      SCOPED_TRACE(size);
      const auto [w, h] = size_of(size);
      // The night picture is checked against the day picture pixel by pixel, so where things lie
      // need not be worked out again.
      const RgbaImage day = drawn(cfg, size), night = drawn(cfg, size, {"--night"});
      ASSERT_EQ(night.width, w);
      ASSERT_EQ(day.rgba.size(), night.rgba.size());
      // The radio has a night bitmap of its own: there the night is that bitmap's colour, lit.
      const Where radio = expected_places(w, h).at("Window03");
      int worst = 0, compared = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Night changes colours, not coverage. Where both are see-through there is no colour to
          // compare.
          ASSERT_EQ(alpha(night, x, y), alpha(day, x, y)) << x << "," << y;
          if (alpha(day, x, y) == 0) continue;
          // The radio lies in the top right corner, so only its left and bottom edges touch other
          // pixels. One pixel is left out on either side of them, since rounding may put such a
          // pixel in or out of the window.
          const bool in_radio = x > radio.left + 1 && x < radio.left + radio.width - 1 && y < radio.height - 1;
          if (!in_radio && x > radio.left - 1 && y < radio.height + 1) continue;  // its edges
          const Colour d = in_radio ? radio_night_colour : pixel(day, x, y), n = pixel(night, x, y);
          // The difference is rounded to the nearest integer with exact halves going down, so up
          // to 1.5 counts as 1. Main blue, 40,90,200 under 200,120,60, should come out near 31.4,
          // 42.4, 47.1.
          for (int ch = 0; ch < 3; ++ch)
            worst = std::max(worst, int(std::abs(n[ch] - d[ch] * c.night[ch] / 255.0) + 0.5 - 1e-9));
          ++compared;
        }
      EXPECT_LE(worst, 1);
      // Guards against passing with hardly anything compared: the windows cover more than a third
      // of the screen at each size.
      EXPECT_GT(compared, w * h / 3);
    }
  }
}

TEST(ScreenVerb, ANightBitmapThatCannotBeReadIsSaidAndTheDaysDrawn) {
  // The replacement stays on the same line, so the line number in the expected warning still
  // holds.
  const fs::path cfg = six_windows("no-night-bitmap", [](std::string t) {
    return t.replace(t.find("radio_night.bmp"), 15, "gone_night.bmp");
  });
  const std::string out = (cfg.parent_path() / "night.png").string();
  const HostRun r = screen(cfg, "1024x768", {"--night", "-o", out});
  // A missing night bitmap is a warning, not a failure: the picture is still written.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("panel.cfg line 45: file_1024_night=gone_night.bmp: no file \"gone_night.bmp\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; the day's bitmap is drawn by night\n"), std::string::npos) << r.err;
  const RgbaImage night = read_png(out);
  // The radio's day colour times the file's night colour: 60,180,90 under 200,120,60 gives 47, 85,
  // 21. The point read below is inside the radio, which starts at column 819 and ends at row 102.
  const Colour lit{std::uint8_t(std::lround(60 * 200 / 255.0)), std::uint8_t(std::lround(180 * 120 / 255.0)),
                   std::uint8_t(std::lround(90 * 60 / 255.0))};
  EXPECT_EQ(pixel(night, 900, 50), lit);
}

TEST(ScreenVerb, TheSampleIsItsWindowAcrossTheBottomOfEveryScreenByDayAndByNight) {
  const fs::path dir = fresh_folder("sample");
  fs::copy_file(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg", dir / "panel.cfg");
  const fs::path cfg = dir / "panel.cfg";
  for (const char *size : sizes) {
    const auto [w, h] = size_of(size);
    // `window` at the smallest whole scale that covers the screen's width,
    // area-averaged onto the main window's rectangle.
    const int scale = (w + 1023) / 1024;
    const std::string alone = (dir / ("window-" + std::to_string(scale) + ".png")).string();
    const HostRun win = run_host({"window", cfg.string(), "--gauges", module_folder(), "--cruise", "--scale",
                                  std::to_string(scale), "-o", alone});
    ASSERT_EQ(win.status, 0) << win.err;
    const RgbaImage window = read_png(alone);
    // The height follows from the width, so the window keeps its shape; it is rounded as a whole
    // pixel count.
    const int height = int(std::lround(double(w) * window.height / window.width));
    const RgbaImage expected = resample_area(window, w, height);
    EXPECT_TRUE(screen(cfg, size, {"--list"}).err.empty());  // the sample draws without a warning
    for (const bool night : {false, true}) {
      SCOPED_TRACE(std::string(size) + (night ? " by night" : " by day"));
      const RgbaImage image = drawn(cfg, size, night ? std::vector<std::string>{"--night"} : std::vector<std::string>{});
      ASSERT_EQ(image.width, w);
      int worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Rows above the window belong to no window and stay see-through.
          if (y < h - height) {
            ASSERT_EQ(alpha(image, x, y), 0) << x << "," << y;
            continue;
          }
          const std::uint8_t *e = &expected.rgba[expected.offset(x, y - (h - height))];
          const std::uint8_t *p = &image.rgba[image.offset(x, y)];
          // The same colour as gaugehost's own in the night test above; it must change with it.
          const int lit[3] = {225, 117, 89};
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, int(std::lround(std::abs(p[c] - e[c] * (night ? lit[c] / 255.0 : 1.0)))));
          // Alpha is compared without the night factor, since night leaves it alone.
          worst = std::max(worst, std::abs(p[3] - e[3]));
        }
      EXPECT_LE(worst, 1);
    }
  }
}

TEST(ScreenVerb, PanelsAsAircraftShipThemAreDrawnWithTheirWindscreenShowingTheBackdrop) {
  const sim_tree::Tree &tree = sim_tree::shared("gaugehost-screen", module_path());
  const fs::path where = fresh_folder("tree-out");
  for (const char *aircraft : {"B767", "C172", "C172_Floats", "VC_Only", "Schweizer"}) {
    SCOPED_TRACE(aircraft);
    // One picture for each aircraft in a shared folder; the B767's is read again after the loop.
    const std::string out = (where / (std::string(aircraft) + ".png")).string();
    const HostRun r = run_host({"screen", tree.panel(aircraft).string(), "--size", "1024x768", "--backdrop",
                                "10,20,30", "--cruise", "-o", out},
                               60);
    // The loop checks that each panel draws at the right size; what is in the pictures is checked
    // further down, for the B767.
    EXPECT_EQ(r.status, 0) << r.err;
    const RgbaImage image = read_png(out);
    EXPECT_EQ(image.width, 1024);
    EXPECT_EQ(image.height, 768);
  }
  // The floatplane's panel is the landplane's, through its alias, and says so.
  const HostRun floats = run_host({"screen", tree.panel("C172_Floats").string(), "--size", "1024x768", "--list"});
  EXPECT_NE(floats.err.find(" line 4: [fltsim] alias=C172\\panel: the panel drawn is " + tree.panel("C172").string()),
            std::string::npos)
      << floats.err;
  // The airliner's main panel fills the screen (window_pos=0,0 and
  // window_size=1,1); its bitmap is black, see-through, above row 190 of 768.
  const RgbaImage b767 = read_png((where / "B767.png").string());
  EXPECT_EQ(pixel(b767, 512, 100), backdrop);
  // The extra parentheses keep the commas in the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(pixel(b767, 1000, 700), (Colour{62, 68, 64}));
  const HostRun list = run_host({"screen", tree.panel("B767").string(), "--size", "1024x768", "--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("1  [Window00]  ident MAIN_PANEL  0,0 1024x768  window_pos, window_size\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("[Window01]  ident OVERHEAD_PANEL"), std::string::npos);
  EXPECT_NE(list.out.find("left out: not visible at start (visible=0)"), std::string::npos);
  // A file of virtual cockpits only: nothing on the screen, and said so.
  const HostRun vc = run_host({"screen", tree.panel("VC_Only").string(), "--size", "800x600", "--list"});
  ASSERT_EQ(vc.status, 0) << vc.err;
  EXPECT_NE(vc.out.find("left out: a virtual cockpit"), std::string::npos) << vc.out;
}

TEST(ScreenVerb, NothingOnTheScreenIsATransparentPictureAndAWarning) {
  const fs::path dir = fresh_folder("nothing");
  spill(dir / "panel.cfg", "[Window Titles]\r\nWindow00=Popup\r\n\r\n[Window00]\r\nsize_mm=300,200\r\nvisible=0\r\n");
  const std::string out = (dir / "out.png").string();
  const HostRun r = run_host({"screen", (dir / "panel.cfg").string(), "--size", "640x480", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole error output is compared, so a second warning would fail the test too.
  EXPECT_EQ(r.err, "gaugehost: " + (dir / "panel.cfg").string() + ": no window on the screen at start\n");
  const RgbaImage image = read_png(out);
  int opaque = 0;
  // Starts at the fourth byte and steps by pixel, so it counts the pixels whose alpha is not zero.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) opaque += image.rgba[i] != 0;
  EXPECT_EQ(opaque, 0);
}

TEST(ScreenVerb, AWindowWhoseGaugesAndBitmapAreMissingIsStillDrawnWithItsPlaceholders) {
  const fs::path dir = fresh_folder("missing");
  spill(dir / "panel.cfg",
        "[Window Titles]\nWindow00=Main\n\n[Window00]\nfile=nowhere.bmp\nsize_mm=800,200\nvisible=1\n"
        "gauge00=NOSUCH!Clock, 10, 10, 150, 150\n");
  const std::string out = (dir / "out.png").string();
  const HostRun r = run_host({"screen", (dir / "panel.cfg").string(), "--size", "800x600", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // Line numbers count from 1 with the blank line included: file= is the fifth line of the text
  // above and gauge00= the eighth.
  EXPECT_NE(r.err.find("line 5: file=nowhere.bmp: no file \"nowhere.bmp\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 8: gauge00 NOSUCH!Clock: drawn as a placeholder: module not found"), std::string::npos)
      << r.err;
  const RgbaImage image = read_png(out);
  // The main window is 800 x 200 units on a screen 800 wide, so a unit is one pixel and the window
  // covers rows 400 to 599. Column 400 is clear of the gauge, which ends at 160.
  EXPECT_EQ(alpha(image, 400, 500), 255);  // the window's own paint, across the bottom
  EXPECT_EQ(alpha(image, 400, 100), 0);
}

TEST(ScreenVerb, BadCommandLinesAreOneLineAndExit1) {
  const fs::path cfg = six_windows("bad");
  struct Case {
    std::vector<std::string> args;
    const char *says;
  };
  const std::string out = (cfg.parent_path() / "never.png").string();
  const std::vector<std::string> o = {"-o", out};
  // Takes the first list by value and appends to that copy, so the shared lists stay unchanged.
  auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The panel file is a good one in each case, so the error must come from the arguments. Both
  // sides of 16384x8192 are within the limit for a side, yet the screen is refused for its total
  // size. The last two cases leave out one required option each.
  const Case cases[] = {
      {with({"--size", "1024"}, o), "--size 1024: expected WIDTHxHEIGHT"},
      {with({"--size", "x768"}, o), "--size x768: expected"},
      {with({"--size", "1024x"}, o), "--size 1024x: expected"},
      {with({"--size", "0x768"}, o), "--size 0x768: expected"},
      {with({"--size", "1024x16385"}, o), "each 1 to 16384"},
      {with({"--size", "-5x10"}, o), "--size -5x10: expected"},
      {with({"--size", "1024x768x2"}, o), "--size 1024x768x2: expected"},
      {with({"--size", " 1024x768"}, o), "expected WIDTHxHEIGHT"},
      {with({"--size", "16384x8192"}, o), "a screen of 16384 x 8192 pixels"},
      {with({"--size", "1024x768", "--view", "aft"}, o), "--view aft: the one view read is forward"},
      {with({"--size", "1024x768", "--backdrop", "purple"}, o),
       "--backdrop purple: expected #rrggbb or R,G,B (each 0 to 255), or sky"},
      {with({"--size", "1024x768", "--backdrop", "1,2,300"}, o), "--backdrop 1,2,300"},
      {with({"--size", "1024x768", "--json"}, o), "screen: --json goes with --list"},
      {with({"--size", "1024x768", "--list"}, o), "screen: --list prints the layout; it takes no -o"},
      {{"--size", "1024x768"}, "screen: -o OUT.png is required"},
      {o, "--size is required"},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> args = with({"screen", cfg.string()}, c.args);
    SCOPED_TRACE(testing::PrintToString(args));
    const HostRun r = run_host(args, 30);
    // A bad command line exits with 1, a panel file that cannot be used with 2, as the next test
    // checks.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The output path is the same for the whole table, so a picture written by any case would be
    // noticed.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ScreenVerb, AFileThatCannotBeReadOrHasNoWindowExits2) {
  const fs::path dir = fresh_folder("unreadable");
  spill(dir / "empty.cfg", "[Views]\nVIEW_FORWARD_WINDOWS=MAIN_PANEL\n");
  // Three ways to have no panel: no such file, a file without a window section, and a folder in
  // place of a file.
  for (const fs::path &cfg : {dir / "missing.cfg", dir / "empty.cfg", dir}) {
    SCOPED_TRACE(cfg.string());
    const HostRun r = run_host({"screen", cfg.string(), "--size", "800x600", "-o", (dir / "out.png").string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

TEST(ScreenVerb, AnAliasThatLeadsNowhereIsSaidBeforeTheFileIsFoundEmpty) {
  const fs::path dir = fresh_folder("alias");
  spill(dir / "panel.cfg", "[fltsim]\r\nalias=C152\\panel\r\n");
  // Drawing and listing must report the same two lines, so each is run on the same file.
  for (const std::vector<std::string> &more : {std::vector<std::string>{"-o", (dir / "out.png").string()},
                                                std::vector<std::string>{"--list"}}) {
    SCOPED_TRACE(more[0]);
    std::vector<std::string> args = {"screen", (dir / "panel.cfg").string(), "--size", "800x600"};
    args.insert(args.end(), more.begin(), more.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> said = sim_tree::lines_of(r.err);
    ASSERT_EQ(said.size(), 2u) << r.err;
    // The order counts: the alias that could not be followed comes first and explains why the file
    // itself is then found to have no window.
    EXPECT_NE(said[0].find(" line 2: alias=C152\\panel: "), std::string::npos) << said[0];
    EXPECT_EQ(said[1], "gaugehost: " + (dir / "panel.cfg").string() + " has no [WindowNN] or [VCockpitNN] section");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}
