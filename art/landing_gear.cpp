// The Landing Gear's face and its two lever frames. The face is two plates
// with see-through round them: a lettered bracket and, 3 px to its right, the
// lever gate. The lever frames are whole-face overlays holding the pivot
// block, the shaft and the ball knob.
#include <cmath>
#include <initializer_list>

#include "registry.h"

using namespace art;

namespace {

// Pixel bounds, inclusive, as the face is laid out.
constexpr Box top_band{22, 32, 201, 90};
constexpr Box bottom_band{21, 166, 201, 224};
constexpr Box column{151, 32, 201, 224};
constexpr Box gate_plate{205, 32, 244, 224};
constexpr Box slot{219, 56, 231, 201};
constexpr Box slot_widening{219, 107, 239, 145};
constexpr Box pivot_block{219, 111, 239, 140};
// The block drawn half a pixel inside its box, so its edge line stays on it.
constexpr Box pivot_block_outline{219.5, 111.5, 238.5, 139.5};

constexpr Colour slot_black{13, 13, 14};
constexpr Colour lever_grey{132, 132, 130};
constexpr Colour knob_dark{34, 34, 36};

constexpr double line_width = 1.5;  // the white outline drawings

// The outline of a plate's pixel box, drawn half a pixel inside the box's
// outer edge so that its edge line stays on the plate's own pixels and the
// see-through gap beside it keeps index 0.
void plate_outline(cairo_t *cr, std::initializer_list<Point> corners) {
  cairo_new_path(cr);
  for (Point p : corners) cairo_line_to(cr, p.x, p.y);
  cairo_close_path(cr);
}

// A box's edges as path coordinates: pixel x0 begins at x0 - 0.5 (see
// drawing.h), so the box's inside edge half a pixel in lies on x0.
struct Edges {
  double left, top, right, bottom;
};
constexpr Edges inset(Box b) { return {b.x0, b.y0, b.x1, b.y1}; }

// A rectangle covering a box's pixels exactly.
void box_path(cairo_t *cr, Box b) {
  cairo_rectangle(cr, b.x0 - 0.5, b.y0 - 0.5, b.width(), b.height());
}

// The aircraft seen from dead ahead, in white outline, centred on `at`:
// cowling and spinner, gull wings, tailplane and fin behind; with
// `wheels_down` the two legs and wheels hang below the wings.
void draw_aircraft(Canvas &canvas, Point at, bool wheels_down) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  cairo_set_line_width(cr, line_width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  set_colour(cr, warm_white);

  // Tailplane and fin, seen over the top of the cowling.
  cairo_new_path(cr);
  cairo_move_to(cr, -15, -6);
  cairo_line_to(cr, 15, -6);
  cairo_move_to(cr, -1.5, -8.5);
  cairo_line_to(cr, -1, -14);
  cairo_line_to(cr, 1, -14);
  cairo_line_to(cr, 1.5, -8.5);
  cairo_stroke(cr);

  // Wings: root low on the fuselage, a short kink, then dihedral out to
  // rounded tips. Upper and lower surfaces as one outline per side.
  for (double side : {-1.0, 1.0}) {
    cairo_new_path(cr);
    cairo_move_to(cr, side * 8.5, 1.5);
    cairo_line_to(cr, side * 20, 3.5);
    cairo_line_to(cr, side * 50, -2.5);
    cairo_curve_to(cr, side * 53, -3, side * 54, 0, side * 51, 0.5);
    cairo_line_to(cr, side * 21, 6.5);
    cairo_line_to(cr, side * 8, 5);
    cairo_stroke(cr);
  }

  // Cowling ring and spinner.
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 8.5, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 2.2, 0, 2 * M_PI);
  cairo_fill(cr);

  if (wheels_down) {
    for (double side : {-1.0, 1.0}) {
      // A leg from the wing's underside, splayed a little outwards, and the
      // wheel seen edge-on at its foot.
      cairo_new_path(cr);
      cairo_move_to(cr, side * 21, 6.5);
      cairo_line_to(cr, side * 23, 12);
      cairo_stroke(cr);
      cairo_new_path(cr);
      cairo_save(cr);
      cairo_translate(cr, side * 23.5, 16);
      cairo_scale(cr, 2.4, 4.2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

// The lever in one position: the pivot block in the gate's widening, the
// shaft from the block to the knob, and the dark ball knob 40 px across on
// `knob` (its pixel box).
void draw_lever(Canvas &canvas, Box knob) {
  cairo_t *cr = canvas.cr();
  const Point k = knob.centre();
  const double pivot_y = pivot_block.centre().y;

  // The shaft: a round steel rod, 7 px thick, lit on its left.
  cairo_save(cr);
  cairo_new_path(cr);
  const double top = std::min(k.y, pivot_y), bottom = std::max(k.y, pivot_y);
  cairo_rectangle(cr, 225 - 3.5, top, 7, bottom - top);
  cairo_pattern_t *rod = cairo_pattern_create_linear(221.5, 0, 228.5, 0);
  cairo_pattern_add_color_stop_rgb(rod, 0.0, 0.42, 0.42, 0.41);
  cairo_pattern_add_color_stop_rgb(rod, 0.3, 0.78, 0.78, 0.76);
  cairo_pattern_add_color_stop_rgb(rod, 1.0, 0.30, 0.30, 0.30);
  cairo_set_source(cr, rod);
  cairo_fill(cr);
  cairo_pattern_destroy(rod);
  cairo_restore(cr);

  // The pivot block: a grey casting over the widening, with the axle's
  // round head on it.
  draw_plate(canvas, pivot_block_outline, 2.5, lever_grey);
  draw_screw(canvas, {229, pivot_y}, 11, 90);

  // The knob: a dark ball, a soft highlight up and to the left, edged so it
  // stands off the plate behind it.
  const double rx = knob.width() / 2, ry = knob.height() / 2;
  cairo_save(cr);
  cairo_translate(cr, k.x, k.y);
  cairo_scale(cr, rx, ry);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_pattern_t *ball = cairo_pattern_create_radial(k.x - rx * 0.38, k.y - ry * 0.42, rx * 0.04,
                                                      k.x, k.y, rx);
  cairo_pattern_add_color_stop_rgb(ball, 0.0, 0.56, 0.56, 0.57);
  cairo_pattern_add_color_stop_rgb(ball, 0.35, knob_dark.r * 1.6 / 255, knob_dark.g * 1.6 / 255,
                                   knob_dark.b * 1.6 / 255);
  cairo_pattern_add_color_stop_rgb(ball, 1.0, knob_dark.r * 0.7 / 255, knob_dark.g * 0.7 / 255,
                                   knob_dark.b * 0.7 / 255);
  cairo_set_source(cr, ball);
  cairo_fill(cr);
  cairo_pattern_destroy(ball);
}

}  // namespace

// The bracket plate (top band, bottom band, and the column joining them on
// the right), lettered УБРАНО under the aircraft with its wheels stowed,
// ВЫПУЩЕНО under the aircraft with its legs down, and ШАССИ stacked down the
// column. A 3 px see-through gap, x 202 to 204, then the gate plate with its
// near-black slot, x 219 to 231 from y 56 to 201, widened to x 239 between
// y 107 and 145 for the pivot block.
ART_IMAGE(landing_gear_face, 251, 251, 8192) {
  cairo_t *cr = canvas.cr();
  const Edges t = inset(top_band), b = inset(bottom_band), c = inset(column);
  plate_outline(cr, {{t.left, t.top},
                     {c.right, c.top},
                     {c.right, b.bottom},
                     {b.left, b.bottom},
                     {b.left, b.top},
                     {c.left, b.top},
                     {c.left, t.bottom},
                     {t.left, t.bottom}});
  fill_plate_path(canvas);

  const Edges g = inset(gate_plate);
  plate_outline(cr, {{g.left, g.top}, {g.right, g.top}, {g.right, g.bottom}, {g.left, g.bottom}});
  fill_plate_path(canvas);

  // The slot, sunk into the plate: near-black, its upper and left walls in
  // shadow, a faint lit lip along the lower and right edges.
  cairo_save(cr);
  cairo_new_path(cr);
  box_path(cr, slot);
  box_path(cr, slot_widening);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  set_colour(cr, slot_black);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_set_line_width(cr, 1);
  set_colour(cr, {92, 92, 94});
  cairo_new_path(cr);
  cairo_move_to(cr, slot.x1 + 1, slot.y0);
  cairo_line_to(cr, slot.x1 + 1, slot_widening.y0 - 1);
  cairo_line_to(cr, slot_widening.x1 + 1, slot_widening.y0 - 1);
  cairo_move_to(cr, slot_widening.x1 + 1, slot_widening.y1 + 1);
  cairo_line_to(cr, slot.x1 + 1, slot_widening.y1 + 1);
  cairo_line_to(cr, slot.x1 + 1, slot.y1 + 1);
  cairo_line_to(cr, slot.x0, slot.y1 + 1);
  cairo_stroke(cr);
  cairo_restore(cr);

  // Two screws hold the gate plate, in the strips above and below the
  // knob's travel, where the ball never covers them.
  draw_screws(canvas, {{225, 38}, {225, 215}}, 9);

  // The two positions, each an aircraft over its word.
  const double words_x = (top_band.x0 + column.x0 - 1) / 2.0;  // middle of the free band
  draw_aircraft(canvas, {words_x, 52}, false);
  draw_text_in_box(canvas, "УБРАНО", {words_x - 45, 72, words_x + 45, 82});
  draw_aircraft(canvas, {words_x, 181}, true);
  draw_text_in_box(canvas, "ВЫПУЩЕНО", {words_x - 45, 208, words_x + 45, 221});  // Щ reaches below the line

  // ШАССИ, one letter under another down the column.
  const char *letters[] = {"Ш", "А", "С", "С", "И"};
  for (int i = 0; i < 5; ++i)
    draw_text(canvas, letters[i], {column.centre().x, 64.0 + 32.0 * i}, 19);
}

// Lever up: the knob at the top of the slot, x 207 to 246, y 45 to 84, level
// with the retracted band.
ART_IMAGE(landing_gear_lever_up, 251, 251, 8195) { draw_lever(canvas, {207, 45, 246, 84}); }

// Lever down: the knob at the bottom of the slot, x 207 to 246, y 167 to 205,
// level with the extended band.
ART_IMAGE(landing_gear_lever_down, 251, 251, 8196) { draw_lever(canvas, {207, 167, 246, 205}); }
