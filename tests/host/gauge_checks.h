// What every gauge test looks at on the built module, said one way for all
// of them: the module as gaugehost reads it (opened once per test program),
// a gauge's elements and bitmaps, a needle's angle by the host's rule, the
// face seen along a direction from a pivot, "the needle lands on the mark",
// "this box holds ink of this colour", and the gauge composed as the host
// draws it with a layer showing whole over what lies beneath it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <stdexcept>
#include <vector>

#include "draw/compose.h"
#include "format/records.h"
#include "sim/needle.h"

namespace gaugecheck {

// --- The built module --------------------------------------------------------

const gaugehost::Module &module();
const gaugehost::Gauge &gauge(const std::string &name);
gaugehost::ModuleBitmaps &bitmaps();

// The module's bitmap resource `id`, decoded as the host decodes it.
const gaugehost::IndexedImage &bitmap(std::uint32_t id);

// Element `i` of the gauge's chain in drawing order, face first.
const gaugehost::Element &element(const std::string &name, std::size_t i);

// The gauge's face: the bitmap of the first element of its chain.
const gaugehost::IndexedImage &face_of(const std::string &name);

// The middle of a 252 px face, where a single needle's pivot lies.
inline const gaugehost::FacePoint dial_centre{126, 126};

// --- Needles -----------------------------------------------------------------

// Which needle of a gauge a check means: the element at a place in the
// chain, the needle on a variable, or the needle that draws a bitmap. A
// gauge with one needle says where it stands; one with several needles on
// one bitmap tells them apart by their variables.
struct NeedleRef {
  enum class By { place, token, bitmap } by;
  std::uint32_t key;
};
inline NeedleRef at_place(std::uint32_t i) { return {NeedleRef::By::place, i}; }
inline NeedleRef on_token(std::uint32_t token) { return {NeedleRef::By::token, token}; }
inline NeedleRef drawing(std::uint32_t resource_id) { return {NeedleRef::By::bitmap, resource_id}; }

const gaugehost::Element &needle(const std::string &gauge_name, NeedleRef which);

// Where the needle points (dial degrees) when its variable holds `value`.
double angle_for(const gaugehost::Element &needle, double value);

// --- Looking along a direction -----------------------------------------------

struct Pixel {
  int x, y;
};

// The pixel `radius` from `centre` in the direction `angle`, clockwise from
// straight up with y growing downwards.
Pixel along(gaugehost::FacePoint centre, double angle, double radius);

// Degrees from `angle` to the direction of (x, y) seen from `centre`, in
// [-180, 180).
double off_angle(gaugehost::FacePoint centre, int x, int y, double angle);

// How bright a colour, or an image at a pixel, is; 0 outside the image and
// where it is see-through.
double luminance(const gaugehost::Rgb &c);
double luminance(const gaugehost::IndexedImage &image, int x, int y);
double luminance(const gaugehost::IndexedImage &image, Pixel p);
double luminance(const gaugehost::RgbaImage &image, Pixel p);

// Marks, numerals and blades are warm white; the dial between them is dark
// paint.
inline constexpr double mark_white = 150;
inline constexpr double not_white = 80;

enum class Tone {
  white,  // at least mark_white
  dark,   // below not_white
};

// Whether the image is of `tone` all along `angle` from `centre`, at every
// radius from `from` to `to` in `step`s; the failure names the radii that
// are not.
::testing::AssertionResult along_is(Tone tone, const gaugehost::IndexedImage &image,
                                    gaugehost::FacePoint centre, double angle, double from,
                                    double to, double step);
::testing::AssertionResult along_is(Tone tone, const gaugehost::RgbaImage &image,
                                    gaugehost::FacePoint centre, double angle, double from,
                                    double to, double step);

// How many white marks the ring at `radius` about `centre` holds, looked
// for every 0.05 degrees; a mark that straddles straight up counts once.
int marks_round(const gaugehost::IndexedImage &face, gaugehost::FacePoint centre, double radius);

// --- The needle lands on the mark ---------------------------------------------

// How a run of a mark is looked for along the needle's line: on the pixel
// nearest each point, or on any pixel whose centre lies within a pixel of
// it (a mark's anti-aliased edge may fall on the pixel nearest the line;
// one pixel of slack still fails a mark that stands a mark's width or more
// aside).
enum class Reach { nearest_pixel, within_a_pixel };

// A reading that lands on a mark: along the direction the needle shows for
// `value`, from the needle's own pivot, the face is white all the way from
// `white_from` to `white_to` (well inside the mark's drawn radii) and dark
// at each of `dark_at` (short of the mark's start or past its end), so a
// mark of another length, or one turned away from the needle, fails.
struct MarkCase {
  std::string what;
  NeedleRef needle;
  double value;
  double white_from, white_to;
  std::vector<double> dark_at;
  Reach reach = Reach::nearest_pixel;
};

void expect_on_mark(const std::string &gauge_name, const MarkCase &c);

// --- This box holds ink of this colour --------------------------------------

struct Box {
  int x0, y0, x1, y1;  // inclusive
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// The ink found in an area: its bounds and how many pixels it has.
struct Ink {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// What counts as ink: a test on an opaque pixel's colour, and on where the
// pixel lies (asked only of pixels of the right colour).
using Colour = std::function<bool(const gaugehost::Rgb &)>;
using Where = std::function<bool(int x, int y)>;

bool white(const gaugehost::Rgb &c);   // at least mark_white
bool opaque(const gaugehost::Rgb &c);  // any opaque pixel
// Pixels less than `radius` from `centre`: keeps a ring of marks out of a
// numeral's surroundings.
Where within(gaugehost::FacePoint centre, double radius);

// The pixels of `image` inside `area` (clipped to the image) that are
// opaque, of `colour` and, where given, at a place `where` accepts.
Ink ink_in(const gaugehost::IndexedImage &image, Box area, const Colour &colour = white,
           const Where &where = nullptr);

// How lettering fits the box it is given: looked for `margin` pixels round
// the box, more than `least_ink` pixels of ink lie inside it, give or take a
// pixel of anti-aliasing, and fill it to within `fill_slack` pixels: one way
// or the other, as text scaled evenly into a box does, or in height.
struct Fit {
  int margin;
  int fill_slack;
  bool height_only = false;
  int least_ink = 20;
};

void expect_lettering_in(const gaugehost::IndexedImage &face, const std::string &what, Box box,
                         Fit fit, const Colour &colour = white, const Where &where = nullptr);

// Several items of lettering, each in its box; each one's ink is looked for
// outside the other items' boxes (some lie a pixel apart).
struct Lettering {
  std::string what;
  Box box;
};

void expect_lettering_in_boxes(const gaugehost::IndexedImage &face,
                               const std::vector<Lettering> &items, Fit fit, const Where &where);

// --- The gauge as the host draws it ------------------------------------------

gaugehost::GaugeDrawing drawn(const std::string &gauge_name, const gaugehost::VariableValues &values);

// Pixels of the composed image within `radius` of `centre` that are not the
// opaque colour `layer` has there (`layer` laid with its top-left at
// `origin`), counting only where `layer` itself is opaque. Zero when the
// layer shows whole over whatever lies beneath it.
int pixels_not_from(const gaugehost::RgbaImage &image, const gaugehost::IndexedImage &layer,
                    gaugehost::FacePoint origin, gaugehost::FacePoint centre, double radius);

// Pixels within `radius` of `centre` where `layer` is see-through.
int see_through_pixels(const gaugehost::IndexedImage &layer, gaugehost::FacePoint centre,
                       double radius);

// A cover that hides a needle's hub: for every value of the needle's
// variable, every pixel within `radius` of the needle's pivot is the
// opaque colour of the cover (the element at `cover_place`) in the composed
// gauge, whatever angle the needle stands at. Returns the cover's colour at
// the pivot.
gaugehost::Rgb expect_cover_hides_hub(const std::string &gauge_name, NeedleRef needle,
                                      std::size_t cover_place, const std::vector<double> &values,
                                      double radius);

// The cover leaves the needle's blade in view: for every value, the composed
// gauge is white along the needle from `from` to `to` past the pivot.
void expect_blade_shows(const std::string &gauge_name, NeedleRef needle,
                        const std::vector<double> &values, double from, double to);

// A housing on a cover: the bezel ring opaque all round between `inner` and
// `outer` about the dial's centre, see-through just outside it, and four
// screw heads about `screw` px across on their centres. Returns what was
// wrong.
std::vector<std::string> housing_faults(const gaugehost::IndexedImage &cover, double inner,
                                        double outer, double screw);

// Values from `first` to `last` in `step`s, both ends included.
std::vector<double> sweep(double first, double last, double step);

}  // namespace gaugecheck
