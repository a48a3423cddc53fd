// Coolant Temperature: an arc scale in tens of degrees Celsius fanned about
// the needle's pivot (126, 162), 36 px below the dial's centre, and a cover
// whose plate hides the needle's hub. The needle is the shared wide needle.
#include <cmath>

#include "registry.h"

using namespace art;

namespace {

constexpr Point dial_centre{126, 126};
constexpr Point pivot{126, 162};

// The long marks, -50 to 150 C every 50, as the scale is lettered.
constexpr double long_mark_angles[5] = {291.55, 325.7, 359.7, 34.85, 68.45};

// Where the needle points for -50, 0, 50, 100 and 150 C: the face points of
// its calibration table. The needle goes straight from one to the next, 90
// degrees Rankine (50 C) at a time, so the four short marks of each gap are
// laid out between these directions, not between the lettered long marks
// (which stand up to a degree away): every short mark then reads true.
constexpr Point needle_points[5] = {{49, 132}, {80, 92}, {126, 78}, {174, 94}, {202, 133}};

// Below -50 C the scale is set closer: the -60 and -70 marks.
constexpr double minus_60_angle = 286.9;
constexpr double minus_70_angle = 282.95;

constexpr double mark_inner = 82.5;
constexpr double long_outer = 110.5;
constexpr double short_outer = 104.5;
constexpr double lower_outer = 107;

// Degrees clockwise from straight up, y down, from the pivot towards `p`.
double direction_from_pivot(Point p) {
  const double a = std::atan2(p.x - pivot.x, pivot.y - p.y) * 180.0 / M_PI;
  return a < 0 ? a + 360 : a;
}

}  // namespace

// Dial r 108 about (126, 126), no bezel or screws; 23 bold marks from r 82.5
// about the pivot: the long ones 6 px wide out to r 110.5, the short ones
// 4 px wide out to r 104.5, the two below -5 out to r 107; numerals -5 0 5
// 10 15, 23 px tall, in their boxes inside the long marks.
ART_IMAGE(coolant_temperature_face, 251, 251, 5632) {
  draw_grained_dial(canvas, dial_centre, 108);

  draw_mark(canvas, pivot, minus_70_angle, mark_inner, lower_outer, 4);
  draw_mark(canvas, pivot, minus_60_angle, mark_inner, lower_outer, 4);
  for (double angle : long_mark_angles) draw_mark(canvas, pivot, angle, mark_inner, long_outer, 6);
  for (int gap = 0; gap < 4; ++gap) {
    const double from = direction_from_pivot(needle_points[gap]);
    double turn = direction_from_pivot(needle_points[gap + 1]) - from;
    if (turn < 0) turn += 360;
    for (int k = 1; k < 5; ++k)
      draw_mark(canvas, pivot, std::fmod(from + turn * k / 5, 360.0), mark_inner, short_outer, 4);
  }

  struct Numeral {
    const char *text;
    Box box;
  };
  for (const Numeral &n : {Numeral{"-5", {50, 129, 73, 151}}, Numeral{"0", {80, 95, 94, 117}},
                           Numeral{"5", {119, 86, 133, 108}}, Numeral{"10", {152, 96, 175, 118}},
                           Numeral{"15", {177, 129, 199, 151}}})
    draw_text_in_box(canvas, n.text, n.box, {.weight = 0.6});
}

// Bezel from r 107 to 121 and four screws; a dark plate over the dial below
// y 161 with a hump, 68 px wide and 22 px high, over the pivot; °C x10 on the
// plate below the hump.
ART_IMAGE(coolant_temperature_cover, 251, 251, 5638) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  // The plate fills the dial's lower part, so clip it to the bezel's bore.
  cairo_new_path(cr);
  cairo_arc(cr, dial_centre.x, dial_centre.y, 107.5, 0, 2 * M_PI);
  cairo_clip(cr);

  // Top edge at y 161 (the pixel row's upper edge), rising over the pivot
  // in a half-ellipse to y 139 between x 92 and 160.
  const double top = 160.5, hump_top = 138.5, hump_left = 91.5, hump_right = 160.5;
  const double rx = (hump_right - hump_left) / 2, ry = top - hump_top;
  cairo_new_path(cr);
  cairo_move_to(cr, 0, top);
  cairo_line_to(cr, hump_left, top);
  cairo_save(cr);
  cairo_translate(cr, hump_left + rx, top);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI, 2 * M_PI);
  cairo_restore(cr);
  cairo_line_to(cr, 251, top);
  cairo_line_to(cr, 251, 251);
  cairo_line_to(cr, 0, 251);
  cairo_close_path(cr);
  fill_plate_path(canvas);
  cairo_restore(cr);

  draw_text_in_box(canvas, "°C x10", {88, 176, 164, 199}, {.weight = 0.4});

  draw_bezel(canvas, dial_centre, 107, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
}
