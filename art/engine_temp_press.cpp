// Engine Temp/Press: a bare face with three small dials, and the cover that
// brings the bezel, the screws and a cap over each needle's hub. The three
// needles are the shared small needle.
#include <cmath>
#include <string>

#include "registry.h"

using namespace art;

namespace {

constexpr Point face_centre{126, 126};
constexpr Point upper_pivot{126, 100};
constexpr Point lower_left_pivot{57, 181};
constexpr Point lower_right_pivot{194, 181};

constexpr Colour face_grey{34, 34, 36};
constexpr double stroke = 3;  // arcs and marks alike

// An arc scale whose two ends bend inwards into the end marks: one stroke
// from the inner end of the first mark out to the arc, along it clockwise
// and back in at the last mark, with mitred corners like a bent strip.
void draw_bent_arc(Canvas &canvas, Point centre, double radius, double inner_radius,
                   double from_angle, double to_angle) {
  cairo_t *cr = canvas.cr();
  auto rad = [](double a) { return (a - 90) * M_PI / 180; };
  const Point start = polar(centre, from_angle, inner_radius);
  const Point end = polar(centre, to_angle, inner_radius);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, start.x, start.y);
  cairo_arc(cr, centre.x, centre.y, radius, rad(from_angle), rad(to_angle));
  cairo_line_to(cr, end.x, end.y);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_colour(cr, warm_white);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// One dial: its bent arc, the marks between the ends and a numeral inside
// each mark. Each numeral's radius keeps its ink clear of the mark's inner
// end: a wide numeral on a mark that runs across the line of the figures
// has to stand further in.
struct Mark {
  double angle;
  const char *numeral;
  double numeral_radius;
};

struct Dial {
  Point pivot;
  double radius;        // the arc
  double end_radius;    // where the bent ends stop
  double mark_radius;   // where the marks between them begin
  double numeral_height;
  Mark first, inner_a, inner_b, last;  // clockwise
};

void draw_dial(Canvas &canvas, const Dial &dial) {
  draw_bent_arc(canvas, dial.pivot, dial.radius, dial.end_radius, dial.first.angle,
                dial.last.angle);
  for (const Mark &m : {dial.inner_a, dial.inner_b})
    draw_mark(canvas, dial.pivot, m.angle, dial.mark_radius, dial.radius, stroke);
  for (const Mark &m : {dial.first, dial.inner_a, dial.inner_b, dial.last})
    draw_numeral(canvas, m.numeral, dial.pivot, m.angle, m.numeral_radius, dial.numeral_height,
                 {.weight = 0.4});
}

}  // namespace

// A dark grey grained disc r 108 on (126, 126), no bezel and no screws; a
// seam across it at y 98 to 100 through the upper pivot; the upper dial
// 0 50 100 150 on r 79 about (126, 100), its ends bent in to r 70 at 304.4
// and 55.4 degrees, short marks from r 72 between; the lower-left dial
// 3 2 1 0 and its mirror 0 5 10 15 on r 62 about (57, 181) and (194, 181),
// marks from r 50.
ART_IMAGE(engine_temp_press_face, 251, 251, 4096) {
  draw_grained_dial(canvas, face_centre, 108, face_grey);

  // The seam: a dark groove over a lit lower edge, clipped to the disc.
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, face_centre.x, face_centre.y, 107.5, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 97.5, 251, 2);
  set_colour(cr, {12, 12, 13});
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 99.5, 251, 1);
  set_colour(cr, {78, 78, 80});
  cairo_fill(cr);
  cairo_restore(cr);

  draw_dial(canvas, {.pivot = upper_pivot,
                     .radius = 79,
                     .end_radius = 70,
                     .mark_radius = 72,
                     .numeral_height = 12,
                     .first = {304.4, "0", 59},
                     .inner_a = {342.5, "50", 58},
                     .inner_b = {17.8, "100", 56},
                     .last = {55.4, "150", 53}});
  draw_dial(canvas, {.pivot = lower_left_pivot,
                     .radius = 62,
                     .end_radius = 50,
                     .mark_radius = 50,
                     .numeral_height = 10,
                     .first = {11.0, "3", 40},
                     .inner_a = {51.1, "2", 40},
                     .inner_b = {91.0, "1", 42},
                     .last = {130.5, "0", 40}});
  draw_dial(canvas, {.pivot = lower_right_pivot,
                     .radius = 62,
                     .end_radius = 50,
                     .mark_radius = 50,
                     .numeral_height = 10,
                     .first = {229.9, "0", 40},
                     .inner_a = {269.0, "5", 42},
                     .inner_b = {308.0, "10", 38},
                     .last = {348.1, "15", 39}});
}

// Black but for the bezel r 107 to 121, four screws 25 px across, and three
// caps 31 px across: dark grey lettered °C on (126, 100), dark grey on
// (194, 180), yellow on (57, 181).
ART_IMAGE(engine_temp_press_cover, 251, 251, 4102) {
  draw_bezel(canvas, face_centre, 107, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);

  draw_cap(canvas, upper_pivot, 31);
  draw_text_in_box(canvas, "°C", {116, 95, 136, 105}, {.weight = 0.3});
  draw_cap(canvas, {194, 180}, 31);
  draw_cap(canvas, lower_left_pivot, 31, scale_yellow);
}
