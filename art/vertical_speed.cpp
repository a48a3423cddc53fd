// The Vertical Speed Indicator's face. The needle is the shared long needle.
#include "registry.h"

using namespace art;

namespace {

constexpr Point pivot{126, 126};

// The set's numerals and lettering carry a little extra stroke.
constexpr TextStyle numeral_style{.weight = 0.5};
constexpr TextStyle word_style{.spread = true, .weight = 0.3};

struct Mark {
  double angle;
  bool long_mark;
};

// The marks of both halves, by reading: every 1 up to 10, then every 2 up to
// the shared 30 at three o'clock, closing up towards it. Long at 0, 5, 10, 20
// and 30.
constexpr Mark marks[] = {
    // 0, at nine o'clock
    {270.0, true},
    // climb 1 to 10
    {278.5, false}, {285.95, false}, {293.1, false}, {300.65, false}, {307.4, true},
    {314.15, false}, {321.25, false}, {328.7, false}, {334.45, false}, {341.3, true},
    // climb 12 to 30
    {354.9, false}, {8.5, false}, {20.05, false}, {31.95, false}, {45.45, true},
    {54.8, false}, {63.8, false}, {71.9, false}, {80.4, false}, {90.0, true},
    // descent 1 to 10
    {262.1, false}, {254.65, false}, {247.55, false}, {240.0, false}, {232.35, true},
    {226.15, false}, {218.9, false}, {211.95, false}, {206.05, false}, {198.7, true},
    // descent 12 to 28
    {185.1, false}, {171.5, false}, {159.95, false}, {148.0, false}, {134.55, true},
    {124.65, false}, {115.7, false}, {107.7, false}, {99.0, false},
};
static_assert(sizeof marks / sizeof marks[0] == 40);

}  // namespace

// Bezel to r 121, four screws, dial r 107; 40 marks out to r 105.5; numerals
// and two strokes in their boxes; ПОДЪЕМ above the centre, СПУСК below.
ART_IMAGE(vertical_speed_face, 251, 251, 6400) {
  draw_bezel(canvas, pivot, 107, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
  draw_grained_dial(canvas, pivot, 107);

  for (const Mark &m : marks) {
    if (m.long_mark)
      draw_mark(canvas, pivot, m.angle, 88, 105.5, 5.5);
    else
      draw_mark(canvas, pivot, m.angle, 95, 105.5, 3);
  }

  struct Numeral {
    const char *text;
    Box box;
  };
  for (const Numeral &n : {Numeral{"0", {44, 114, 60, 138}}, Numeral{"5", {60, 68, 75, 92}},
                           Numeral{"10", {90, 47, 115, 71}}, Numeral{"20", {154, 67, 187, 91}},
                           Numeral{"30", {175, 115, 208, 139}}, Numeral{"5", {60, 157, 75, 182}},
                           Numeral{"10", {89, 178, 114, 202}},
                           Numeral{"20", {155, 162, 188, 186}}})
    draw_text_in_box(canvas, n.text, n.box, numeral_style);

  // Two slanted strokes from the 0 towards the two 5s, inside their boxes.
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_set_line_width(cr, 2.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_colour(cr, warm_white);
  cairo_new_path(cr);
  cairo_move_to(cr, 54.2, 110.2);
  cairo_line_to(cr, 60.8, 93.8);
  cairo_move_to(cr, 53.2, 141.8);
  cairo_line_to(cr, 60.8, 155.2);
  cairo_stroke(cr);
  cairo_restore(cr);

  draw_text_in_box(canvas, "ПОДЪЕМ", {69, 95, 131, 110}, word_style);
  draw_text_in_box(canvas, "СПУСК", {67, 140, 118, 153}, word_style);
}
