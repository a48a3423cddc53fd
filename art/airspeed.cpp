// The Airspeed indicator's face. The needle is the shared long needle.
#include <cmath>

#include "registry.h"

using namespace art;

namespace {

constexpr Point pivot{126, 126};

// The set's numerals and lettering carry a little extra stroke.
constexpr TextStyle numeral_style{.weight = 0.5};
constexpr TextStyle word_style{.weight = 0.3};

// The direction of a face point from the pivot, as the host measures a
// calibration entry's: degrees clockwise from straight up.
double direction_to(Point p) {
  const double a = std::atan2(p.x - pivot.x, pivot.y - p.y) * 180.0 / M_PI;
  return a < 0 ? a + 360.0 : a;
}

// The scale's marks stand where the needle points: evenly spaced between the
// calibration table's points for 80, 300 and 800, one mark every 10, so the
// lower part is twice as open as the upper.
double mark_angle(int reading) {
  const double at_80 = direction_to({158, 33});
  const double at_300 = direction_to({151, 213});
  const double at_800 = direction_to({77, 50});
  if (reading <= 300) return at_80 + (reading - 80) * (at_300 - at_80) / 220.0;
  return at_300 + (reading - 300) * (at_800 - at_300) / 500.0;
}

bool is_long_mark(int reading) {
  return reading == 100 || reading == 150 || reading == 200 || reading == 250 ||
         (reading >= 300 && reading % 50 == 0);
}

}  // namespace

// Bezel to r 121, four screws, dial r 107; 73 marks for 80 to 800 out to
// r 105.5, 15 of them long; numerals 10 to 80; СКОРОСТЬ and x10.
ART_IMAGE(airspeed_face, 251, 251, 4608) {
  draw_bezel(canvas, pivot, 107, 121);
  draw_screws(canvas, {{25, 34}, {226, 34}, {25, 221}, {226, 221}}, 25);
  draw_grained_dial(canvas, pivot, 107);

  for (int reading = 80; reading <= 800; reading += 10) {
    if (is_long_mark(reading))
      draw_mark(canvas, pivot, mark_angle(reading), 90.5, 105.5, 5.5);
    else
      draw_mark(canvas, pivot, mark_angle(reading), 98, 105.5, 3);
  }

  struct Numeral {
    const char *text;
    Point centre;
  };
  for (const Numeral &n : {Numeral{"10", {166, 62}}, Numeral{"15", {193, 94}},
                           Numeral{"20", {196, 140}}, Numeral{"25", {180, 176}},
                           Numeral{"30", {150, 200}}, Numeral{"40", {104, 200}},
                           Numeral{"50", {76, 178}}, Numeral{"60", {57, 136}},
                           Numeral{"70", {63, 92}}, Numeral{"80", {88, 62}}})
    draw_text(canvas, n.text, n.centre, 20, numeral_style);

  draw_text_in_box(canvas, "СКОРОСТЬ", {82, 91, 179, 106}, word_style);
  draw_text_in_box(canvas, "x10", {111, 160, 137, 174}, word_style);
}
