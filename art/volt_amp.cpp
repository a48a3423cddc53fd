// Volt/Amp: the bare dial with its white and yellow scales, the cover with
// the hub cap and the lower plate, and the two knob images. The needle is
// the shared wide needle.
#include <cmath>

#include "registry.h"

using namespace art;

namespace {

constexpr Point pivot{126, 126};

// The colours this instrument's scales are printed in.
constexpr Colour scale_white{231, 231, 222};
constexpr Colour volt_yellow{247, 206, 66};

// The plate's top edge and the radius it runs out to, under the bezel.
constexpr double plate_top = 198.5;  // the upper edge of pixel row 199
constexpr double plate_radius = 108;
constexpr double plate_corner = 6;

constexpr Point recess_centre{92, 215};
constexpr double recess_diameter = 25;

// The lower plate: the part of the dial below its top edge, the two corners
// where the edge meets the rim rounded off by arcs that touch both.
void draw_lower_plate(Canvas &canvas) {
  cairo_t *cr = canvas.cr();
  const double drop = plate_top + plate_corner - pivot.y;
  const double reach = std::sqrt((plate_radius - plate_corner) * (plate_radius - plate_corner) -
                                 drop * drop);
  const double turn = std::atan2(drop, reach);  // from the pivot to the right corner's centre
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, pivot.x + reach, plate_top + plate_corner, plate_corner, -M_PI / 2, turn);
  cairo_arc(cr, pivot.x, pivot.y, plate_radius, turn, M_PI - turn);
  cairo_arc(cr, pivot.x - reach, plate_top + plate_corner, plate_corner, M_PI - turn,
            3 * M_PI / 2);
  cairo_close_path(cr);
  fill_plate_path(canvas, {40, 40, 42});
  cairo_restore(cr);
}

// A round hollow sunk into the plate: in shade under its lit upper-left
// wall, its far rim catching the light at the lower right.
void draw_recess(Canvas &canvas, Point centre, double diameter) {
  cairo_t *cr = canvas.cr();
  const double r = diameter / 2;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, r, 0, 2 * M_PI);
  cairo_pattern_t *hollow = cairo_pattern_create_radial(centre.x + r * 0.3, centre.y + r * 0.3,
                                                        r * 0.2, centre.x, centre.y, r);
  cairo_pattern_add_color_stop_rgb(hollow, 0.0, 30 / 255.0, 30 / 255.0, 32 / 255.0);
  cairo_pattern_add_color_stop_rgb(hollow, 1.0, 14 / 255.0, 14 / 255.0, 15 / 255.0);
  cairo_set_source(cr, hollow);
  cairo_fill(cr);
  cairo_pattern_destroy(hollow);

  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, r - 0.8, 0, 2 * M_PI);
  cairo_pattern_t *rim = cairo_pattern_create_linear(centre.x - r, centre.y - r, centre.x + r,
                                                     centre.y + r);
  cairo_pattern_add_color_stop_rgb(rim, 0.0, 10 / 255.0, 10 / 255.0, 11 / 255.0);
  cairo_pattern_add_color_stop_rgb(rim, 1.0, 118 / 255.0, 118 / 255.0, 116 / 255.0);
  cairo_set_source(cr, rim);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  cairo_pattern_destroy(rim);
  cairo_restore(cr);
}

// The selector knob filling its 22 x 22 frame: a grey rim, a dark domed
// body, and a yellow bar from the centre out towards `bar_angle`.
void draw_knob(Canvas &canvas, double bar_angle) {
  cairo_t *cr = canvas.cr();
  const Point centre{10.5, 10.5};  // the middle of the 22-pixel square
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, 11, 0, 2 * M_PI);
  cairo_pattern_t *rim = cairo_pattern_create_linear(0, 0, 22, 22);
  cairo_pattern_add_color_stop_rgb(rim, 0.0, 150 / 255.0, 150 / 255.0, 148 / 255.0);
  cairo_pattern_add_color_stop_rgb(rim, 1.0, 70 / 255.0, 70 / 255.0, 72 / 255.0);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  cairo_restore(cr);

  draw_cap(canvas, centre, 17.5, {26, 26, 28});

  const Point tip = polar(centre, bar_angle, 8.2);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, centre.x, centre.y);
  cairo_line_to(cr, tip.x, tip.y);
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  set_colour(cr, volt_yellow);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

// A near-black grained disc r 108 on the pivot (126, 126); 17 marks every 15
// degrees from 240 over the top to 120, out to r 105.5, the ones every 30
// degrees long (from r 88.5, 5 px wide), the others short (from r 95, 3 px);
// white 1 0 1 2 3 and yellow 0 10 20 30 in the boxes they fill; a line of
// fine print across the lower part of the dial.
ART_IMAGE(volt_amp_face, 251, 251, 6144) {
  draw_grained_dial(canvas, pivot, 108);

  for (int i = 0; i <= 16; ++i) {
    const double angle = std::fmod(240.0 + 15.0 * i, 360.0);
    const bool long_mark = i % 2 == 0;
    draw_mark(canvas, pivot, angle, long_mark ? 88.5 : 95, 105.5, long_mark ? 5 : 3);
  }

  const TextStyle white{.colour = scale_white, .weight = 0.6};
  draw_text_in_box(canvas, "1", {52, 147, 59, 172}, white);   // 240 degrees
  draw_text_in_box(canvas, "0", {50, 80, 67, 105}, white);    // 300
  draw_text_in_box(canvas, "1", {121, 44, 128, 69}, white);   // 0
  draw_text_in_box(canvas, "2", {183, 81, 199, 106}, white);  // 60
  draw_text_in_box(canvas, "3", {179, 154, 195, 179}, white); // 120

  const TextStyle yellow{.colour = volt_yellow, .weight = 0.4};
  draw_text_in_box(canvas, "0", {76, 94, 87, 110}, yellow);     // 300 degrees
  draw_text_in_box(canvas, "10", {118, 74, 136, 90}, yellow);   // 0
  draw_text_in_box(canvas, "20", {159, 97, 181, 113}, yellow);  // 60
  draw_text_in_box(canvas, "30", {151, 153, 173, 169}, yellow); // 120

  draw_text_in_box(canvas, "ВОЛЬТАМПЕРМЕТР ВА-3", {99, 185, 154, 192}, {.colour = scale_white});
}

// Black but for the bezel r 107 to 121 and four screws; the hub cap 62 px
// across on the pivot; the plate filling the dial below y 199 with the
// yellow V, fine yellow print under it, and the knob's recess at its left.
ART_IMAGE(volt_amp_cover, 251, 251, 6153) {
  draw_lower_plate(canvas);
  draw_recess(canvas, recess_centre, recess_diameter);
  draw_text_in_box(canvas, "V", {124, 204, 134, 217}, {.colour = volt_yellow, .weight = 0.4});
  draw_text_in_box(canvas, "ВОЛЬТЫ", {126, 224, 148, 229}, {.colour = volt_yellow});

  draw_bezel(canvas, pivot, 107, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
  draw_cap(canvas, pivot, 62);
}

// The knob as the icon shows it: the bar towards the upper right, at the V.
ART_IMAGE(volt_amp_knob, 22, 22, 6156) { draw_knob(canvas, 50); }

// The same knob turned the other way, the bar towards the lower right.
ART_IMAGE(volt_amp_knob_turned, 22, 22, 6157) { draw_knob(canvas, 130); }
