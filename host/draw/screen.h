// The pilot's screen drawn: every window panel/screen_layout.h puts on a
// screen of a chosen size, each drawn by the same code as the `window` verb
// (draw/panel_window.h) and area-averaged onto its rectangle, in drawing
// order, the see-through black of each showing what lies beneath: the
// windows drawn before it, then the backdrop.
//
// A window is drawn at the smallest whole scale (up to 8) whose picture is
// at least as large as its rectangle, then averaged down onto it, so that a
// main panel stretched across a wide screen keeps the detail of its gauges'
// faces instead of being an enlarged small picture.
//
// By night every pixel of every window (its background, its gauges, its
// placeholders) is multiplied by the panel's Night colour, each channel by
// its value / 255, and a window's file_1024_night= bitmap is drawn instead
// of its day bitmap. The backdrop is the world outside, not lit by the
// panel's lights: a flat colour stays as given, and the sky is a night sky.
// A gauge module's own luminous parts are not a host's given: this
// stand-in lights none.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "draw/panel_window.h"
#include "panel/screen_layout.h"

namespace gaugehost {

// What shows where no window is, and through see-through black.
struct ScreenBackdrop {
  enum class Kind {
    none,    // nothing: those pixels are see-through in the picture
    colour,  // one flat colour
    sky,     // a plain sky over the ground, light at the horizon
  };
  Kind kind = Kind::none;
  Rgb colour;
};

struct ScreenOptions {
  PixelSize size;
  ScreenView view = ScreenView::visible;
  bool night = false;
  ScreenBackdrop backdrop;
};

// One window as drawn for the screen.
struct ScreenWindowDrawn {
  std::size_t placed = 0;  // its index in ScreenDrawing::layout.windows
  // The window drawn: the file's own, or by night a copy of it that names
  // file_1024_night= as its bitmap (the drawing's placements point into it).
  std::unique_ptr<PanelWindow> night_copy;
  PanelWindowDrawing drawing;            // at `scale`
  int scale = 1;
  std::vector<PanelProblem> problems;    // the night bitmap's, when it could not be drawn
};

struct ScreenDrawing {
  RgbaImage image;  // the screen's size
  ScreenLayout layout;
  std::vector<ScreenWindowDrawn> windows;  // the windows drawn, in drawing order
  std::array<int, 3> night{255, 255, 255};  // the colour multiplied by; white by day
};

// One window as the screen draws it: as `window` draws it, by night with
// its file_1024_night= bitmap when it names one that can be read (then a
// copy of the window naming it as its bitmap, which the drawing's
// placements point into); else with its day bitmap and, by night, a
// problem on the night line saying why.
struct ScreenSheet {
  std::unique_ptr<PanelWindow> night_copy;
  PanelWindowDrawing drawing;
  std::vector<PanelProblem> problems;  // the night bitmap's
};
ScreenSheet draw_screen_sheet(const PanelFile &file, const PanelWindow &w, PanelModules &modules,
                              const VariableValues &values, int scale, bool draw_gauges, bool night);

// The layout alone: each window measured as `window` would draw it (by
// night with its night bitmap), none of it drawn onto a screen. Problems
// of the windows' lines are the caller's to report.
ScreenLayout measure_screen(const PanelFile &file, PanelModules &modules, const VariableValues &values,
                            PixelSize size, ScreenView view, bool night);

// The screen drawn. `size` is at most 16384 a side and 2^26 pixels in
// all (a UsageError beyond).
ScreenDrawing draw_screen(const PanelFile &file, PanelModules &modules, const VariableValues &values,
                          const ScreenOptions &options);

// The backdrop's colour in row `y` of a screen `height` rows tall.
Rgb backdrop_row(const ScreenBackdrop &backdrop, bool night, int y, int height);

}  // namespace gaugehost
