// The Altimeter's face and its turning disc. The two hands are the shared
// long and short needles.
#include <cmath>
#include <string>

#include "registry.h"

using namespace art;

namespace {

constexpr Point pivot{126, 126};

// The set's numerals and lettering carry a little extra stroke.
constexpr TextStyle numeral_style{.weight = 0.5};
constexpr TextStyle word_style{.spread = true, .weight = 0.3};

}  // namespace

// Bezel to r 121, four screws, dial r 105; 100 marks every 3.6 degrees, every
// fifth long and every tenth wide under a numeral 0 to 9; a pure red pixel
// on the pivot, which the disc hides.
ART_IMAGE(altimeter_face, 251, 251, 4352) {
  draw_bezel(canvas, pivot, 105, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
  draw_grained_dial(canvas, pivot, 105);

  for (int i = 0; i < 100; ++i) {
    const double angle = i * 3.6;
    if (i % 10 == 0)
      draw_mark(canvas, pivot, angle, 89, 105, 5);
    else if (i % 5 == 0)
      draw_mark(canvas, pivot, angle, 89, 105, 3);
    else
      draw_mark(canvas, pivot, angle, 96, 105, 2.5);
  }
  for (int digit = 0; digit < 10; ++digit)
    draw_numeral(canvas, std::to_string(digit), pivot, digit * 36.0, 74, 20, numeral_style);

  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr, pivot.x - 0.5, pivot.y - 0.5, 1, 1);
  set_colour(cr, {255, 0, 0});
  cairo_fill(cr);
  cairo_restore(cr);
}

// The ten-thousands disc: a grained dark grey disc 117 px across on its
// pivot (63, 63), an arrow straight up with its tip at (62, 9), ВЫСОТА below
// it, and two dark dots level with the pivot. The host turns it like a
// needle, so its zero direction is +x and the arrow stands 90 degrees
// anticlockwise of that.
ART_IMAGE(altimeter_disc, 125, 125, 4361) {
  constexpr Point centre{63, 63};
  cairo_t *cr = canvas.cr();

  // A thin darker rim, then the grained disc inside it.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, 58.5, 0, 2 * M_PI);
  set_colour(cr, {30, 30, 32});
  cairo_fill(cr);
  cairo_restore(cr);
  draw_grained_dial(canvas, centre, 57.5, {58, 58, 60});

  // The arrow: a head with a one-pixel flat tip on (62, 9), and a shaft.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 61.5, 8.5);
  cairo_line_to(cr, 62.5, 8.5);
  cairo_line_to(cr, 68.0, 23.0);
  cairo_line_to(cr, 63.6, 21.0);
  cairo_line_to(cr, 63.6, 35.5);
  cairo_line_to(cr, 60.4, 35.5);
  cairo_line_to(cr, 60.4, 21.0);
  cairo_line_to(cr, 56.0, 23.0);
  cairo_close_path(cr);
  set_colour(cr, warm_white);
  cairo_fill(cr);
  cairo_restore(cr);

  draw_text_in_box(canvas, "ВЫСОТА", {25, 40, 101, 55}, word_style);

  for (double dx : {-25.0, 25.0}) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x + dx, centre.y, 2.6, 0, 2 * M_PI);
    set_colour(cr, {20, 20, 21});
    cairo_fill(cr);
    cairo_restore(cr);
  }
}
