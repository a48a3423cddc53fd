// The G-Force meter's face. The needle is the shared wide needle.
#include "registry.h"

using namespace art;

namespace {

constexpr Point pivot{126, 126};

// The set's numerals and lettering carry a little extra stroke.
constexpr TextStyle numeral_style{.weight = 0.5};
constexpr TextStyle word_style{.spread = true, .weight = 0.3};

// One g is 22.5 degrees of the dial, clockwise from the 0 at the top.
constexpr double degrees_per_half_g = 11.25;

}  // namespace

// Bezel to r 121, four screws, dial r 107; 31 marks from -6 to +9 every half
// g out to r 107, the whole g long; a red arc between the ends of the scale;
// numerals and signs in their boxes; ПЕРЕГР below the 0.
ART_IMAGE(g_force_face, 251, 251, 5376) {
  draw_bezel(canvas, pivot, 107, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
  draw_grained_dial(canvas, pivot, 107);

  for (int half_g = -12; half_g <= 18; ++half_g) {
    const double angle = half_g * degrees_per_half_g + (half_g < 0 ? 360.0 : 0.0);
    if (half_g % 2 == 0)
      draw_mark(canvas, pivot, angle, 86, 107, 5);
    else
      draw_mark(canvas, pivot, angle, 94, 107, 3);
  }

  // No value puts the needle here: the gap between +9 and -6.
  draw_arc(canvas, pivot, 101, 204.8, 223.4, 6, {189, 33, 33});

  struct Numeral {
    const char *text;
    Box box;
  };
  for (const Numeral &n : {Numeral{"0", {117, 47, 134, 72}}, Numeral{"2", {164, 63, 181, 88}},
                           Numeral{"4", {184, 116, 201, 139}}, Numeral{"6", {165, 159, 182, 184}},
                           Numeral{"8", {117, 179, 134, 204}}, Numeral{"2", {68, 64, 85, 88}},
                           Numeral{"4", {47, 116, 64, 139}}, Numeral{"6", {66, 160, 83, 185}}})
    draw_text_in_box(canvas, n.text, n.box, numeral_style);

  // The signs either side of the 0, as plain bars: a font's minus and plus
  // would not fill their boxes with the stroke of the numerals.
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  set_colour(cr, warm_white);
  cairo_rectangle(cr, 92.5, 55.5, 16, 4);             // minus, x 93..108, y 56..59
  cairo_rectangle(cr, 140.5, 54.5, 18, 4);            // plus, across: x 141..158
  cairo_rectangle(cr, 147.5, 47.5, 4, 18);            // plus, down: y 48..65
  cairo_fill(cr);
  cairo_restore(cr);

  draw_text_in_box(canvas, "ПЕРЕГР", {86, 89, 167, 107}, word_style);
}
