// The four needle images the gauges share. Each points along +x with its hub
// on the pivot the records give; the module stores the shared ones once per
// gauge that uses them, byte for byte the same.
#include <cmath>
#include <initializer_list>

#include "registry.h"

using namespace art;

namespace {

constexpr Colour blade_edge{150, 140, 112};  // the thin darker edge of a cream blade
constexpr Colour wide_white{242, 240, 230};

// A dark round boss (hub or counterweight) with a small highlight up and to
// the left, as a turned and blackened steel part catches the light.
void draw_boss(Canvas &canvas, Point centre, double diameter) {
  cairo_t *cr = canvas.cr();
  const double r = diameter / 2;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, r, 0, 2 * M_PI);
  // The highlight sits half-way out, so the middle, where the pivot is,
  // stays dark.
  cairo_pattern_t *p = cairo_pattern_create_radial(centre.x - r * 0.45, centre.y - r * 0.5,
                                                   r * 0.02, centre.x, centre.y, r);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 110 / 255.0, 110 / 255.0, 112 / 255.0);
  cairo_pattern_add_color_stop_rgb(p, 0.22, hub_dark.r / 255.0 * 1.5, hub_dark.g / 255.0 * 1.5,
                                   hub_dark.b / 255.0 * 1.5);
  cairo_pattern_add_color_stop_rgb(p, 1.0, hub_dark.r / 255.0, hub_dark.g / 255.0,
                                   hub_dark.b / 255.0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

// A thin darker edge just inside the current path, so the blade keeps its
// stated width; clears the path.
void stroke_inside(cairo_t *cr, Colour edge) {
  cairo_save(cr);
  cairo_clip_preserve(cr);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  set_colour(cr, edge);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// A closed outline through `points` (x along the needle, y about its middle
// row `row`), filled with `fill`; with an edge of `edge` when asked.
void draw_outline(Canvas &canvas, double row, std::initializer_list<Point> points, Colour fill,
                  const Colour *edge = nullptr) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_new_path(cr);
  for (Point p : points) cairo_line_to(cr, p.x, row + p.y);
  cairo_close_path(cr);
  set_colour(cr, fill);
  if (edge) {
    cairo_fill_preserve(cr);
    stroke_inside(cr, *edge);
  } else {
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace

// Long needle: counterweight at x 8, a thin dark shaft to the hub on (38, 8),
// a short dark stem, then a thin cream pointer 5 px wide from x 62 narrowing
// to its point on the right-hand edge, x 141.
ART_IMAGE(long_needle, 142, 17, 4355, 4611, 4867, 5894, 6403) {
  const double row = 8;
  draw_outline(canvas, row, {{8, -1.5}, {38, -1.5}, {38, 1.5}, {8, 1.5}}, hub_dark);
  draw_outline(canvas, row, {{38, -2.5}, {62.5, -2.5}, {62.5, 2.5}, {38, 2.5}}, hub_dark);
  draw_boss(canvas, {8, row}, 16);
  draw_boss(canvas, {38, row}, 16);
  draw_outline(canvas, row,
               {{62, -2.5}, {128, -2.5}, {141.5, -0.7}, {141.5, 0.7}, {128, 2.5}, {62, 2.5}},
               needle_cream, &blade_edge);
}

// Short needle: a dark tail 25 px behind the hub on (25, 9), the hub 18 px
// across, and a cream leaf blade from x 39, widening and then tapering to a
// point on the right-hand edge, x 96.
ART_IMAGE(short_needle, 97, 19, 4358, 5891) {
  const double row = 9;
  cairo_t *cr = canvas.cr();
  draw_outline(canvas, row, {{-0.5, -2.0}, {25, -3.0}, {25, 3.0}, {-0.5, 2.0}}, hub_dark);
  draw_outline(canvas, row, {{25, -2.0}, {40, -1.6}, {40, 1.6}, {25, 2.0}}, hub_dark);
  draw_boss(canvas, {25, row}, 18);

  // The leaf: two mirrored curves from a narrow root to a blunt point.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 39, row - 1.6);
  cairo_curve_to(cr, 46, row - 3.5, 54, row - 5.0, 62, row - 4.6);
  cairo_curve_to(cr, 74, row - 4.0, 88, row - 1.6, 96.5, row - 0.6);
  cairo_line_to(cr, 96.5, row + 0.6);
  cairo_curve_to(cr, 88, row + 1.6, 74, row + 4.0, 62, row + 4.6);
  cairo_curve_to(cr, 54, row + 5.0, 46, row + 3.5, 39, row + 1.6);
  cairo_close_path(cr);
  set_colour(cr, needle_cream);
  cairo_fill_preserve(cr);
  stroke_inside(cr, blade_edge);
  cairo_restore(cr);
}

// Wide needle: a near-black body on the middle row, y 12 — tail boss 24 px
// across at x 13, a stem 15 px wide (y 5 to 19), the hub boss 24 px across on
// (51, 12) — then a white blade 15 px wide from x 71 to x 136, tapering to a
// point 3 px wide at x 149.
ART_IMAGE(wide_needle, 150, 25, 5123, 5379, 5635, 6147, 6150) {
  const double row = 12;
  draw_outline(canvas, row, {{13, -7.5}, {71, -7.5}, {71, 7.5}, {13, 7.5}}, hub_dark);
  draw_boss(canvas, {13, row}, 24);
  draw_boss(canvas, {51, row}, 24);
  draw_outline(canvas, row,
               {{70.5, -7.5}, {136.5, -7.5}, {148.5, -1.5}, {149.5, -1.5}, {149.5, 1.5},
                {148.5, 1.5}, {136.5, 7.5}, {70.5, 7.5}},
               wide_white, &blade_edge);
}

// Small needle: a dark hub 16 px across on (10, 10) and a straight cream bar
// 7 px thick inside a dark outline, 9 px thick overall, from x 22 to a short
// point at x 69.
ART_IMAGE(small_needle, 71, 20, 4099) {
  const double row = 10;
  // The outline and the cream bar meet in one blunt point at the tip, so
  // the point itself reads cream.
  draw_outline(canvas, row,
               {{10, -4.5}, {63, -4.5}, {69.5, -1.5}, {69.5, 1.5}, {63, 4.5}, {10, 4.5}},
               hub_dark);
  draw_boss(canvas, {10, row}, 16);
  draw_outline(canvas, row,
               {{21.5, -3.5}, {62.5, -3.5}, {69.5, -0.6}, {69.5, 0.6}, {62.5, 3.5}, {21.5, 3.5}},
               needle_cream);
}
