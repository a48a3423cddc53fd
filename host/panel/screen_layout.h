// The pilot's screen: where each [WindowNN] of a panel.cfg goes on a screen
// of a given size, in which order the windows are drawn, and why a window
// is not there when the aircraft is loaded. This is gaugehost's reading of
// the format, the same for the `screen` verb and the live page:
//
//  - A window is on the screen at start when it says visible=1, is not
//    listed in [Window Titles] after a gap (the simulator never reads that
//    far), and, for the forward view of a file with VIEW_FORWARD_WINDOWS,
//    is named there by its ident or number.
//  - window_pos=X,Y and window_size=W,H are fractions of the screen: the
//    window's top-left corner and its size.
//  - Without window_pos, position= (0 to 8, 7 when left out) puts it in a
//    corner, the middle of an edge or the centre: 0 1 2 along the top,
//    3 4 5 across the middle, 6 7 8 along the bottom.
//  - Without window_size, the main window (ident=MAIN_PANEL, else the first
//    window on the screen) spans the screen's width, and every other
//    window's design width (size_mm, or its bitmap's pixels) is scaled by
//    as many screen pixels per design unit as the main window has; each
//    keeps the aspect of its own picture.
//  - Drawn lower zorder first (0 when left out), then lower ident (an ident
//    that is a name, such as MAIN_PANEL, or none, before every number),
//    then in file order.
//
// Nothing here draws: a window's own picture size comes from the caller,
// who knows its bitmap and its gauges' faces (draw/screen.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_cfg.h"
#include "panel/panel_layout.h"

namespace gaugehost {

// Which windows count: every window visible at start, or those of the
// forward view (VIEW_FORWARD_WINDOWS, where the file has it).
enum class ScreenView { visible, forward };

// A window's own picture, as `window` draws it at scale 1.
struct WindowPicture {
  PixelSize pixels;
  double design_width = 0;  // size_mm's W, or the bitmap's pixels
};

struct ScreenWindow {
  const PanelWindow *window = nullptr;
  // Where it goes, for a window left out too (where it would go if shown);
  // nullopt for a virtual cockpit or a window whose picture has no size.
  std::optional<PixelRect> rect;
  // Its own picture, as `window` draws it: with `rect`, what maps a point
  // of the screen to a pixel (and a design unit) of the window.
  std::optional<WindowPicture> picture;
  int order = 0;          // 1 for the first drawn, 2 for the next; 0 when left out
  std::string placed_by;  // how the rectangle was found, "position=7, main window"
  std::vector<std::string> left_out;  // why it is not on the screen; empty when it is
};

struct ScreenLayout {
  PixelSize screen;
  ScreenView view = ScreenView::visible;
  const PanelWindow *main = nullptr;  // the window the others are sized by; null for a file without one
  double pixels_per_unit = 0;         // screen pixels per design unit of the main window
  // Those drawn, in drawing order; then those left out, in file order
  // ([WindowNN] sections, then [VCockpitNN]).
  std::vector<ScreenWindow> windows;

  // Those drawn, in drawing order.
  std::vector<const ScreenWindow *> drawn() const;
};

// Every sheet of `config` laid out on a screen of `screen` pixels (each
// side 1 or more). `picture` gives a window's own picture, or nullopt when
// it cannot be drawn (that window is then left out); it is asked once for
// each [WindowNN], shown or not, so that a window left out still has the
// rectangle it would take.
ScreenLayout lay_out_screen(const PanelConfig &config, PixelSize screen, ScreenView view,
                            const std::function<std::optional<WindowPicture>(const PanelWindow &)> &picture);

// "1024x768" (or with "X" or "×"): a screen's size, each side 1 to 16384;
// nullopt for anything else.
std::optional<PixelSize> screen_size_of(std::string_view text);
inline constexpr int largest_screen_side = 16384;

// The [Color] Night= colour, or gaugehost's own 225,117,89 for a file
// without one: the warm, dimmed look of a panel under red cockpit light.
std::array<int, 3> night_colour(const PanelConfig &config);
inline constexpr std::array<int, 3> default_night_colour{225, 117, 89};

}  // namespace gaugehost
