// Drawing helpers for the gauge art: every face, cover and needle is drawn
// with these, called with the numbers of its own gauge, so that the twelve
// instruments look like one factory's set.
//
// Coordinates. A point (x, y) names a pixel of the bitmap, origin top-left,
// y growing downwards, exactly as the gauge descriptions give positions. The
// canvas's cairo context is shifted by half a pixel, so (126, 126) is the
// middle of pixel 126, and a shape centred there is symmetric about that
// pixel. A Box {x0, y0, x1, y1} covers the pixels x0..x1 and y0..y1
// inclusive (so it is x1 - x0 + 1 pixels wide).
//
// Angles. Degrees clockwise from straight up about a stated centre, y down:
// 0 points up, 90 right, 180 down, 270 left.
//
// See-through. A canvas starts fully transparent; whatever stays (nearly)
// transparent becomes palette index 0, the see-through black. Everything
// drawn is opaque in the bitmap, composed onto black, so anti-aliased edges
// stay clean where the host drops index 0.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace art {

struct Point {
  double x, y;
};

struct Box {
  double x0, y0, x1, y1;  // inclusive pixel bounds
  double width() const { return x1 - x0 + 1; }
  double height() const { return y1 - y0 + 1; }
  Point centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
};

// A colour from 0..255 components.
struct Colour {
  int r, g, b;
};

// The set's colours. Marks and numerals are a warm white, never pure white.
inline constexpr Colour warm_white{235, 235, 225};
inline constexpr Colour needle_cream{238, 232, 208};
inline constexpr Colour dial_paint{22, 22, 24};      // the grained dial's base
inline constexpr Colour bezel_grey{62, 62, 64};      // bezel ring, mid-tone
inline constexpr Colour plate_grey{48, 48, 50};      // plates and dark caps
inline constexpr Colour hub_dark{28, 28, 30};        // needle hubs and stems
inline constexpr Colour scale_yellow{230, 196, 60};  // yellow scales and caps
inline constexpr Colour arc_red{200, 40, 32};
inline constexpr Colour cap_orange{231, 140, 57};

// The point at `radius` from `centre` in the direction `angle`.
Point polar(Point centre, double angle, double radius);

// One bitmap being drawn. Made by the painter for each registered image and
// handed to that image's draw function.
class Canvas {
 public:
  Canvas(int width, int height, std::uint32_t seed);
  ~Canvas();
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // The seed of this image's noise and screw turns; fixed per image, so two
  // runs of the painter give the same bytes.
  std::uint32_t seed() const { return seed_; }

  // For shapes the helpers do not cover. Coordinates as above; leave the
  // context as you found it (cairo_save/cairo_restore).
  cairo_t *cr() const { return cr_; }

  // The finished pixels: premultiplied ARGB32, cairo's layout.
  cairo_surface_t *surface() const { return surface_; }

 private:
  int width_, height_;
  std::uint32_t seed_;
  cairo_surface_t *surface_;
  cairo_t *cr_;
};

// --- Housing --------------------------------------------------------------

// A dark grey bezel ring between two radii about `centre`: lit towards the
// upper left, shaded towards the lower right, with a dark lip at the dial.
void draw_bezel(Canvas &canvas, Point centre, double inner_radius, double outer_radius);

// One domed, slotted screw head `diameter` across, its slot turned to
// `slot_angle` (degrees clockwise from straight up).
void draw_screw(Canvas &canvas, Point centre, double diameter, double slot_angle);

// A screw head at each centre, every slot turned differently (the turns come
// from the canvas's seed).
void draw_screws(Canvas &canvas, std::initializer_list<Point> centres, double diameter);

// A dark, finely grained, near-black disc: seeded noise over `paint`, never
// pure black. Draw it before the marks and numerals that sit on it.
void draw_grained_dial(Canvas &canvas, Point centre, double radius, Colour paint = dial_paint);

// --- Scales ---------------------------------------------------------------

// A straight mark at `angle` about `centre`, from `inner_radius` out to
// `outer_radius`, `width` pixels wide, with square ends.
void draw_mark(Canvas &canvas, Point centre, double angle, double inner_radius,
               double outer_radius, double width, Colour colour = warm_white);

// A band along the circle of `radius` about `centre`, `width` wide, swept
// clockwise from `from_angle` to `to_angle`.
void draw_arc(Canvas &canvas, Point centre, double radius, double from_angle, double to_angle,
              double width, Colour colour = warm_white);

// --- Lettering --------------------------------------------------------------

enum class Font {
  technical,    // osifont: the narrow technical letter of instrument dials
  narrow,       // PT Sans Narrow
  narrow_bold,  // PT Sans Narrow Bold: where a stroke must be heavier
  serif,        // PT Serif
  serif_bold,   // PT Serif Bold
};

struct TextStyle {
  Font font = Font::technical;
  Colour colour = warm_white;
  // Extra space between letters, in pixels, before fitting.
  double letter_spacing = 0;
  // In a box: widen the letter spacing so the word fills the box's width
  // when its height alone limits it. Glyphs keep their shape either way.
  bool spread = false;
  // Degrees clockwise the text is turned about its centre (0 = upright).
  double turn = 0;
  // Pixels of stroke added round every glyph, for a heavier letter of the
  // same shape. Heights and boxes include it.
  double weight = 0;
};

// Text whose ink is `height` pixels tall, centred on `centre`. Numerals and
// capitals of one height line up across gauges this way.
void draw_text(Canvas &canvas, std::string_view utf8, Point centre, double height,
               const TextStyle &style = {});

// Upright text centred at `angle` and `radius` about `centre`: numerals round
// a dial.
void draw_numeral(Canvas &canvas, std::string_view utf8, Point centre, double angle,
                  double radius, double height, const TextStyle &style = {});

// Text scaled evenly until its ink fills `box` in one direction, centred in
// it. (With style.turn the box is the text's own, turned with it.)
void draw_text_in_box(Canvas &canvas, std::string_view utf8, Box box,
                      const TextStyle &style = {});

// --- Caps and plates --------------------------------------------------------

// A round, domed cap `diameter` across: a hub cap over needles.
void draw_cap(Canvas &canvas, Point centre, double diameter, Colour colour = plate_grey);

// Fills the current cairo path as a painted plate (a soft top-left light and
// a thin dark edge) and clears the path. For plates of any outline.
void fill_plate_path(Canvas &canvas, Colour colour = plate_grey);

// A plate with rounded corners over `box`.
void draw_plate(Canvas &canvas, Box box, double corner_radius, Colour colour = plate_grey);

// Sets cairo's source to `colour` (for shapes drawn through cr()).
void set_colour(cairo_t *cr, Colour colour);

}  // namespace art
