/*
 * Reads one gauge module and measures its bitmaps and composed drawings for the face tests. The
 * module and its decoded bitmaps are opened on first use and shared by all later checks. A check
 * finds a needle, turns a value into an angle by the host's rule, then samples pixels along that
 * angle from the needle's own pivot and compares their brightness with two thresholds. Lettering
 * is checked by the bounds of the ink in a box, covers by comparing a composed drawing with the
 * cover's own pixels. Lookups throw when a name or id is absent, while most checks record a
 * failure and carry on.
 */
#include "gauge_checks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace gaugecheck {

// --- The built module --------------------------------------------------------

const gaugehost::Module &module() {
  // A function-local static is opened by the first caller and lives to the end of the program, so
  // references into the module stay valid across tests. If opening throws, the next call tries
  // again.
  static const gaugehost::Module m = gaugehost::open_module(KVL_MODULE_PATH);
  return m;
}

// Throwing on an unknown name lets callers use the reference without a null test; GoogleTest
// reports the exception as a failure of the running test.
const gaugehost::Gauge &gauge(const std::string &name) {
  const gaugehost::Gauge *g = module().records.find_gauge(name);
  if (!g) throw std::runtime_error("the module has no gauge \"" + name + "\"");
  return *g;
}

gaugehost::ModuleBitmaps &bitmaps() {
  // Calling module() here makes the module finish construction first, and since statics are
  // destroyed in reverse order it also outlives the bitmaps.
  static gaugehost::ModuleBitmaps b(module().pe);
  return b;
}

const gaugehost::IndexedImage &bitmap(std::uint32_t id) {
  const gaugehost::IndexedImage *image = bitmaps().find(id);
  if (!image) throw std::runtime_error("the module has no bitmap " + std::to_string(id));
  return *image;
}

// at() is checked access, so a place past the end of the chain throws instead of reading beyond
// it.
const gaugehost::Element &element(const std::string &name, std::size_t i) {
  return gauge(name).elements_in_order.at(i);
}

const gaugehost::IndexedImage &face_of(const std::string &name) {
  return bitmap(element(name, 0).resource_id);
}

// --- Needles -----------------------------------------------------------------

const gaugehost::Element &needle(const std::string &gauge_name, NeedleRef which) {
  // A place is taken as it is, without checking that the element there is a needle. By token or
  // bitmap only the gauge's needles are searched and the first match wins, so a bitmap shared by
  // several needles gives the first of them.
  if (which.by == NeedleRef::By::place) return element(gauge_name, which.key);
  for (const gaugehost::Element *e : gauge(gauge_name).needles())
    if ((which.by == NeedleRef::By::token ? e->variable.token : e->resource_id) == which.key) return *e;
  throw std::runtime_error("gauge \"" + gauge_name + "\" has no needle " +
                           (which.by == NeedleRef::By::token ? "on token " : "of bitmap ") +
                           std::to_string(which.key));
}

// Only this needle's own variable is given a value, so the angle cannot depend on any other
// reading.
double angle_for(const gaugehost::Element &needle, double value) {
  return gaugehost::needle_direction(needle, {{needle.variable.token, value}});
}

// --- Looking along a direction -----------------------------------------------

Pixel along(gaugehost::FacePoint centre, double angle, double radius) {
  // Sine goes with x and minus cosine with y because 0 degrees is up and y grows downwards: from
  // (126, 126), 90 degrees and radius 10 give (136, 126).
  const double a = angle * M_PI / 180.0;
  return {static_cast<int>(std::lround(centre.x + radius * std::sin(a))),
          static_cast<int>(std::lround(centre.y - radius * std::cos(a)))};
}

double off_angle(gaugehost::FacePoint centre, int x, int y, double angle) {
  double a = std::atan2(x - centre.x, centre.y - y) * 180.0 / M_PI - angle;
  // Adding 540 before fmod keeps the operand from going negative for angles up to 360, as fmod
  // keeps the sign of its operand. With the point at 10 degrees and the angle 350, a is -340, then
  // 200, then 20.
  a = std::fmod(a + 540.0, 360.0) - 180.0;
  return a;
}

// The green-heavy weights decide what passes as dark: pure red gives 0.299 * 255, about 76, which
// is below not_white, so red paint counts as dark.
double luminance(const gaugehost::Rgb &c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

double luminance(const gaugehost::IndexedImage &image, int x, int y) {
  // Off the image reads as 0, so a dark check there passes and a white one fails.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  const std::uint8_t i = image.index(x, y);
  if (i == 0) return 0;  // see-through
  return luminance(image.palette[i]);
}

double luminance(const gaugehost::IndexedImage &image, Pixel p) { return luminance(image, p.x, p.y); }

double luminance(const gaugehost::RgbaImage &image, Pixel p) {
  if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) return 0;
  // Four bytes a pixel with alpha last. Only alpha 0 is see-through; a partly transparent pixel is
  // judged by its colour alone.
  const std::size_t at = image.offset(p.x, p.y);
  if (image.rgba[at + 3] == 0) return 0;
  return 0.299 * image.rgba[at] + 0.587 * image.rgba[at + 1] + 0.114 * image.rgba[at + 2];
}

namespace {

// Brightness from 80 up to but not including 150 is neither tone, so a half-lit edge pixel fails a
// white check and a dark check alike.
bool of_tone(Tone tone, double lum) { return tone == Tone::white ? lum >= mark_white : lum < not_white; }

template <typename Image>
::testing::AssertionResult look_along(Tone tone, const Image &image, gaugehost::FacePoint centre,
                                      double angle, double from, double to, double step) {
  std::vector<double> off;
  // The small tolerance keeps the last radius when repeated adding has carried r a hair past `to`.
  // The step has to be positive or the loop does not end.
  for (double r = from; r <= to + 1e-9; r += step)
    if (!of_tone(tone, luminance(image, along(centre, angle, r)))) off.push_back(r);
  if (off.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult fail = ::testing::AssertionFailure();
  fail << "along " << angle << " degrees from (" << centre.x << ", " << centre.y << ") not "
       << (tone == Tone::white ? "white" : "dark") << " at r";
  for (double r : off) fail << ' ' << r;
  return fail;
}

}  // namespace

::testing::AssertionResult along_is(Tone tone, const gaugehost::IndexedImage &image,
                                    gaugehost::FacePoint centre, double angle, double from,
                                    double to, double step) {
  return look_along(tone, image, centre, angle, from, to, step);
}

::testing::AssertionResult along_is(Tone tone, const gaugehost::RgbaImage &image,
                                    gaugehost::FacePoint centre, double angle, double from,
                                    double to, double step) {
  return look_along(tone, image, centre, angle, from, to, step);
}

int marks_round(const gaugehost::IndexedImage &face, gaugehost::FacePoint centre, double radius) {
  int marks = 0;
  bool in_mark = false, first_white = false;
  // At radius 100 a step of 0.05 degrees moves under a tenth of a pixel, so even a mark one pixel
  // wide is met.
  for (double a = 0; a < 360; a += 0.05) {
    const bool is_white = luminance(face, along(centre, a, radius)) >= mark_white;
    if (a == 0) first_white = is_white;
    // Only a change from not white to white counts, so a wide mark adds one. A mark from 359 to 1
    // degrees is met at the start and again at the end, making two until the correction below
    // takes one off.
    if (is_white && !in_mark) ++marks;
    in_mark = is_white;
  }
  // A mark that straddles straight up is counted at both ends of the sweep.
  if (first_white && in_mark) --marks;
  return marks;
}

// --- The needle lands on the mark ---------------------------------------------

namespace {

// Some pixel whose centre lies within a pixel of the point (x, y) is white.
bool white_within_a_pixel(const gaugehost::IndexedImage &face, double x, double y) {
  // The four pixels around the point are tried, and the distance test drops far corners: for
  // (10.2, 20.2), pixel (10, 21) is about 0.82 away and counts, while (11, 21) is about 1.13 away
  // and does not.
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  for (int py = y0; py <= y0 + 1; ++py)
    for (int px = x0; px <= x0 + 1; ++px)
      if (std::hypot(px - x, py - y) <= 1.0 && luminance(face, px, py) >= mark_white) return true;
  return false;
}

}  // namespace

// Gathers every radius where the mark is missing before judging, so one failure tells how much of
// it is off. The pivot is used directly as a pixel position on the face.
void expect_on_mark(const std::string &gauge_name, const MarkCase &c) {
  SCOPED_TRACE(gauge_name + ": " + c.what + ", value " + std::to_string(c.value));
  const gaugehost::IndexedImage &face = face_of(gauge_name);
  const gaugehost::Element &n = needle(gauge_name, c.needle);
  const gaugehost::FacePoint pivot = n.position;
  const double angle = angle_for(n, c.value);
  const double a = angle * M_PI / 180.0;
  std::vector<double> gaps;
  for (double r = c.white_from; r <= c.white_to + 1e-9; r += 0.5) {
    // The looser reach needs the exact point, since rounding it first, as along() does, would
    // shift the one-pixel slack.
    const bool found = c.reach == Reach::within_a_pixel
                           ? white_within_a_pixel(face, pivot.x + r * std::sin(a), pivot.y - r * std::cos(a))
                           : luminance(face, along(pivot, angle, r)) >= mark_white;
    if (!found) gaps.push_back(r);
  }
  // GoogleTest evaluates the streamed message only on failure, so gaps.front() is not reached when
  // gaps is empty.
  EXPECT_TRUE(gaps.empty()) << "along " << angle << " degrees the mark is missing at r "
                            << gaps.front() << " (and " << gaps.size() - 1 << " more radii)";
  // Dark radii use the nearest pixel whatever the reach. A short mark looked for from 95.5 with
  // dark_at 90 rejects a long one starting at 86, which would be white at 90.
  for (double r : c.dark_at)
    EXPECT_LT(luminance(face, along(pivot, angle, r)), not_white)
        << "along " << angle << " degrees the face is white at r " << r << ": not the mark expected";
}

// --- This box holds ink of this colour --------------------------------------

bool white(const gaugehost::Rgb &c) { return luminance(c) >= mark_white; }

bool opaque(const gaugehost::Rgb &) { return true; }

Where within(gaugehost::FacePoint centre, double radius) {
  return [centre, radius](int x, int y) { return std::hypot(x - centre.x, y - centre.y) < radius; };
}

Ink ink_in(const gaugehost::IndexedImage &image, Box area, const Colour &colour, const Where &where) {
  // The bounds start inverted so the first pixel sets all four. With no ink they stay inverted and
  // the width is negative, so count has to be checked before the bounds are used.
  Ink ink;
  for (int y = std::max(area.y0, 0); y <= std::min(area.y1, image.height - 1); ++y)
    for (int x = std::max(area.x0, 0); x <= std::min(area.x1, image.width - 1); ++x) {
      const std::uint8_t i = image.index(x, y);
      // Palette index 0 is see-through whatever colour its entry holds. An empty `where` accepts
      // every place.
      if (i == 0 || !colour(image.palette[i]) || (where && !where(x, y))) continue;
      ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
      ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
      ++ink.count;
    }
  return ink;
}

void expect_lettering_in(const gaugehost::IndexedImage &face, const std::string &what, Box box,
                         Fit fit, const Colour &colour, const Where &where) {
  SCOPED_TRACE(what + " in x " + std::to_string(box.x0) + " to " + std::to_string(box.x1) + ", y " +
               std::to_string(box.y0) + " to " + std::to_string(box.y1));
  const int m = fit.margin;
  // The search goes past the box so that spilled ink is seen: with margin 3, ink two pixels
  // outside is found and fails the bounds below, while with margin 1 it would be cut off
  // unnoticed.
  const Ink ink = ink_in(face, {box.x0 - m, box.y0 - m, box.x1 + m, box.y1 + m}, colour, where);
  // ASSERT leaves only this function, so the bounds of empty ink are not judged and a caller's
  // loop goes on to its next item.
  ASSERT_GT(ink.count, fit.least_ink) << "no lettering there";
  EXPECT_GE(ink.x0, box.x0 - 1);
  EXPECT_LE(ink.x1, box.x1 + 1);
  EXPECT_GE(ink.y0, box.y0 - 1);
  EXPECT_LE(ink.y1, box.y1 + 1);
  // A box from x 37 to 50 and y 95 to 114 is 14 by 20; with a slack of 3 the ink must be at least
  // 17 high or, unless height_only is set, 11 wide.
  const bool fills_height = ink.height() >= box.height() - fit.fill_slack;
  const bool fills_width = ink.width() >= box.width() - fit.fill_slack;
  if (fit.height_only) {
    EXPECT_TRUE(fills_height) << "ink " << ink.width() << " x " << ink.height() << " in a box "
                              << box.width() << " x " << box.height() << ": short of its height";
  } else {
    EXPECT_TRUE(fills_height || fills_width) << "ink " << ink.width() << " x " << ink.height()
                                             << " in a box " << box.width() << " x " << box.height()
                                             << ": it fills its box neither way";
  }
}

void expect_lettering_in_boxes(const gaugehost::IndexedImage &face,
                               const std::vector<Lettering> &items, Fit fit, const Where &where) {
  // An item's own box is tested before the others, so a pixel in two overlapping boxes counts for
  // both. With boxes at x 10 to 20 and 22 to 30 and margin 3, the first search reaches 23 but
  // drops columns 22 and 23 where they lie in the second box.
  for (const Lettering &c : items)
    expect_lettering_in(face, c.what, c.box, fit, white, [&](int x, int y) {
      if (where && !where(x, y)) return false;
      if (c.box.contains(x, y)) return true;
      for (const Lettering &other : items)
        if (&other != &c && other.box.contains(x, y)) return false;
      return true;
    });
}

// --- The gauge as the host draws it ------------------------------------------

gaugehost::GaugeDrawing drawn(const std::string &gauge_name, const gaugehost::VariableValues &values) {
  // Each drawing gets a new frame source, while the decoded bitmaps are shared between calls.
  gaugehost::VariableFrameSource frames;
  return gaugehost::compose_gauge(gauge(gauge_name), bitmaps(), values, frames);
}

int pixels_not_from(const gaugehost::RgbaImage &image, const gaugehost::IndexedImage &layer,
                    gaugehost::FacePoint origin, gaugehost::FacePoint centre, double radius) {
  int differ = 0;
  // Rounding up gives a square that encloses the circle; the distance test then trims it, keeping
  // pixels exactly at the radius.
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = centre.y - r; y <= centre.y + r; ++y)
    for (int x = centre.x - r; x <= centre.x + r; ++x) {
      if (std::hypot(x - centre.x, y - centre.y) > radius) continue;
      const int lx = x - origin.x, ly = y - origin.y;
      // Only the layer's bounds are tested, so the image has to cover every opaque layer pixel
      // within the circle.
      if (lx < 0 || ly < 0 || lx >= layer.width || ly >= layer.height) continue;
      const std::uint8_t i = layer.index(lx, ly);
      if (i == 0) continue;
      const gaugehost::Rgb want = layer.palette[i];
      const std::size_t at = image.offset(x, y);
      // The match is exact and needs full alpha: a needle pixel blended even slightly over the
      // layer counts as different.
      if (image.rgba[at] != want.r || image.rgba[at + 1] != want.g || image.rgba[at + 2] != want.b ||
          image.rgba[at + 3] != 255)
        ++differ;
    }
  return differ;
}

// Places outside the layer count as holes here, whereas pixels_not_from skips them.
int see_through_pixels(const gaugehost::IndexedImage &layer, gaugehost::FacePoint centre,
                       double radius) {
  int holes = 0;
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = centre.y - r; y <= centre.y + r; ++y)
    for (int x = centre.x - r; x <= centre.x + r; ++x)
      if (std::hypot(x - centre.x, y - centre.y) <= radius &&
          (x < 0 || y < 0 || x >= layer.width || y >= layer.height || layer.index(x, y) == 0))
        ++holes;
  return holes;
}

gaugehost::Rgb expect_cover_hides_hub(const std::string &gauge_name, NeedleRef which,
                                      std::size_t cover_place, const std::vector<double> &values,
                                      double radius) {
  const gaugehost::Element &n = needle(gauge_name, which);
  const gaugehost::IndexedImage &cover = bitmap(element(gauge_name, cover_place).resource_id);
  const gaugehost::FacePoint pivot = n.position;
  // This has to go with the comparison below, which ignores see-through cover pixels and would
  // report 0 for a cover with a hole over the hub.
  EXPECT_EQ(see_through_pixels(cover, pivot, radius), 0)
      << gauge_name << ": the cover has holes within r " << radius << " of the pivot";
  // The gauge is composed afresh for each value with only this needle's variable set. The cover is
  // compared at origin (0, 0), so it must be drawn at the gauge's top-left corner.
  for (double value : values)
    EXPECT_EQ(pixels_not_from(drawn(gauge_name, {{n.variable.token, value}}).image, cover, {0, 0},
                              pivot, radius),
              0)
        << gauge_name << " at value " << value << ", needle at " << angle_for(n, value)
        << " degrees: pixels within r " << radius << " of the pivot not the cover's own";
  return cover.palette[cover.index(pivot.x, pivot.y)];
}

void expect_blade_shows(const std::string &gauge_name, NeedleRef which,
                        const std::vector<double> &values, double from, double to) {
  const gaugehost::Element &n = needle(gauge_name, which);
  for (double value : values)
    EXPECT_TRUE(along_is(Tone::white, drawn(gauge_name, {{n.variable.token, value}}).image, n.position,
                         angle_for(n, value), from, to, 1))
        << gauge_name << " at value " << value << ": the blade is hidden";
}

std::vector<std::string> housing_faults(const gaugehost::IndexedImage &cover, double inner,
                                        double outer, double screw) {
  std::vector<std::string> faults;
  for (double angle = 0; angle < 360; angle += 5) {
    // One pixel is left off at each edge of the ring so that rounding in along() does not pick up
    // a neighbour. The cover has to reach at least outer + 3 from the dial's centre, as index() is
    // called without a bounds test.
    for (double r = inner + 1; r <= outer - 1; r += 1) {
      const Pixel p = along(dial_centre, angle, r);
      if (cover.index(p.x, p.y) == 0)
        faults.push_back("bezel see-through at r " + std::to_string(r) + ", " + std::to_string(angle));
    }
  }
  // Straight up, right, down and left stay clear of the screws, which lie near the diagonals: (25,
  // 34) is 101 left of the centre and 92 above it.
  for (double angle : {0.0, 90.0, 180.0, 270.0}) {
    const Pixel p = along(dial_centre, angle, outer + 3);
    if (cover.index(p.x, p.y) != 0) faults.push_back("opaque outside the bezel at " + std::to_string(angle));
  }
  for (const gaugehost::FacePoint s : {gaugehost::FacePoint{25, 34}, {226, 34}, {25, 221}, {226, 221}}) {
    int across = 0;
    // Counts every opaque pixel in a row of 37 through the screw's centre, joined or not, so the
    // width found is at most 37.
    for (int x = s.x - 18; x <= s.x + 18; ++x) across += cover.index(x, s.y) != 0;
    if (std::abs(across - screw) > 2)
      faults.push_back("screw at " + std::to_string(s.x) + ", " + std::to_string(s.y) + " is " +
                       std::to_string(across) + " px across");
  }
  return faults;
}

std::vector<double> sweep(double first, double last, double step) {
  std::vector<double> values;
  // Rounding the count guards against a quotient just under a whole number: -0.2 to 1.2 by 0.01
  // gives 140 steps and 141 values. The span should be a whole number of steps, or the final value
  // misses `last`.
  const int n = static_cast<int>(std::lround((last - first) / step));
  // Multiplying from the start value avoids the error that repeated adding would build up.
  for (int i = 0; i <= n; ++i) values.push_back(first + i * step);
  return values;
}

}  // namespace gaugecheck
