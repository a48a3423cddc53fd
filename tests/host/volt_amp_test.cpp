// The Volt/Amp gauge of the built module as the host draws it: the needle,
// turned by the host's needle rule, stands on a face mark at every 2.5 of
// its 0 to 30 scale and beyond it down to -10, beside the numerals the scale
// names; the hub cap hides the hub at every angle; the knob's one frame sits
// over the plate's recess whatever the variables do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gauge_look.h"

using namespace gaugelook;

namespace {

const std::string gauge_name = "Volt/Amp";
constexpr std::uint32_t volts = 752;
constexpr std::uint32_t knob_frame = 6156, knob_turned = 6157, needle_copy = 6150;
const gaugehost::FacePoint pivot{126, 126};

// Seventeen marks, 15 degrees apart from 240 over the top to 120: each is
// 2.5 on the yellow scale, from -10 at the white 1 on the lower left to 30.
// The long ones (every 30 degrees) reach in to r 88.5, the short ones to
// r 95; all reach out to r 105.5, inside the dial's r 108.
std::vector<MarkCase> mark_cases() {
  std::vector<MarkCase> cases;
  for (int k = 0; k <= 16; ++k) {
    const double value = -10 + 2.5 * k;
    const bool long_mark = k % 2 == 0;
    std::string what = long_mark ? "long mark " : "short mark ";
    what += std::to_string(k + 1);
    cases.push_back({what, volts, value,
                     long_mark ? 90.0 : 96.5, 104.0,
                     long_mark ? std::vector<double>{107} : std::vector<double>{91, 107}});
  }
  return cases;
}

TEST(VoltAmp, EveryMarkIsAReading) {
  for (const MarkCase &c : mark_cases()) expect_on_mark(gauge_name, c);
}

// Across the bottom, from 120 to 240 degrees, the dial has no mark.
TEST(VoltAmp, NoMarkAcrossTheBottom) {
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  for (double angle = 126; angle <= 234; angle += 2)
    for (double r = 90; r <= 104; r += 1) {
      const Pixel p = along(pivot, angle, r);
      EXPECT_LT(luminance(face, p.x, p.y), not_white) << "white at r " << r << ", " << angle;
    }
}

enum class Ink { white, yellow };

bool is_ink(const gaugehost::Rgb &c, Ink ink) {
  if (ink == Ink::white) return c.r > 170 && c.g > 170 && c.b > 160 && std::abs(c.r - c.b) < 30;
  return c.r > 190 && c.g > 140 && c.b < 130 && c.r > c.b + 80;
}

// Ink of one colour within `spread` degrees either side of `angle` about
// the pivot, between two radii.
int ink_in_sector(const gaugehost::IndexedImage &face, Ink ink, double angle, double spread,
                  double from, double to) {
  int count = 0;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x) {
      const double r = std::hypot(x - pivot.x, y - pivot.y);
      if (r < from || r > to || face.index(x, y) == 0) continue;
      const double a = std::atan2(x - pivot.x, pivot.y - y) * 180.0 / M_PI;
      if (std::fabs(std::remainder(a - angle, 360.0)) > spread) continue;
      count += is_ink(face.palette[face.index(x, y)], ink);
    }
  return count;
}

// Where the table puts a numbered reading, the needle stands at that
// numeral: the white one round the outside (r 62 to 86) and the yellow one
// further in (r 40 to 60). The figures stand within a third of a mark
// spacing on either side of the needle's line.
TEST(VoltAmp, NumberedReadingsStandAtTheirNumerals) {
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  const gaugehost::Element &needle = needle_of(gauge_name, volts);
  struct Numbered {
    double value;
    Ink ink;
    const char *what;
  } const readings[] = {
      {-10, Ink::white, "white 1 at the lower left"},
      {0, Ink::white, "white 0"},
      {0, Ink::yellow, "yellow 0"},
      {10, Ink::yellow, "yellow 10"},
      {10, Ink::white, "white 1 at the top"},
      {20, Ink::white, "white 2"},
      {20, Ink::yellow, "yellow 20"},
      {30, Ink::white, "white 3"},
      {30, Ink::yellow, "yellow 30"},
  };
  for (const Numbered &n : readings) {
    const double angle = angle_for(needle, n.value);
    const bool white = n.ink == Ink::white;
    EXPECT_GE(ink_in_sector(face, n.ink, angle, 15, white ? 62 : 40, white ? 86 : 60), 20)
        << n.what << ": value " << n.value << " along " << angle << " degrees";
  }
  // Half-way between numbered readings (at 5, 15, 25 and below 0) the
  // yellow band is bare: the yellow figures stand every 10, not between.
  for (double value : {-5.0, 5.0, 15.0, 25.0}) {
    const double angle = angle_for(needle, value);
    EXPECT_EQ(ink_in_sector(face, Ink::yellow, angle, 6, 40, 60), 0) << "yellow ink at " << value;
  }
  // The scales' colours are not swapped: no yellow round the outside.
  EXPECT_EQ(ink_in_sector(face, Ink::yellow, 0, 180, 62, 108), 0);
}

// Needle angles for values from -30 to 60: every direction, and more.
std::vector<double> sweep() {
  std::vector<double> values;
  for (double v = -30; v <= 60; v += 0.5) values.push_back(v);
  return values;
}

// The dark hub cap, 62 px across on the pivot, covers the needle's hub boss
// and stem at every angle; the blade shows beyond it on the dial.
TEST(VoltAmp, HubCapHidesTheHubAtEveryAngle) {
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 2).resource_id);
  ASSERT_EQ(see_through_pixels(cover, pivot, 29.5), 0) << "the cap has holes";
  const gaugehost::Rgb cap = cover.palette[cover.index(pivot.x, pivot.y)];
  EXPECT_LT(luminance(cover, pivot.x, pivot.y), 110) << "the cap is not dark";
  EXPECT_LT(std::abs(cap.r - cap.b), 16) << "the cap is not grey";
  for (double value : sweep()) {
    const gaugehost::GaugeDrawing d = drawn(gauge_name, {{volts, value}});
    EXPECT_EQ(pixels_not_from(d.image, cover, {0, 0}, pivot, 29.5), 0)
        << "the needle shows on the cap at value " << value;
  }
  // The blade beyond the cap: cream-white at r 80 along the reading of 15.
  const gaugehost::GaugeDrawing d = drawn(gauge_name, {{volts, 15}});
  const Pixel p = along(pivot, angle_for(needle_of(gauge_name, volts), 15), 80);
  const std::size_t at = d.image.offset(p.x, p.y);
  EXPECT_GT(std::min({d.image.rgba[at], d.image.rgba[at + 1], d.image.rgba[at + 2]}), 180)
      << "no blade beyond the cap";
}

// The knob's frame, whatever the variables hold: the needle's and token 0,
// which names no variable and so never selects a frame.
TEST(VoltAmp, KnobAlwaysShowsItsOneFrame) {
  const gaugehost::IndexedImage &frame = bitmap(knob_frame);
  const gaugehost::IndexedImage &turned = bitmap(knob_turned);
  ASSERT_EQ(frame.width, 22);
  ASSERT_EQ(frame.height, 22);
  // The two knob images differ, so a drawing of the wrong one would show.
  int differ = 0;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 22; ++x) {
      const gaugehost::Rgb a = frame.palette[frame.index(x, y)], b = turned.palette[turned.index(x, y)];
      differ += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  ASSERT_GT(differ, 10) << "the two knob images look alike";

  const gaugehost::FacePoint corner = element(gauge_name, 3).position;
  std::vector<gaugehost::VariableValues> states = {{}, {{0, 1}}, {{0, 1}, {volts, 30}}};
  for (double v : {-10.0, 0.0, 1.0, 2.0, 15.0, 30.0, 35.0}) states.push_back({{volts, v}});
  for (const gaugehost::VariableValues &values : states) {
    const gaugehost::GaugeDrawing d = drawn(gauge_name, values);
    ASSERT_FALSE(d.layers.empty());
    EXPECT_EQ(d.layers.back().kind, gaugehost::ElementKind::icon);
    EXPECT_EQ(d.layers.back().resource_id, knob_frame);
    for (const gaugehost::DrawnLayer &l : d.layers) {
      EXPECT_NE(l.resource_id, knob_turned);
      EXPECT_NE(l.resource_id, needle_copy);
    }
    EXPECT_EQ(pixels_not_from(d.image, frame, corner, {corner.x + 11, corner.y + 11}, 16), 0)
        << "the knob's frame does not show whole";
  }
}

// The knob lies over the cover's round recess: the recess's hollow is under
// the knob, every knob pixel is over the plate, and the recess's rim shows
// as a crescent below and to the right of the knob.
TEST(VoltAmp, KnobSitsInThePlatesRecess) {
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 2).resource_id);
  const gaugehost::IndexedImage &frame = bitmap(knob_frame);
  const gaugehost::FacePoint corner = element(gauge_name, 3).position;
  const gaugehost::FacePoint recess{92, 215};

  // The hollow is darker than the plate round it.
  double hollow = 0, plate = 0;
  int nh = 0, np = 0;
  for (int y = recess.y - 22; y <= recess.y + 22; ++y)
    for (int x = recess.x - 22; x <= recess.x + 22; ++x) {
      const double r = std::hypot(x - recess.x, y - recess.y);
      if (r <= 9) hollow += luminance(cover, x, y), ++nh;
      if (r >= 16 && r <= 20 && y > 203) plate += luminance(cover, x, y), ++np;
    }
  EXPECT_LT(hollow / nh, plate / np - 5) << "no recess in the plate at " << recess.x << ", " << recess.y;

  // Every pixel of the knob is over the plate, and the knob covers the
  // recess's middle.
  int off_plate = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.index(x, y) && cover.index(corner.x + x, corner.y + y) == 0) ++off_plate;
  EXPECT_EQ(off_plate, 0) << "knob pixels over nothing but the needle's dial";
  EXPECT_NE(frame.index(recess.x - corner.x, recess.y - corner.y), 0);

  // Set a little up and to the left of the recess's middle: the knob stays
  // within r 16 of it and hides the recess's upper-left rim.
  auto under_knob = [&](Pixel p) {
    const int fx = p.x - corner.x, fy = p.y - corner.y;
    return fx >= 0 && fy >= 0 && fx < frame.width && fy < frame.height && frame.index(fx, fy) != 0;
  };
  int far_out = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.index(x, y) && std::hypot(corner.x + x - recess.x, corner.y + y - recess.y) > 16)
        ++far_out;
  EXPECT_EQ(far_out, 0) << "knob pixels off the recess";
  for (double angle = 280; angle <= 350; angle += 10)
    EXPECT_TRUE(under_knob(along(recess, angle, 11.8))) << "the rim shows at " << angle << " degrees";

  // The crescent: the recess's rim below and to the right, past the knob's
  // edge, shows in the composed gauge as the cover draws it, lighter than
  // the hollow.
  const gaugehost::GaugeDrawing d = drawn(gauge_name, {});
  int crescent = 0;
  for (double angle = 110; angle <= 160; angle += 5) {
    const Pixel p = along(recess, angle, 11.8);
    if (under_knob(p)) continue;
    EXPECT_EQ(pixels_not_from(d.image, cover, {0, 0}, {p.x, p.y}, 0), 0);
    if (luminance(cover, p.x, p.y) > hollow / nh + 15) ++crescent;
  }
  EXPECT_GE(crescent, 5) << "no lit rim of the recess below and right of the knob";
}

}  // namespace
