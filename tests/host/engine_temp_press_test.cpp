// The Engine Temp/Press gauge of the built module as the host draws it: each
// of its three needles, turned by the host's needle rule about its own pivot,
// lands on the face's marks where the scales say it reads; the cover's caps
// hide all three hubs and its bezel the face's rim, at every angle.
#include <gtest/gtest.h>

#include <sstream>

#include "gauge_checks.h"

using namespace gaugecheck;

namespace {

const std::string gauge_name = "Engine Temp/Press";

constexpr std::uint32_t temperature = 416;  // upper dial, degrees Rankine
constexpr std::uint32_t right_pressure = 418;
constexpr std::uint32_t left_pressure = 425;

// The upper dial's arc runs at r 79 with its ends bent in to r 70 and short
// marks from r 72; the lower dials' arcs at r 62 with marks from r 50.
// The white runs stay a pixel or more inside those radii, and the dark
// points stand between a mark's inner end and its numeral, or outside the
// arc.
const MarkCase marks[] = {
    {"0 C (end stop) at 0", on_token(temperature), 0, 71.5, 78.5, {67.5, 84}},
    {"0 C (end stop) at 491", on_token(temperature), 491, 71.5, 78.5, {67.5, 84}},
    {"0 C, 492 R", on_token(temperature), 492, 71.5, 78.5, {67.5, 84}},
    {"50 C, 582 R", on_token(temperature), 582, 73.5, 78.5, {69.5, 84}},
    {"100 C, 672 R", on_token(temperature), 672, 73.5, 78.5, {69.5, 84}},
    {"150 C, 762 R", on_token(temperature), 762, 71.5, 78.5, {67.5, 84}},
    {"150 C (end stop) at 800", on_token(temperature), 800, 71.5, 78.5, {67.5, 84}},
    {"left 0", on_token(left_pressure), 0, 51.5, 61.5, {47.5, 66}},
    {"left 1, 2097", on_token(left_pressure), 2097, 51.5, 61.5, {47.5, 66}},
    {"left 2, 4194", on_token(left_pressure), 4194, 51.5, 61.5, {47.5, 66}},
    {"left 3, 6291", on_token(left_pressure), 6291, 51.5, 61.5, {47.5, 66}},
    {"right 0", on_token(right_pressure), 0, 51.5, 61.5, {47.5, 66}},
    {"right 10, 33559", on_token(right_pressure), 33559, 51.5, 61.5, {47.5, 66}},
};

TEST(EngineTempPress, ReadingsLandOnTheirMarks) {
  for (const MarkCase &c : marks) expect_on_mark(gauge_name, c);
}

// Off the scale, nothing is there to read: 627 R points straight up between
// the 50 and 100 marks, where the upper dial has only its arc; 7000 carries
// the lower-left needle past its 3 mark.
TEST(EngineTempPress, BetweenAndBeyondTheMarksIsBareDial) {
  const gaugehost::IndexedImage &face = face_of(gauge_name);
  struct Bare {
    std::uint32_t token;
    double value;
    double from, to;
  } const bare[] = {{temperature, 627, 66, 76}, {left_pressure, 7000, 50, 66}};
  for (const Bare &b : bare) {
    const gaugehost::Element &n = needle(gauge_name, on_token(b.token));
    EXPECT_TRUE(along_is(Tone::dark, face, n.position, angle_for(n, b.value), b.from, b.to, 0.5))
        << "token " << b.token << " at " << b.value;
  }
}

// Each needle turns by its own variable only.
TEST(EngineTempPress, EachNeedleFollowsItsOwnToken) {
  const std::uint32_t tokens[] = {temperature, right_pressure, left_pressure};
  const gaugehost::VariableValues rest = {};
  for (std::uint32_t moved : tokens) {
    const gaugehost::VariableValues values = {{moved, 3000}};
    for (std::uint32_t t : tokens) {
      const gaugehost::Element &n = needle(gauge_name, on_token(t));
      const double at_rest = gaugehost::needle_direction(n, rest);
      const double now = gaugehost::needle_direction(n, values);
      if (t == moved) {
        EXPECT_NE(now, at_rest) << "needle on " << t << " did not follow its token";
      } else {
        EXPECT_EQ(now, at_rest) << "needle on " << t << " moved with token " << moved;
      }
    }
  }
}

// The three caps lie over the three pivots, and each is the colour its
// description gives: dark grey over the upper and lower-right needles,
// yellow over the lower-left one.
TEST(EngineTempPress, CoverHasACapOverEachPivot) {
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 4).resource_id);
  struct Cap {
    std::uint32_t token;
    gaugehost::FacePoint centre;
    bool yellow;
  } const caps[] = {{temperature, {126, 100}, false},
                    {right_pressure, {194, 180}, false},
                    {left_pressure, {57, 181}, true}};
  for (const Cap &c : caps) {
    SCOPED_TRACE("cap on " + std::to_string(c.centre.x) + ", " + std::to_string(c.centre.y));
    // 31 px across: solid to r 14.5, see-through from r 17.
    EXPECT_EQ(see_through_pixels(cover, c.centre, 14.5), 0);
    for (double angle = 0; angle < 360; angle += 15) {
      const Pixel p = along(c.centre, angle, 17.5);
      EXPECT_EQ(cover.index(p.x, p.y), 0) << "cap reaches r 17.5 at " << angle << " degrees";
    }
    // The cap's body colour, away from the °C lettering: a ring at r 10.
    int yellow = 0, dark_grey = 0, n = 0;
    for (double angle = 0; angle < 360; angle += 10, ++n) {
      const Pixel p = along(c.centre, angle, 10);
      const gaugehost::Rgb rgb = cover.palette[cover.index(p.x, p.y)];
      if (rgb.r > 150 && rgb.g > 110 && rgb.b < rgb.g * 0.6) ++yellow;
      if (luminance(cover, p.x, p.y) < 110 && std::abs(rgb.r - rgb.b) < 16) ++dark_grey;
    }
    EXPECT_GE(c.yellow ? yellow : dark_grey, n * 9 / 10) << (c.yellow ? "not yellow" : "not dark grey");
    // The needle's pivot lies under the cap, well inside it.
    const gaugehost::FacePoint on = needle(gauge_name, on_token(c.token)).position;
    EXPECT_LE(std::hypot(on.x - c.centre.x, on.y - c.centre.y), 1.0);
  }
}

// Composed at any angle of any needle, the caps show whole over the hubs
// (the small needle's hub is 16 px across) and the bezel over the face's
// rim: the cover is drawn after all three needles.
TEST(EngineTempPress, CoverHidesEveryHubAtEveryAngle) {
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 4).resource_id);
  // Values that carry each needle round every direction it can take: the
  // upper needle between its stops, the lower two, whose tables have no
  // stops at one or both ends, all the way round.
  std::vector<gaugehost::VariableValues> states;
  for (double v = 480; v <= 780; v += 7.5)
    states.push_back({{temperature, v}, {right_pressure, 0}, {left_pressure, 0}});
  for (double v = -150000; v <= 40000; v += 5000)
    states.push_back({{temperature, 627}, {right_pressure, v}, {left_pressure, 3145}});
  for (double v = -12000; v <= 8000; v += 500)
    states.push_back({{temperature, 627}, {right_pressure, 17481}, {left_pressure, v}});

  for (const gaugehost::VariableValues &values : states) {
    const gaugehost::GaugeDrawing d = drawn(gauge_name, values);
    std::ostringstream shown;
    shown << "needles at";
    for (const gaugehost::DrawnLayer &l : d.layers)
      if (l.kind == gaugehost::ElementKind::needle) shown << ' ' << l.angle;
    SCOPED_TRACE(shown.str());
    for (std::uint32_t t : {temperature, right_pressure, left_pressure}) {
      const gaugehost::Element &n = needle(gauge_name, on_token(t));
      EXPECT_EQ(pixels_not_from(d.image, cover, {0, 0}, n.position, 9), 0)
          << "the hub of the needle on " << t << " shows past its cap";
    }
    // The bezel ring, r 108 to 120 about the face's centre.
    int rim = 0;
    for (double angle = 0; angle < 360; angle += 2)
      for (double r = 108; r <= 120; r += 2) {
        const Pixel p = along({126, 126}, angle, r);
        rim += pixels_not_from(d.image, cover, {0, 0}, {p.x, p.y}, 0);
      }
    EXPECT_EQ(rim, 0) << "the face or a needle shows over the bezel";
  }
}

// The chain's last element is the cover; the needles in drawing order are
// the upper, lower-right and lower-left ones, all of the one small bitmap.
TEST(EngineTempPress, DrawingOrderEndsWithTheCover) {
  const gaugehost::GaugeDrawing d = drawn(gauge_name, {});
  ASSERT_EQ(d.layers.size(), 5u);
  const std::uint32_t ids[] = {4096, 4099, 4099, 4099, 4102};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(d.layers[i].resource_id, ids[i]) << "layer " << i;
  EXPECT_EQ(d.layers[4].kind, gaugehost::ElementKind::static_image);
}


// The face is three dials on a bare dark grey disc of r 108: no bezel, no
// screws, and a seam at y 98 to 100, a dark line over a lighter one, through
// the upper pivot.
TEST(EngineTempPress, FaceIsABareDiscWithASeam) {
  const gaugehost::IndexedImage &face = bitmap(element(gauge_name, 0).resource_id);
  const gaugehost::FacePoint centre{126, 126};
  for (double angle = 0; angle < 360; angle += 5) {
    const Pixel in = along(centre, angle, 106.5), out = along(centre, angle, 110.5);
    EXPECT_NE(face.index(in.x, in.y), 0) << angle;
    EXPECT_EQ(face.index(out.x, out.y), 0) << angle;
  }
  for (const gaugehost::FacePoint s : {gaugehost::FacePoint{25, 34}, {226, 34}, {25, 221}, {226, 221}})
    EXPECT_EQ(face.index(s.x, s.y), 0) << "a screw on the face at " << s.x << ", " << s.y;
  auto row = [&](int y) {
    double sum = 0;
    for (int x = 40; x <= 212; ++x) sum += luminance(face, x, y);
    return sum / 173;
  };
  const double paint = (row(94) + row(95) + row(103) + row(104)) / 4;
  EXPECT_LT(row(98), paint - 8);
  EXPECT_LT(row(99), paint - 8);
  EXPECT_GT(row(100), paint + 8);
  EXPECT_LT(paint, 70) << "the dial is not dark";
  EXPECT_GT(paint, 15) << "the dial is black, not dark grey";
}

// The cover: bezel r 107 to 121 and four screws 25 across, °C lettered in
// white on the upper cap alone, and see-through over the dials.
TEST(EngineTempPress, CoverCarriesBezelScrewsAndTheUnit) {
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, 4).resource_id);
  for (const std::string &f : housing_faults(cover, 107, 121, 25)) ADD_FAILURE() << f;
  const auto bright_white = [](const gaugehost::Rgb &c) { return c.r > 170 && c.g > 170 && c.b > 160; };
  const Ink unit = ink_in(cover, {112, 86, 140, 114}, bright_white);
  EXPECT_GT(unit.count, 12) << "no °C on the upper cap";
  EXPECT_GE(unit.x0, 112);
  EXPECT_LE(unit.x1, 140);
  for (const gaugehost::FacePoint c : {gaugehost::FacePoint{194, 180}, {57, 181}})
    EXPECT_EQ(ink_in(cover, {c.x - 14, c.y - 14, c.x + 14, c.y + 14}, bright_white).count, 0)
        << "lettering on the cap at " << c.x << ", " << c.y;
  for (const gaugehost::FacePoint p : {gaugehost::FacePoint{126, 50}, {80, 80}, {170, 80}, {100, 160},
                                       {150, 160}, {126, 210}, {57, 130}, {194, 130}})
    EXPECT_EQ(cover.index(p.x, p.y), 0) << "the cover hides the dials at " << p.x << ", " << p.y;
}

}  // namespace
