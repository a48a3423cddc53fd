// Tachometer face: a clock-like dial read in hundreds of revolutions.
#include "registry.h"

using namespace art;

// Bezel to r 121, four screws, dial r 105 about the pivot (126, 126); 50
// marks every 7.2 degrees from r 96 to 105, every fifth long from r 88;
// numerals 0 2 4 6 8 at r 67, 33 px tall; ОБОРОТЫ above the centre and
// X 100 below it.
ART_IMAGE(tachometer_face, 251, 251, 5888) {
  const Point pivot{126, 126};
  draw_grained_dial(canvas, pivot, 107);
  draw_bezel(canvas, pivot, 106, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);

  for (int i = 0; i < 50; ++i) {
    const bool long_mark = i % 5 == 0;
    draw_mark(canvas, pivot, i * 7.2, long_mark ? 88 : 96, 105, long_mark ? 5 : 3);
  }
  const char *numerals[] = {"0", "2", "4", "6", "8"};
  for (int i = 0; i < 5; ++i)
    draw_numeral(canvas, numerals[i], pivot, i * 72.0, 67, 33, {.weight = 0.6});

  draw_text_in_box(canvas, "ОБОРОТЫ", {81, 93, 171, 107}, {.spread = true, .weight = 0.3});
  draw_text_in_box(canvas, "X 100", {103, 148, 153, 162}, {.weight = 0.3});
}
