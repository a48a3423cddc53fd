// Manifold Pressure face: hundreds of millimetres of mercury on a scale that
// runs almost all the way round, clockwise from the lower left. The needle is
// the shared long needle.
#include "registry.h"

using namespace art;

namespace {

constexpr Point pivot{126, 126};

// The first mark, 300, at the lower left; each step 20 on, 5.155 degrees
// clockwise, so the 66th mark, 1600, falls at 221.8 degrees and leaves a gap
// of about 25 degrees without marks before the first.
constexpr double first_mark = 246.7;
constexpr double mark_step = 5.155;
constexpr int mark_count = 66;

double mark_angle(int i) {
  const double a = first_mark + i * mark_step;
  return a >= 360 ? a - 360 : a;
}

}  // namespace

// Bezel to r 121, four screws, dial r 105; 66 marks from r 93 to 105, every
// fifth (300, 400, ... 1600) long from r 89; numerals 4 to 16 beside every
// second long mark from the 400 on, 33 px tall; the unit legend above the
// centre and ДАВЛЕНИЕ below it.
ART_IMAGE(manifold_pressure_face, 251, 251, 4864) {
  draw_grained_dial(canvas, pivot, 107);
  draw_bezel(canvas, pivot, 106, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);

  for (int i = 0; i < mark_count; ++i) {
    const bool long_mark = i % 5 == 0;
    draw_mark(canvas, pivot, mark_angle(i), long_mark ? 89 : 93, 105, long_mark ? 5 : 3);
  }

  // The 300 mark has no numeral; 400, 600, ... 1600 are every tenth mark
  // from the fifth. Two-digit numerals are twice as wide and sit a little
  // further in, so their ink keeps clear of the long marks' inner ends (r 89).
  const char *numerals[] = {"4", "6", "8", "10", "12", "14", "16"};
  for (int n = 0; n < 7; ++n) {
    const bool two_digits = numerals[n][1] != '\0';
    draw_numeral(canvas, numerals[n], pivot, mark_angle(5 + 10 * n), two_digits ? 63 : 67, 33,
                 {.weight = 0.6});
  }

  // мм рт. (millimetres of mercury) times 100, and "pressure".
  draw_text_in_box(canvas, "ммРТx100", {89, 90, 162, 100}, {.weight = 0.3});
  draw_text_in_box(canvas, "ДАВЛЕНИЕ", {88, 138, 164, 149}, {.weight = 0.3});
}
