/*
 * Draws a panel's windows into one picture of the pilot's screen. Windows are first laid out, each
 * measured by drawing it at scale 1 without gauges; the placed ones are then drawn again at the
 * scale their rectangle needs, averaged down, dimmed by night and laid over those before them. The
 * backdrop goes in last, beneath whatever is still see-through. Measured sizes pass between the
 * two rounds in a map keyed by window address, so the panel file must not change during a call.
 */
#include "draw/screen.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "format/errors.h"

namespace gaugehost {

namespace {

// The same bounds as one window's picture: any real screen
// (largest_screen_side), and 256 MiB of pixels at most whatever is asked.
constexpr std::int64_t largest_screen_pixels = std::int64_t{1} << 26;
constexpr int largest_window_scale = 8;

// Adding 127 before dividing rounds to the nearest value: 200 by 128 gives 25727 / 255 = 100. A
// factor of 255 returns v unchanged.
std::uint8_t scaled(std::uint8_t v, int by) { return static_cast<std::uint8_t>((v * by + 127) / 255); }

// Alpha is left as it is, so dimming does not change how much shows through a window.
void light_by(RgbaImage &image, const std::array<int, 3> &colour) {
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = scaled(image.rgba[i + c], colour[c]);
}

// Each pixel laid over the backdrop of its row, so the screen is opaque.
void lay_over_backdrop(RgbaImage &image, const ScreenBackdrop &backdrop, bool night) {
  for (int y = 0; y < image.height; ++y) {
    const Rgb under = backdrop_row(backdrop, night, y, image.height);
    const int below[3] = {under.r, under.g, under.b};
    for (int x = 0; x < image.width; ++x) {
      std::uint8_t *p = &image.rgba[image.offset(x, y)];
      const int a = p[3];
      // Straight alpha, rounded to nearest: 200 at alpha 51 over 100 is (10200 + 20400 + 127) /
      // 255 = 120.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + below[c] * (255 - a) + 127) / 255);
      p[3] = 255;
    }
  }
}

Rgb mix(Rgb a, Rgb b, double t) {
  // y - x is taken as int and may be negative; with t from 0 to 1 the result stays between the two
  // channels, so the cast loses nothing.
  auto channel = [t](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// The smallest whole scale at which `picture` covers `rect`, within the
// bounds of one window's drawing.
int scale_for(const WindowPicture &picture, const PixelRect &rect) {
  // The larger ratio decides, so both sides are covered: 640 x 480 onto 1920 x 1080 needs max(3,
  // 2.25), scale 3. The 1e-9 keeps a quotient a hair above a whole number from costing a whole
  // extra scale.
  const double needed = std::max(double(rect.width) / picture.pixels.width, double(rect.height) / picture.pixels.height);
  int k = std::clamp(static_cast<int>(std::ceil(needed - 1e-9)), 1, largest_window_scale);
  // Steps down until both bounds hold, even if the rectangle is then no longer covered. For 3000 x
  // 1000 needing 6, the width of 18000 is too long, 5 makes 75 million pixels, over 2^26, and 4
  // fits. Scale 1 is accepted without this test.
  auto fits = [&](int s) {
    const std::int64_t w = std::int64_t{picture.pixels.width} * s, h = std::int64_t{picture.pixels.height} * s;
    return w <= largest_screen_side && h <= largest_screen_side && w * h <= largest_screen_pixels;
  };
  while (k > 1 && !fits(k)) --k;
  return k;
}

ScreenLayout measured_layout(const PanelFile &file, PanelModules &modules, const VariableValues &values,
                             PixelSize size, ScreenView view, bool night,
                             std::map<const PanelWindow *, WindowPicture> &pictures) {
  // The callback also records each size in `pictures`, which scale_for needs later. Only a
  // UsageError turns into a window without a size; a ModuleError leaves the callback.
  return lay_out_screen(file.config, size, view, [&](const PanelWindow &w) -> std::optional<WindowPicture> {
    try {
      const ScreenSheet s = draw_screen_sheet(file, w, modules, values, 1, /*draw_gauges=*/false, night);
      const WindowPicture p{s.drawing.layout.pixels, s.drawing.layout.design_width};
      pictures[&w] = p;
      return p;
    } catch (const UsageError &) {
      return std::nullopt;  // larger than any window is drawn: left out, and said so
    }
  });
}

}  // namespace

ScreenSheet draw_screen_sheet(const PanelFile &file, const PanelWindow &w, PanelModules &modules,
                              const VariableValues &values, int scale, bool draw_gauges, bool night) {
  ScreenSheet s;
  if (night && !w.file_1024_night.empty()) {
    // On the heap, because the drawing's placements point into the copy: its address stays the
    // same when the pointer is moved into the sheet and on into ScreenWindowDrawn.
    auto copy = std::make_unique<PanelWindow>(w);
    copy->file = w.file_1024_night;
    copy->file_line = w.file_1024_night_line;
    copy->file_1024.clear();
    PanelWindowDrawing d = draw_panel_window(file, *copy, modules, values, scale, draw_gauges);
    // If the night background was not read, this drawing and its copy are dropped and only the
    // problems are carried over to the day's drawing below.
    if (d.background_read) {
      s.night_copy = std::move(copy);
      s.drawing = std::move(d);
      return s;
    }
    // Said of the copy's file=: said again of the line the user wrote.
    const std::string said = "file=" + w.file_1024_night + ": ";
    for (PanelProblem p : d.problems) {
      // rfind from position 0 tests for a prefix, so "file=n.bmp: reason" becomes
      // "file_1024_night=n.bmp: reason", while a problem that begins otherwise keeps its wording.
      if (p.reason.rfind(said, 0) == 0)
        p.reason = "file_1024_night=" + w.file_1024_night + ": " + p.reason.substr(said.size());
      p.reason += "; the day's bitmap is drawn by night";
      s.problems.push_back(std::move(p));
    }
  }
  // night_copy stays null on this path: the placements point into `w` itself, which must outlive
  // the sheet.
  s.drawing = draw_panel_window(file, w, modules, values, scale, draw_gauges);
  return s;
}

Rgb backdrop_row(const ScreenBackdrop &backdrop, bool night, int y, int height) {
  if (backdrop.kind == ScreenBackdrop::Kind::colour) return backdrop.colour;
  if (backdrop.kind == ScreenBackdrop::Kind::none) return {};
  // A sky deepening upwards from a pale horizon halfway down, over ground
  // darkening towards the pilot; by night the same, with the light gone.
  const Rgb zenith = night ? Rgb{6, 9, 22} : Rgb{62, 108, 170};
  const Rgb horizon = night ? Rgb{30, 36, 58} : Rgb{182, 206, 228};
  const Rgb far_ground = night ? Rgb{16, 15, 12} : Rgb{122, 112, 84};
  const Rgb near_ground = night ? Rgb{7, 7, 6} : Rgb{68, 62, 46};
  // Sampled at the middle of the row: of 1080 rows, row 539 gives 0.4995 and is the last of the
  // sky, row 540 gives 0.5005 and is the first of the ground. max() guards the division when the
  // height is 0.
  const double t = (y + 0.5) / std::max(1, height), h = 0.5;
  return t < h ? mix(zenith, horizon, t / h) : mix(far_ground, near_ground, (t - h) / (1 - h));
}

ScreenLayout measure_screen(const PanelFile &file, PanelModules &modules, const VariableValues &values,
                            PixelSize size, ScreenView view, bool night) {
  std::map<const PanelWindow *, WindowPicture> pictures;
  return measured_layout(file, modules, values, size, view, night, pictures);
}

ScreenDrawing draw_screen(const PanelFile &file, PanelModules &modules, const VariableValues &values,
                          const ScreenOptions &options) {
  const PixelSize size = options.size;
  // Checked before anything is measured or allocated. The sides alone are not enough: 16384 x
  // 16384 would be 2^28 pixels, four times the bound.
  if (size.width < 1 || size.height < 1 || size.width > largest_screen_side || size.height > largest_screen_side ||
      std::int64_t{size.width} * size.height > largest_screen_pixels)
    throw UsageError("a screen of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                     " pixels: each side must be 1 to " + std::to_string(largest_screen_side) + " and the whole " +
                     std::to_string(largest_screen_pixels) + " pixels at most");
  ScreenDrawing out;
  std::map<const PanelWindow *, WindowPicture> pictures;
  out.layout = measured_layout(file, modules, values, size, options.view, options.night, pictures);
  if (options.night) out.night = night_colour(file.config);
  out.image = RgbaImage(size.width, size.height);

  for (std::size_t i = 0; i < out.layout.windows.size(); ++i) {
    const ScreenWindow &placed = out.layout.windows[i];
    if (!placed.left_out.empty() || !placed.rect) continue;
    const PixelRect &r = *placed.rect;
    // Only the part on the screen is averaged: a window may reach far past it.
    const long left = std::max(0L, long{r.left}), top = std::max(0L, long{r.top});
    // With r.left = -100 and r.width = 2120 on a screen 1920 wide, left is 0 and right is 1920;
    // `part` then starts at 100 in the window's own coordinates and is 1920 wide.
    const long right = std::min(long{size.width}, long{r.left} + r.width);
    const long bottom = std::min(long{size.height}, long{r.top} + r.height);
    if (right <= left || bottom <= top) continue;

    // at() relies on measured_layout having stored a size for every window that was given a
    // rectangle.
    const int scale = scale_for(pictures.at(placed.window), r);
    ScreenSheet s = draw_screen_sheet(file, *placed.window, modules, values, scale, /*draw_gauges=*/true, options.night);
    const PixelRect part{static_cast<int>(left - r.left), static_cast<int>(top - r.top),
                         static_cast<int>(right - left), static_cast<int>(bottom - top)};
    RgbaImage on_screen = resample_area_part(s.drawing.image, r.width, r.height, part);
    // Dimmed before being laid down, so that windows already on the screen are not darkened a
    // second time and the backdrop is not darkened at all.
    if (options.night) light_by(on_screen, out.night);
    draw_over(out.image, on_screen, static_cast<int>(left), static_cast<int>(top));

    ScreenWindowDrawn drawn;
    // Skipped windows leave no entry in out.windows, so its positions differ from the layout's;
    // this index ties the two together.
    drawn.placed = i;
    drawn.night_copy = std::move(s.night_copy);
    drawn.drawing = std::move(s.drawing);
    drawn.drawing.image = RgbaImage{};  // on the screen now; only what was drawn is kept
    drawn.scale = scale;
    drawn.problems = std::move(s.problems);
    out.windows.push_back(std::move(drawn));
  }
  // Has to follow the last window, since it makes each pixel opaque and uses the alpha the windows
  // left.
  if (options.backdrop.kind != ScreenBackdrop::Kind::none) lay_over_backdrop(out.image, options.backdrop, options.night);
  return out;
}

}  // namespace gaugehost
