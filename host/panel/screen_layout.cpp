/*
 * Turns the windows of a parsed panel.cfg into pixel rectangles on a screen of a given size, with
 * a drawing order and the reasons for leaving a window out. lay_out_screen works in passes, each
 * leaning on the one before: the reasons first, then the main window, then the scale taken from
 * it, then a rectangle for each window, and last the sort. Screen sizes given as text are parsed
 * here too, strictly, with nothing allowed around the two numbers.
 */
#include "panel/screen_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

namespace gaugehost {

namespace {

// Only A to Z are folded, whatever the locale. The sizes are compared first, so std::equal never
// reads past the end of `b`.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The whole text must be the number: "010" gives 10, while "10a", " 10", an empty text and a
// number too large for an int give nullopt.
std::optional<int> as_number(std::string_view s) {
  int n = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (error != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// An entry of VIEW_FORWARD_WINDOWS names the window by its ident, in any
// case, or by the same number written otherwise ("010" for 10).
bool names_window(const std::string &entry, const PanelWindow &w) {
  // Without the check for an empty ident, an empty entry would match every window that has none.
  if (!w.ident.empty() && same_ignoring_case(entry, w.ident)) return true;
  const std::optional<int> n = as_number(entry);
  return n && w.ident_number && *n == *w.ident_number;
}

bool in_forward_view(const PanelConfig &config, const PanelWindow &w) {
  return std::any_of(config.forward_windows.begin(), config.forward_windows.end(),
                     [&](const std::string &entry) { return names_window(entry, w); });
}

// Why `w` is not on the screen at start; empty when it is.
std::vector<std::string> why_left_out(const PanelConfig &config, const PanelWindow &w, ScreenView view) {
  // The reasons add up rather than stopping at the first, so a window can carry up to three of
  // them here.
  std::vector<std::string> why;
  if (w.title_after_gap)
    why.push_back("after the gap in [Window Titles] (no Window" + two_digits(config.title_gap.value_or(0)) +
                  "): the simulator never reads its title");
  if (!w.visible_at_start.value_or(false))
    why.push_back(w.visible.empty() ? "not visible at start (no visible=1)" : "not visible at start (visible=" +
                                                                                    w.visible + ")");
  if (view == ScreenView::forward && !config.forward_windows.empty() && !in_forward_view(config, w))
    why.push_back("not in the forward view (VIEW_FORWARD_WINDOWS)");
  return why;
}

// A screen edge in whole pixels; held, so that a window scaled far past
// the screen still has edges an int can hold.
long edge(double v) { return std::lround(std::clamp(v, -1e8, 1e8)); }

// The edges are rounded, not the width, so windows that meet stay joined: with widths of 341.33,
// one covers 0 to 341 and the next 341 to 683, with no gap or overlap. A window thinner than a
// pixel still gets one.
PixelRect rounded(double left, double top, double width, double height) {
  const long l = edge(left), t = edge(top), r = edge(left + width), b = edge(top + height);
  return {static_cast<int>(l), static_cast<int>(t), static_cast<int>(std::max(1L, r - l)),
          static_cast<int>(std::max(1L, b - t))};
}

bool is_main_panel(const PanelWindow &w) { return same_ignoring_case(w.ident, "MAIN_PANEL"); }

}  // namespace

// The pointers lead into `windows`, so they hold only while this layout lives and that vector is
// not changed.
std::vector<const ScreenWindow *> ScreenLayout::drawn() const {
  std::vector<const ScreenWindow *> out;
  for (const ScreenWindow &w : windows)
    if (w.left_out.empty()) out.push_back(&w);
  return out;
}

std::optional<PixelSize> screen_size_of(std::string_view text) {
  std::size_t cut = text.find_first_of("xX");
  std::size_t skip = 1;
  // The two bytes are "×" in UTF-8, looked for only when there is no x or X; `skip` then steps
  // over both.
  if (const std::size_t times = text.find("\xC3\x97"); times != std::string_view::npos && cut == std::string_view::npos)
    cut = times, skip = 2;
  if (cut == std::string_view::npos) return std::nullopt;
  int side[2] = {0, 0};
  const std::string_view parts[2] = {text.substr(0, cut), text.substr(cut + skip)};
  for (int i = 0; i < 2; ++i) {
    const std::string_view p = parts[i];
    const auto [end, error] = std::from_chars(p.data(), p.data() + p.size(), side[i]);
    if (p.empty() || error != std::errc{} || end != p.data() + p.size() || side[i] < 1 || side[i] > largest_screen_side)
      return std::nullopt;
  }
  return PixelSize{side[0], side[1]};
}

std::array<int, 3> night_colour(const PanelConfig &config) {
  return config.night_color.value_or(default_night_colour);
}

ScreenLayout lay_out_screen(const PanelConfig &config, PixelSize screen, ScreenView view,
                            const std::function<std::optional<WindowPicture>(const PanelWindow &)> &picture) {
  // The layout points at the windows inside `config` instead of copying them, so `config` must
  // outlive it unchanged.
  ScreenLayout layout;
  layout.screen = screen;
  layout.view = view;

  // Keeps each answer, nullopt too, because the main window's picture is wanted both for the scale
  // and for its own rectangle. References into a std::map stay valid as it grows, so picture_of
  // can hand them out.
  std::map<const PanelWindow *, std::optional<WindowPicture>> pictures;
  auto picture_of = [&](const PanelWindow &w) -> const std::optional<WindowPicture> & {
    auto found = pictures.find(&w);
    if (found == pictures.end()) {
      std::optional<WindowPicture> p = picture(w);
      // Sizes that are zero or less count as no picture, since both are divided by below; the
      // negated test also catches a NaN.
      if (p && (p->pixels.width <= 0 || p->pixels.height <= 0 || !(p->design_width > 0))) p.reset();
      found = pictures.emplace(&w, p).first;
    }
    return found->second;
  };

  std::vector<std::vector<std::string>> why(config.windows.size());
  // Found before the main window is chosen, because the fallback takes the first window with no
  // reason against it. A MAIN_PANEL is taken even when it is itself left out.
  for (std::size_t i = 0; i < config.windows.size(); ++i) why[i] = why_left_out(config, config.windows[i], view);

  // The main window: MAIN_PANEL by its ident, else the first window on the
  // screen, else (nothing on it) the first window of all.
  for (const PanelWindow &w : config.windows)
    if (!layout.main && is_main_panel(w)) layout.main = &w;
  for (std::size_t i = 0; i < config.windows.size() && !layout.main; ++i)
    if (why[i].empty()) layout.main = &config.windows[i];
  if (!layout.main && !config.windows.empty()) layout.main = &config.windows.front();

  const double sw = screen.width, sh = screen.height;
  // Screen pixels per design unit: the main window's width over its design
  // width. Without a main window that has a picture, one pixel a unit.
  layout.pixels_per_unit = 1;
  if (layout.main)
    if (const auto &p = picture_of(*layout.main)) {
      // On a screen 1024 wide, a main window of design width 640 without window_size gives 1.6
      // pixels a unit, so another window of design width 200 becomes 320 wide.
      const double main_width = layout.main->window_size ? (*layout.main->window_size)[0] * sw : sw;
      layout.pixels_per_unit = main_width / p->design_width;
    }

  std::vector<ScreenWindow> placed;
  for (std::size_t i = 0; i < config.windows.size(); ++i) {
    const PanelWindow &w = config.windows[i];
    ScreenWindow s;
    s.window = &w;
    s.left_out = why[i];
    const std::optional<WindowPicture> &p = picture_of(w);
    s.picture = p;
    double width = 0, height = 0;
    std::string sized_by;
    if (w.window_size) {
      width = (*w.window_size)[0] * sw;
      height = (*w.window_size)[1] * sh;
      sized_by = "window_size";
    } else if (p) {
      width = p->design_width * layout.pixels_per_unit;
      height = width * p->pixels.height / p->pixels.width;
      sized_by = &w == layout.main ? "the screen's width (main window)" : "size_mm scaled as the main window's";
    } else {
      s.placed_by = "no picture to size it by";
      s.left_out.push_back("its picture cannot be drawn");
      placed.push_back(std::move(s));
      continue;
    }
    double left = 0, top = 0;
    std::string at;
    if (w.window_pos) {
      left = (*w.window_pos)[0] * sw;
      top = (*w.window_pos)[1] * sh;
      at = "window_pos";
    } else {
      // The remainder picks the column and the quotient the row, each 0, 1 or 2 halves of the free
      // space. Cell 7 is column 1, row 2: a 1024x300 window on a 1024x768 screen lands at 0,468. A
      // window larger than the screen gets a negative offset and hangs over.
      const int cell = w.position_number.value_or(7);
      left = (sw - width) * (cell % 3) / 2;
      top = (sh - height) * (cell / 3) / 2;
      at = "position=" + std::to_string(cell) + (w.position_number ? "" : " (none given)");
    }
    s.rect = rounded(left, top, width, height);
    s.placed_by = at + ", " + sized_by;
    const PixelRect &r = *s.rect;
    // Only the wording changes: a window off the screen keeps its rectangle and its place in the
    // drawing order.
    if (long{r.left} + r.width <= 0 || long{r.top} + r.height <= 0 || r.left >= screen.width || r.top >= screen.height)
      s.placed_by += " (off the screen)";
    placed.push_back(std::move(s));
  }

  // Drawing order: zorder, then ident (names and none before numbers), then file order.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < placed.size(); ++i)
    if (placed[i].left_out.empty()) shown.push_back(i);
  // False sorts before true, which puts windows without a number first. The index at the end makes
  // every key different, so std::sort, which is not stable, still gives one fixed order.
  auto key = [&](std::size_t i) {
    const PanelWindow &w = *placed[i].window;
    return std::tuple(w.zorder.value_or(0), w.ident_number.has_value(), w.ident_number.value_or(0), i);
  };
  std::sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  for (std::size_t n = 0; n < shown.size(); ++n) {
    // Set before the copy into the layout; windows left out keep order 0.
    placed[shown[n]].order = static_cast<int>(n) + 1;
    layout.windows.push_back(placed[shown[n]]);
  }
  for (ScreenWindow &s : placed)
    if (!s.left_out.empty()) layout.windows.push_back(std::move(s));
  for (const PanelWindow &vc : config.virtual_cockpits) {
    ScreenWindow s;
    s.window = &vc;
    s.placed_by = "a virtual cockpit's sheet";
    s.left_out.push_back("a virtual cockpit: painted on the aircraft's 3-D model, not a window of the screen");
    layout.windows.push_back(std::move(s));
  }
  return layout;
}

}  // namespace gaugehost
