// The Fuel-Selector's face and the four frames of its pointer. The frames
// are whole-face overlays: one pointer, hub on the face centre, turned to
// each position so that its tip lies in the click box of that position.
#include <cmath>

#include "palette_groups.h"
#include "registry.h"

using namespace art;

namespace {

constexpr Point centre{126, 126};
constexpr double dial_radius = 105;

constexpr Colour bar_brown{118, 104, 86};  // the grey-brown sector bars
constexpr Colour lettering_white{240, 238, 230};

// The pointer's reds: the painted body, its lit ridge and its shaded side.
constexpr Colour pointer_red{178, 34, 28};
constexpr Colour pointer_sheen{232, 104, 88};
constexpr Colour pointer_shade{112, 18, 16};
constexpr Colour pointer_edge{84, 12, 10};

// The pointer's own measures: hub 51 px across, tip 63 px from the centre,
// tail bar 23 px wide and 99 px long behind it.
constexpr double hub_diameter = 51;
constexpr double tip_length = 63;
constexpr double tail_length = 99;
constexpr double tail_width = 23;

// Directions of the tip, degrees clockwise from straight up: down for off,
// up for both, and about 33 degrees above the horizontal for left and right,
// aimed at (73, 90) and (177, 93).
double aim_at(Point p) { return std::atan2(p.x - centre.x, centre.y - p.y) * 180.0 / M_PI; }

// A bar 7 px wide from the centre to the dial's rim at `angle`.
void draw_sector_bar(Canvas &canvas, double angle) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, angle * M_PI / 180.0);
  cairo_new_path(cr);
  cairo_rectangle(cr, -3.5, -dial_radius, 7, dial_radius);
  cairo_pattern_t *p = cairo_pattern_create_linear(-3.5, 0, 3.5, 0);
  cairo_pattern_add_color_stop_rgb(p, 0.0, bar_brown.r * 1.25 / 255, bar_brown.g * 1.25 / 255,
                                   bar_brown.b * 1.25 / 255);
  cairo_pattern_add_color_stop_rgb(p, 1.0, bar_brown.r * 0.7 / 255, bar_brown.g * 0.7 / 255,
                                   bar_brown.b * 0.7 / 255);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

// The horizontal bar, y 123 to 129, across the whole dial: pixel-crisp on
// its long edges, lit along the top.
void draw_cross_bar(Canvas &canvas) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, dial_radius, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, centre.x - dial_radius - 1, 122.5, 2 * dial_radius + 2, 7);
  cairo_pattern_t *p = cairo_pattern_create_linear(0, 122.5, 0, 129.5);
  cairo_pattern_add_color_stop_rgb(p, 0.0, bar_brown.r * 1.25 / 255, bar_brown.g * 1.25 / 255,
                                   bar_brown.b * 1.25 / 255);
  cairo_pattern_add_color_stop_rgb(p, 1.0, bar_brown.r * 0.7 / 255, bar_brown.g * 0.7 / 255,
                                   bar_brown.b * 0.7 / 255);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

// A word in serif capitals along the middle of a sector: centred 83.5 px out
// at `angle`, its baseline running along that radius, reading left to right.
// It begins past r 64, beyond the pointer's tip, so the tip points at the
// word without covering it.
void draw_sector_word(Canvas &canvas, const char *word, double angle, double turn) {
  const Point at = polar(centre, angle, 83.5);
  const TextStyle style = {.font = Font::serif_bold, .colour = lettering_white, .turn = turn};
  draw_text_in_box(canvas, word, {at.x - 21, at.y - 6, at.x + 21, at.y + 6}, style);
}

// The pointer turned so its tip points at `angle`. Drawn pointing up about
// the origin, then turned: the sheen turns with it, so the four frames
// differ only in direction.
void draw_pointer(Canvas &canvas, double angle) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, angle * M_PI / 180.0);

  // Tail bar and tapering tip as one outline, so no seam shows at the hub.
  const double w = tail_width / 2;
  cairo_new_path(cr);
  cairo_move_to(cr, -w, tail_length - 3);
  cairo_arc_negative(cr, -w + 3, tail_length - 3, 3, M_PI, M_PI / 2);
  cairo_arc_negative(cr, w - 3, tail_length - 3, 3, M_PI / 2, 0);
  cairo_line_to(cr, w, -16);
  cairo_line_to(cr, 2.2, -tip_length + 2.2);
  cairo_arc_negative(cr, 0, -tip_length + 2.2, 2.2, 0, M_PI);
  cairo_line_to(cr, -w, -16);
  cairo_close_path(cr);

  // Across the bar: a shaded right side, a lit ridge left of the middle.
  cairo_pattern_t *body = cairo_pattern_create_linear(-w, 0, w, 0);
  auto stop = [](cairo_pattern_t *p, double at, Colour c) {
    cairo_pattern_add_color_stop_rgb(p, at, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  };
  stop(body, 0.0, pointer_red);
  stop(body, 0.3, pointer_sheen);
  stop(body, 0.5, pointer_red);
  stop(body, 1.0, pointer_shade);
  cairo_set_source(cr, body);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(body);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set_colour(cr, pointer_edge);
  cairo_stroke(cr);

  // The hub: a domed boss, lit on the same side as the ridge, and a turned
  // ring round its middle.
  const double r = hub_diameter / 2;
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, r - 0.5, 0, 2 * M_PI);
  cairo_pattern_t *dome = cairo_pattern_create_radial(-r * 0.35, -r * 0.35, r * 0.05, 0, 0, r);
  stop(dome, 0.0, pointer_sheen);
  stop(dome, 0.55, pointer_red);
  stop(dome, 1.0, pointer_shade);
  cairo_set_source(cr, dome);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(dome);
  set_colour(cr, pointer_edge);
  cairo_stroke(cr);

  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 9, 0, 2 * M_PI);
  cairo_set_line_width(cr, 1.6);
  set_colour(cr, pointer_shade);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 10.2, M_PI, 1.5 * M_PI);
  cairo_set_line_width(cr, 0.9);
  set_colour(cr, pointer_sheen);
  cairo_stroke(cr);

  cairo_restore(cr);
}

}  // namespace

// Bezel to r 121, four corner screws, grained dial r 105. Three grey-brown
// bars 7 px wide: one across the centre (y 123 to 129) and two from the
// centre to the rim 30 degrees either side of straight up, cutting the upper
// half into sectors of 60 degrees. ЛЕВЫЙ and ПРАВЫЙ in the outer two along
// their middles (300 and 60 degrees); the middle sector and the lower half
// bare; one red pixel on the centre.
ART_IMAGE(fuel_selector_face, 251, 251, 8448) {
  draw_bezel(canvas, centre, dial_radius, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
  draw_grained_dial(canvas, centre, dial_radius);

  draw_sector_bar(canvas, -30);
  draw_sector_bar(canvas, 30);
  draw_cross_bar(canvas);

  draw_sector_word(canvas, "ЛЕВЫЙ", 300, 30);
  draw_sector_word(canvas, "ПРАВЫЙ", 60, -30);

  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr, centre.x - 0.5, centre.y - 0.5, 1, 1);
  set_colour(cr, {255, 0, 0});
  cairo_fill(cr);
  cairo_restore(cr);
}

// Frame 0, off: the tip straight down into the lower box.
ART_IMAGE(fuel_selector_pointer_off, 251, 251, 8451) { draw_pointer(canvas, 180); }

// Frame 1, left tank: the tip up and to the left, ending near (73, 90).
ART_IMAGE(fuel_selector_pointer_left, 251, 251, 8452) { draw_pointer(canvas, aim_at({73, 90})); }

// Frame 2, right tank: the tip up and to the right, ending near (177, 93).
ART_IMAGE(fuel_selector_pointer_right, 251, 251, 8453) { draw_pointer(canvas, aim_at({177, 93})); }

// Frame 3, both tanks: the tip straight up into the middle sector.
ART_IMAGE(fuel_selector_pointer_both, 251, 251, 8454) { draw_pointer(canvas, 0); }

// The two vertical frames are one pointer turned half a turn: they carry one
// colour table between them.
ART_SHARED_PALETTE(fuel_selector_vertical, "fuel_selector_pointer_off", "fuel_selector_pointer_both");
