// The Volt/Amp gauge of the built module as the host draws it: the needle,
// turned by the host's needle rule, stands on a face mark at every 2.5 of
// its 0 to 30 scale and beyond it down to -10, beside the numerals the scale
// names; the hub cap hides the hub at every angle; the knob's one frame sits
// over the plate's recess whatever the variables do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gauge_checks.h"

using namespace gaugecheck;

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
    cases.push_back({what, on_token(volts), value,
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
  const gaugehost::IndexedImage &face = face_of(gauge_name);
  for (double angle = 126; angle <= 234; angle += 2)
    EXPECT_TRUE(along_is(Tone::dark, face, pivot, angle, 90, 104, 1));
}

// The two scales' printing colours.
enum class Print { white, yellow };

bool is_ink(const gaugehost::Rgb &c, Print ink) {
  if (ink == Print::white) return c.r > 170 && c.g > 170 && c.b > 160 && std::abs(c.r - c.b) < 30;
  return c.r > 190 && c.g > 140 && c.b < 130 && c.r > c.b + 80;
}

// Ink of one colour within `spread` degrees either side of `angle` about
// the pivot, between two radii.
int ink_in_sector(const gaugehost::IndexedImage &face, Print ink, double angle, double spread,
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
  const gaugehost::Element &needle = gaugecheck::needle(gauge_name, on_token(volts));
  struct Numbered {
    double value;
    Print ink;
    const char *what;
  } const readings[] = {
      {-10, Print::white, "white 1 at the lower left"},
      {0, Print::white, "white 0"},
      {0, Print::yellow, "yellow 0"},
      {10, Print::yellow, "yellow 10"},
      {10, Print::white, "white 1 at the top"},
      {20, Print::white, "white 2"},
      {20, Print::yellow, "yellow 20"},
      {30, Print::white, "white 3"},
      {30, Print::yellow, "yellow 30"},
  };
  for (const Numbered &n : readings) {
    const double angle = angle_for(needle, n.value);
    const bool outer = n.ink == Print::white;
    EXPECT_GE(ink_in_sector(face, n.ink, angle, 15, outer ? 62 : 40, outer ? 86 : 60), 20)
        << n.what << ": value " << n.value << " along " << angle << " degrees";
  }
  // Half-way between numbered readings (at 5, 15, 25 and below 0) the
  // yellow band is bare: the yellow figures stand every 10, not between.
  for (double value : {-5.0, 5.0, 15.0, 25.0}) {
    const double angle = angle_for(needle, value);
    EXPECT_EQ(ink_in_sector(face, Print::yellow, angle, 6, 40, 60), 0) << "yellow ink at " << value;
  }
  // The scales' colours are not swapped: no yellow round the outside.
  EXPECT_EQ(ink_in_sector(face, Print::yellow, 0, 180, 62, 108), 0);
}

// The dark hub cap, 62 px across on the pivot, covers the needle's hub boss
// and stem at every angle, for values from -30 to 60 (every direction, and
// more); the blade shows beyond it on the dial.
TEST(VoltAmp, HubCapHidesTheHubAtEveryAngle) {
  ASSERT_EQ(needle(gauge_name, on_token(volts)).position.x, pivot.x);
  ASSERT_EQ(needle(gauge_name, on_token(volts)).position.y, pivot.y);
  const gaugehost::Rgb cap = expect_cover_hides_hub(gauge_name, on_token(volts), 2, sweep(-30, 60, 0.5), 29.5);
  EXPECT_LT(luminance(cap), 110) << "the cap is not dark";
  EXPECT_LT(std::abs(cap.r - cap.b), 16) << "the cap is not grey";
  // The blade beyond the cap: cream-white at r 80 along the reading of 15.
  const gaugehost::GaugeDrawing d = drawn(gauge_name, {{volts, 15}});
  const Pixel p = along(pivot, angle_for(needle(gauge_name, on_token(volts)), 15), 80);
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

namespace {

bool near_colour(const gaugehost::Rgb &c, int r, int g, int b, int within) {
  return std::abs(c.r - r) <= within && std::abs(c.g - g) <= within && std::abs(c.b - b) <= within;
}

// Both scales' numerals stand in the boxes the description gives, as tall
// as those boxes, in their two colours: the white ones about 26 px tall
// round the outside, the yellow ones about 17 px tall further in.
TEST(VoltAmp, NumeralsFillTheirBoxes) {
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  struct Numeral {
    const char *what;
    Print ink;
    Box box;
  } const numerals[] = {
      {"white 1 at 240", Print::white, 52, 147, 59, 172},  {"white 0 at 300", Print::white, 50, 80, 67, 105},
      {"white 1 at 0", Print::white, 121, 44, 128, 69},    {"white 2 at 60", Print::white, 183, 81, 199, 106},
      {"white 3 at 120", Print::white, 179, 154, 195, 179}, {"yellow 0", Print::yellow, 76, 94, 87, 110},
      {"yellow 10", Print::yellow, 118, 74, 136, 90},      {"yellow 20", Print::yellow, 159, 97, 181, 113},
      {"yellow 30", Print::yellow, 151, 153, 173, 169},
  };
  for (const Numeral &n : numerals) {
    SCOPED_TRACE(n.what);
    // Look a little beyond the box, but inside the marks' ring.
    expect_lettering_in(face, n.what, n.box, Fit{4, 2, true, 15},
                        [&](const gaugehost::Rgb &c) { return is_ink(c, n.ink); }, within(pivot, 87));
    // The printed colour itself, not only its anti-aliased edge.
    const Ink core = ink_in(face, n.box, [&](const gaugehost::Rgb &c) {
      return n.ink == Print::white ? near_colour(c, 231, 231, 222, 14) : near_colour(c, 247, 206, 66, 20);
    });
    EXPECT_GE(core.count, 10) << "too few pixels of the scale's colour";
  }
  // The fine print across the lower part of the dial.
  const Ink print = ink_in(face, {90, 180, 162, 197}, [](const gaugehost::Rgb &c) {
    return c.r > 120 && c.g > 120 && c.b > 110;
  });
  EXPECT_GT(print.count, 20);
  EXPECT_GE(print.x0, 98);
  EXPECT_LE(print.x1, 155);
  EXPECT_GE(print.y0, 184);
  EXPECT_LE(print.y1, 193);
}

// The face is the dial alone: a disc of r 108, no bezel and no screws.
TEST(VoltAmp, FaceIsTheBareDial) {
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  for (double angle = 0; angle < 360; angle += 5) {
    EXPECT_NE(face.index(along(pivot, angle, 106.5).x, along(pivot, angle, 106.5).y), 0) << angle;
    EXPECT_EQ(face.index(along(pivot, angle, 110.5).x, along(pivot, angle, 110.5).y), 0) << angle;
  }
  for (const gaugehost::FacePoint s : {gaugehost::FacePoint{25, 34}, {226, 34}, {25, 221}, {226, 221}})
    EXPECT_EQ(face.index(s.x, s.y), 0) << "a screw on the face at " << s.x << ", " << s.y;
}

// The cover: bezel r 107 to 121 and four screws 25 across; the hub cap
// x 95 to 156; the plate filling the dial from y 199 with the yellow V in
// its box and fine yellow print below it; see-through over the dial above.
TEST(VoltAmp, CoverCarriesBezelCapAndPlate) {
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 2).resource_id);
  for (const std::string &f : housing_faults(cover, 107, 121, 25)) ADD_FAILURE() << f;

  int across = 0;
  for (int x = 80; x <= 172; ++x) across += cover.index(x, 126) != 0;
  EXPECT_NEAR(across, 62, 1) << "hub cap width";
  for (double angle = -80; angle <= 80; angle += 10)
    EXPECT_EQ(cover.index(along(pivot, angle, 34).x, along(pivot, angle, 34).y), 0) << angle;

  for (int x = 60; x <= 192; x += 4) {
    EXPECT_EQ(cover.index(x, 196), 0) << "opaque above the plate at x " << x;
    for (int y = 200; y <= 226; y += 2) {
      if (std::hypot(x - pivot.x, y - pivot.y) < 104) {
        EXPECT_NE(cover.index(x, y), 0) << x << ", " << y;
      }
    }
  }
  const auto yellow = [](const gaugehost::Rgb &c) { return is_ink(c, Print::yellow); };
  const Ink v = ink_in(cover, {118, 200, 140, 220}, yellow);
  ASSERT_GT(v.count, 15) << "no yellow V";
  EXPECT_GE(v.x0, 123);
  EXPECT_LE(v.x1, 135);
  EXPECT_GE(v.y0, 203);
  EXPECT_LE(v.y1, 218);
  EXPECT_GE(v.height(), 12);
  const Ink print = ink_in(cover, {110, 221, 170, 236}, [](const gaugehost::Rgb &c) {
    return c.r > 110 && c.r > c.b + 50;
  });
  EXPECT_GT(print.count, 8) << "no yellow print under the V";
  EXPECT_GE(print.x0, 124);
  EXPECT_LE(print.x1, 156);
}

// The two knob images: a dark knob with a grey rim filling the 22 px square,
// and a yellow bar from the middle, towards the upper right in the frame the
// icon shows and towards the lower right in the one no record names.
TEST(VoltAmp, KnobImagesTurnTheirBarsApart) {
  struct Knob {
    std::uint32_t id;
    bool upwards;
  } const knobs[] = {{knob_frame, true}, {knob_turned, false}};
  for (const Knob &k : knobs) {
    SCOPED_TRACE("bitmap " + std::to_string(k.id));
    const gaugehost::IndexedImage &knob = bitmap(k.id);
    ASSERT_EQ(knob.width, 22);
    ASSERT_EQ(knob.height, 22);
    int across = 0;
    for (int x = 0; x < 22; ++x) across += knob.index(x, 11) != 0;
    EXPECT_GE(across, 21) << "the knob does not fill its square";
    EXPECT_EQ(knob.index(0, 0), 0) << "the knob is not round";
    EXPECT_LT(luminance(knob, 4, 16), 90) << "the knob's body is not dark";
    // The rim: lighter than the body.
    EXPECT_GT(luminance(knob, 11, 0) + luminance(knob, 0, 11), 2 * 80.0);
    const Ink bar = ink_in(knob, {0, 0, 21, 21}, [](const gaugehost::Rgb &c) { return is_ink(c, Print::yellow); });
    ASSERT_GT(bar.count, 6) << "no yellow bar";
    EXPECT_GE(bar.x0, 9) << "the bar leaves the middle leftwards";
    EXPECT_GE(bar.x1, 15) << "the bar does not reach out to the right";
    if (k.upwards) {
      EXPECT_LE(bar.y0, 6);
      EXPECT_LE(bar.y1, 12);
    } else {
      EXPECT_GE(bar.y1, 15);
      EXPECT_GE(bar.y0, 9);
    }
  }
}

}  // namespace
