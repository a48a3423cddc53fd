// Fuel Quantity: a per-cent scale on an arc about the needle's pivot
// (126, 162), below the dial's centre, and a cover with the bezel and an
// orange hub cap. The needle is the shared wide needle.
#include "registry.h"

using namespace art;

namespace {

constexpr Point dial_centre{126, 126};
constexpr Point pivot{126, 162};

// 0, 25, 50, 75 and 100 per cent, about 34.35 degrees apart.
constexpr double mark_angles[5] = {291.3, 325.35, 359.7, 34.65, 68.7};

constexpr double arc_radius = 79;
constexpr double arc_width = 3;
constexpr double mark_outer = 110.5;

}  // namespace

// Four screws; dial r 108 about (126, 126), no bezel; an arc r 79 about the
// pivot from 291.3 to 68.7 degrees with five marks 6 px wide out to r 110.5;
// numerals 0 50 100, 19 px tall, outside the marks; ТОПЛИВО.% below the arc.
ART_IMAGE(fuel_quantity_face, 251, 251, 5120) {
  draw_grained_dial(canvas, dial_centre, 108);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);

  draw_arc(canvas, pivot, arc_radius, mark_angles[0], mark_angles[4], arc_width);
  // The marks start on the arc's inner edge, so each meets it squarely.
  for (double angle : mark_angles)
    draw_mark(canvas, pivot, angle, arc_radius - arc_width / 2, mark_outer, 6);

  draw_text_in_box(canvas, "0", {37, 95, 50, 114}, {.weight = 0.5});
  draw_text_in_box(canvas, "50", {111, 28, 139, 46}, {.weight = 0.5});
  draw_text_in_box(canvas, "100", {190, 94, 227, 113}, {.weight = 0.5});

  // "Fuel, per cent".
  draw_text_in_box(canvas, "ТОПЛИВО.%", {61, 130, 196, 149}, {.spread = true, .weight = 0.4});
}

// Bezel from r 107 to 121, no screws; the orange hub cap, 54 px across on
// the pivot, over the needle's hub and stem.
ART_IMAGE(fuel_quantity_cover, 251, 251, 5126) {
  draw_bezel(canvas, dial_centre, 107, 121);
  draw_cap(canvas, pivot, 54, cap_orange);
}
