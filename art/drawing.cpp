// The shared drawing helpers. See drawing.h for the coordinate and angle
// conventions.
#include "drawing.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace art {

namespace {

constexpr double pi = 3.14159265358979323846;

double radians(double degrees) { return degrees * pi / 180.0; }

// A stateless hash of a few words, so noise at a pixel never depends on the
// order pixels are visited in.
std::uint32_t hash(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ a;
  for (std::uint32_t w : {b, c}) {
    h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Uniform in [-1, 1).
double noise(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return hash(a, b, c) / 2147483648.0 - 1.0;
}

Colour shade(Colour c, double factor) {
  auto f = [factor](int v) { return std::clamp(static_cast<int>(std::lround(v * factor)), 0, 255); };
  return {f(c.r), f(c.g), f(c.b)};
}

void add_stop(cairo_pattern_t *p, double offset, Colour c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, offset, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// A linear gradient across the disc of `radius` about `centre`, from its
// upper-left edge (offset 0) to its lower-right edge (offset 1): the cockpit
// light falls from the upper left.
cairo_pattern_t *light_gradient(Point centre, double radius) {
  const double d = radius * std::sqrt(0.5);
  return cairo_pattern_create_linear(centre.x - d, centre.y - d, centre.x + d, centre.y + d);
}

// --- Fonts -------------------------------------------------------------------

struct LoadedFont {
  FT_Face face = nullptr;
  cairo_font_face_t *cairo_face = nullptr;
};

const char *font_path(Font font) {
  switch (font) {
    case Font::technical: return KVL_FONT_TECHNICAL;
    case Font::narrow: return KVL_FONT_NARROW;
    case Font::narrow_bold: return KVL_FONT_NARROW_BOLD;
    case Font::serif: return KVL_FONT_SERIF;
    case Font::serif_bold: return KVL_FONT_SERIF_BOLD;
  }
  return KVL_FONT_TECHNICAL;
}

cairo_font_face_t *font_face(Font font) {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
      std::fprintf(stderr, "painter: cannot start FreeType\n");
      std::exit(1);
    }
    return lib;
  }();
  static LoadedFont loaded[5];
  LoadedFont &f = loaded[static_cast<int>(font)];
  if (!f.cairo_face) {
    const char *path = font_path(font);
    if (FT_New_Face(library, path, 0, &f.face) != 0) {
      std::fprintf(stderr, "painter: cannot open font %s\n", path);
      std::exit(1);
    }
    // No hinting: outlines scale exactly, so a word measured at one size
    // fills its box at another.
    f.cairo_face = cairo_ft_font_face_create_for_ft_face(f.face, FT_LOAD_NO_HINTING);
  }
  return f.cairo_face;
}

// A run of glyphs laid out at font size 100 from the origin, and its ink box.
struct GlyphRun {
  std::vector<cairo_glyph_t> glyphs;
  double ink_x, ink_y, ink_width, ink_height;  // at size 100, no extra spacing
};

constexpr double layout_size = 100.0;

cairo_font_options_t *unhinted_options() {
  static cairo_font_options_t *options = [] {
    cairo_font_options_t *o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
  }();
  return options;
}

cairo_scaled_font_t *layout_font(Font font) {
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, layout_size, layout_size);
  cairo_matrix_init_identity(&identity);
  return cairo_scaled_font_create(font_face(font), &size, &identity, unhinted_options());
}

GlyphRun lay_out(std::string_view utf8, Font font) {
  cairo_scaled_font_t *sf = layout_font(font);
  cairo_glyph_t *glyphs = nullptr;
  int count = 0;
  cairo_status_t status = cairo_scaled_font_text_to_glyphs(
      sf, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count, nullptr, nullptr,
      nullptr);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "painter: cannot lay out \"%.*s\"\n", static_cast<int>(utf8.size()),
                 utf8.data());
    std::exit(1);
  }
  GlyphRun run;
  run.glyphs.assign(glyphs, glyphs + count);
  cairo_glyph_free(glyphs);
  cairo_text_extents_t ink;
  cairo_scaled_font_glyph_extents(sf, run.glyphs.data(), count, &ink);
  cairo_scaled_font_destroy(sf);
  run.ink_x = ink.x_bearing;
  run.ink_y = ink.y_bearing;
  run.ink_width = ink.width;
  run.ink_height = ink.height;
  return run;
}

// Fills `run` scaled by `scale` with `spacing` pixels added after each glyph,
// its ink box centred on `centre` and turned by `turn` degrees.
void fill_run(Canvas &canvas, const GlyphRun &run, Font font, double scale, double spacing,
              Point centre, const TextStyle &style) {
  if (run.glyphs.empty() || run.ink_height <= 0) return;
  cairo_t *cr = canvas.cr();
  std::vector<cairo_glyph_t> glyphs = run.glyphs;
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i].x += i * spacing / scale;
  const double ink_w = run.ink_width + (glyphs.size() - 1) * spacing / scale;
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, radians(style.turn));
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -(run.ink_x + ink_w / 2), -(run.ink_y + run.ink_height / 2));
  cairo_set_font_face(cr, font_face(font));
  cairo_set_font_size(cr, layout_size);
  cairo_set_font_options(cr, unhinted_options());
  cairo_new_path(cr);
  cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  set_colour(cr, style.colour);
  if (style.weight > 0) {
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2 * style.weight / scale);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace

Point polar(Point centre, double angle, double radius) {
  const double a = radians(angle);
  return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}

void set_colour(cairo_t *cr, Colour c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

// --- Canvas ------------------------------------------------------------------

Canvas::Canvas(int width, int height, std::uint32_t seed)
    : width_(width), height_(height), seed_(seed) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cr_ = cairo_create(surface_);
  // Points name pixel centres: see drawing.h.
  cairo_translate(cr_, 0.5, 0.5);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr_, unhinted_options());
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// --- Housing -----------------------------------------------------------------

void draw_bezel(Canvas &canvas, Point centre, double inner_radius, double outer_radius) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  const double width = outer_radius - inner_radius;

  // The ring itself: lit at the upper left, in shade at the lower right.
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, outer_radius, 0, 2 * pi);
  cairo_arc_negative(cr, centre.x, centre.y, inner_radius, 2 * pi, 0);
  cairo_pattern_t *ring = light_gradient(centre, outer_radius);
  add_stop(ring, 0.0, shade(bezel_grey, 1.75));
  add_stop(ring, 0.35, shade(bezel_grey, 1.15));
  add_stop(ring, 0.65, shade(bezel_grey, 0.85));
  add_stop(ring, 1.0, shade(bezel_grey, 0.45));
  cairo_set_source(cr, ring);
  cairo_fill(cr);
  cairo_pattern_destroy(ring);

  // A rounded crown: a soft darker band in the middle of the ring, so it
  // reads as a turned edge rather than a flat washer.
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, inner_radius + width * 0.55, 0, 2 * pi);
  cairo_set_line_width(cr, width * 0.35);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_stroke(cr);

  // The outer edge and the lip down to the dial: dark lines that catch the
  // light on the side away from it.
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, outer_radius - 0.6, 0, 2 * pi);
  cairo_set_line_width(cr, 1.2);
  set_colour(cr, shade(bezel_grey, 0.35));
  cairo_stroke(cr);

  // A thin polished chamfer near the outer edge that catches the light at
  // the upper left and fades away round to the sides.
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, outer_radius - 2.2, 0, 2 * pi);
  cairo_pattern_t *gleam = light_gradient(centre, outer_radius);
  cairo_pattern_add_color_stop_rgba(gleam, 0.0, 1, 1, 0.97, 0.55);
  cairo_pattern_add_color_stop_rgba(gleam, 0.45, 1, 1, 0.97, 0.0);
  cairo_pattern_add_color_stop_rgba(gleam, 0.9, 1, 1, 0.97, 0.0);
  cairo_pattern_add_color_stop_rgba(gleam, 1.0, 1, 1, 0.97, 0.12);
  cairo_set_source(cr, gleam);
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
  cairo_pattern_destroy(gleam);

  const double lip = std::min(3.0, width * 0.25);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, inner_radius + lip / 2, 0, 2 * pi);
  cairo_pattern_t *step = light_gradient(centre, inner_radius);
  add_stop(step, 0.0, shade(bezel_grey, 0.35));
  add_stop(step, 1.0, shade(bezel_grey, 1.25));
  cairo_set_source(cr, step);
  cairo_set_line_width(cr, lip);
  cairo_stroke(cr);
  cairo_pattern_destroy(step);

  cairo_restore(cr);
}

void draw_screw(Canvas &canvas, Point centre, double diameter, double slot_angle) {
  cairo_t *cr = canvas.cr();
  const double r = diameter / 2;
  cairo_save(cr);

  // Domed head: a highlight up and to the left of the middle.
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, r, 0, 2 * pi);
  cairo_pattern_t *dome = cairo_pattern_create_radial(centre.x - r * 0.35, centre.y - r * 0.4,
                                                      r * 0.1, centre.x, centre.y, r);
  add_stop(dome, 0.0, {150, 150, 148});
  add_stop(dome, 0.45, {92, 92, 92});
  add_stop(dome, 1.0, {38, 38, 40});
  cairo_set_source(cr, dome);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(dome);
  cairo_set_line_width(cr, 1.0);
  set_colour(cr, {26, 26, 28});
  cairo_stroke(cr);

  // The slot, with its lit far wall.
  const double slot = std::max(2.0, diameter * 0.15);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, radians(slot_angle));
  cairo_rectangle(cr, -slot / 2, -r * 0.86, slot, r * 1.72);
  set_colour(cr, {14, 14, 15});
  cairo_fill(cr);
  cairo_rectangle(cr, slot / 2 - 0.8, -r * 0.8, 0.8, r * 1.6);
  set_colour(cr, {120, 120, 118});
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_screws(Canvas &canvas, std::initializer_list<Point> centres, double diameter) {
  // Screws as the fitter left them: each slot at its own turn, none of them
  // alike, but the same every build.
  int i = 0;
  for (Point c : centres) {
    // A seeded start, then 47 degrees on per screw: any two slots of one
    // housing then differ by at least 39 degrees, so none look aligned.
    const double start = hash(canvas.seed(), 0x5C2E) % 180;
    draw_screw(canvas, c, diameter, std::fmod(start + i * 47.0, 180.0));
    ++i;
  }
}

void draw_grained_dial(Canvas &canvas, Point centre, double radius, Colour paint) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * pi);
  // The paint under the light: a touch brighter at the upper left.
  cairo_pattern_t *sheen = cairo_pattern_create_radial(
      centre.x - radius * 0.4, centre.y - radius * 0.45, radius * 0.05, centre.x, centre.y,
      radius * 1.1);
  add_stop(sheen, 0.0, shade(paint, 1.35));
  add_stop(sheen, 1.0, shade(paint, 0.85));
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_pattern_destroy(sheen);
  cairo_restore(cr);

  // The grain, pixel by pixel on the finished disc: fine noise of a couple
  // of levels and a coarser mottle, the same in every channel (grey, not
  // coloured), and never down to pure black.
  cairo_surface_t *s = canvas.surface();
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const std::uint32_t seed = canvas.seed();
  const double cell = 5.0;
  auto mottle = [&](double x, double y) {
    const int ix = static_cast<int>(std::floor(x / cell)), iy = static_cast<int>(std::floor(y / cell));
    const double fx = x / cell - ix, fy = y / cell - iy;
    auto at = [&](int gx, int gy) { return noise(seed ^ 0xD1A1u, gx & 0xFFFF, gy & 0xFFFF); };
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
  };
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const double dx = x - centre.x, dy = y - centre.y;
      if (dx * dx + dy * dy > radius * radius) continue;
      std::uint32_t *px = reinterpret_cast<std::uint32_t *>(data + y * stride) + x;
      const int a = (*px >> 24) & 0xFF;
      if (a == 0) continue;
      const double grain = 2.4 * noise(seed, x, y) + 2.0 * mottle(x, y);
      const int delta = static_cast<int>(std::lround(grain * a / 255.0));
      const int floor_level = (4 * a + 254) / 255;
      std::uint32_t out = static_cast<std::uint32_t>(a) << 24;
      for (int shift : {16, 8, 0}) {
        int v = static_cast<int>((*px >> shift) & 0xFF) + delta;
        v = std::clamp(v, floor_level, a);
        out |= static_cast<std::uint32_t>(v) << shift;
      }
      *px = out;
    }
  }
  cairo_surface_mark_dirty(s);
}

// --- Scales ------------------------------------------------------------------

void draw_mark(Canvas &canvas, Point centre, double angle, double inner_radius,
               double outer_radius, double width, Colour colour) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_rotate(cr, radians(angle));
  cairo_new_path(cr);
  cairo_rectangle(cr, -width / 2, -outer_radius, width, outer_radius - inner_radius);
  set_colour(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_arc(Canvas &canvas, Point centre, double radius, double from_angle, double to_angle,
              double width, Colour colour) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, radians(from_angle - 90), radians(to_angle - 90));
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_colour(cr, colour);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// --- Lettering ---------------------------------------------------------------

void draw_text(Canvas &canvas, std::string_view utf8, Point centre, double height,
               const TextStyle &style) {
  const GlyphRun run = lay_out(utf8, style.font);
  if (run.ink_height <= 0) return;
  const double ink = std::max(1.0, height - 2 * style.weight);
  fill_run(canvas, run, style.font, ink / run.ink_height, style.letter_spacing, centre, style);
}

void draw_numeral(Canvas &canvas, std::string_view utf8, Point centre, double angle,
                  double radius, double height, const TextStyle &style) {
  draw_text(canvas, utf8, polar(centre, angle, radius), height, style);
}

void draw_text_in_box(Canvas &canvas, std::string_view utf8, Box box, const TextStyle &style) {
  const GlyphRun run = lay_out(utf8, style.font);
  if (run.ink_height <= 0 || run.ink_width <= 0) return;
  const double gaps = run.glyphs.size() > 1 ? run.glyphs.size() - 1.0 : 0.0;
  double spacing = style.letter_spacing;
  const double box_w = std::max(1.0, box.width() - 2 * style.weight);
  const double box_h = std::max(1.0, box.height() - 2 * style.weight);
  const double by_height = box_h / run.ink_height;
  const double by_width = (box_w - gaps * spacing) / run.ink_width;
  const double scale = std::min(by_height, by_width);
  if (style.spread && gaps > 0 && by_height <= by_width)
    spacing = (box_w - scale * run.ink_width) / gaps;
  fill_run(canvas, run, style.font, scale, spacing, box.centre(), style);
}

// --- Caps and plates ---------------------------------------------------------

void draw_cap(Canvas &canvas, Point centre, double diameter, Colour colour) {
  cairo_t *cr = canvas.cr();
  const double r = diameter / 2;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, r, 0, 2 * pi);
  cairo_pattern_t *dome = cairo_pattern_create_radial(centre.x - r * 0.35, centre.y - r * 0.4,
                                                      r * 0.05, centre.x, centre.y, r);
  add_stop(dome, 0.0, shade(colour, 1.45));
  add_stop(dome, 0.5, colour);
  add_stop(dome, 1.0, shade(colour, 0.6));
  cairo_set_source(cr, dome);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(dome);
  cairo_set_line_width(cr, 1.0);
  set_colour(cr, shade(colour, 0.4));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void fill_plate_path(Canvas &canvas, Colour colour) {
  cairo_t *cr = canvas.cr();
  cairo_save(cr);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_pattern_t *light = cairo_pattern_create_linear(x0, y0, x1, y1);
  add_stop(light, 0.0, shade(colour, 1.25));
  add_stop(light, 1.0, shade(colour, 0.8));
  cairo_set_source(cr, light);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(light);
  cairo_set_line_width(cr, 1.0);
  set_colour(cr, shade(colour, 0.5));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void draw_plate(Canvas &canvas, Box box, double corner_radius, Colour colour) {
  cairo_t *cr = canvas.cr();
  const double x0 = box.x0 - 0.5, y0 = box.y0 - 0.5, x1 = box.x1 + 0.5, y1 = box.y1 + 0.5;
  const double r = std::min({corner_radius, (x1 - x0) / 2, (y1 - y0) / 2});
  cairo_new_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -pi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, pi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, pi / 2, pi);
  cairo_arc(cr, x0 + r, y0 + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
  fill_plate_path(canvas, colour);
}

}  // namespace art
