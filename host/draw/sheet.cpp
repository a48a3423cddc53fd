/*
 * Draws a calibration sheet: a gauge's face without its needles, a ray from each needle's pivot
 * for every table point, and beside it a table of the same values and angles. needle_scale turns
 * each needle's calibration into a NeedleScale, from which both the rays and the table rows are
 * made. All text is measured on a scratch surface first, because the sheet's size depends on it,
 * so the fonts and line steps used in measuring must match those used in drawing. Painting then
 * goes from the back forwards: title, face, rays, pivots, labels, table. A needle's index links
 * its scale, table, rays and colour.
 */
#include "draw/sheet.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/cairo_image.h"
#include "format/text.h"
#include "sim/needle_scale.h"
#include "format/text.h"

namespace gaugehost {

// Works byte by byte, so a UTF-8 letter of two bytes becomes two escapes, and a lone byte 0xE9
// becomes \xE9. The result is plain ASCII, which cairo accepts as text; bytes that are not valid
// UTF-8 would put its context into an error state.
std::string ascii_label(const std::string &text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 0x7F gives a shift between 8 and 15 and not a negative index
  // into `digits`.
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

namespace {

constexpr int face_zoom = sheet_face_zoom;
constexpr double margin = 24;
constexpr double label_room = 60;  // around the face, for the labels past the rays' ends
// Holds the title's baseline at 24 + 16 = 40 and the subtitle's at 24 + 36 = 60; change them
// together.
constexpr double title_height = 64;
// The face's corner, 24 + 60 = 84 across and 64 + 60 = 124 down, is also given by shared
// constants; the build stops if the layout here moves away from them.
static_assert(margin + label_room == sheet_face_left && title_height + label_room == sheet_face_top);
constexpr double table_gap = 28;
constexpr const char *font_family = "PT Sans Narrow";
constexpr std::size_t sheet_entries_at_most = 64;
constexpr int sheet_face_at_most = 2048;  // eight times a gauge face, twice that on the sheet

struct Colour {
  double r, g, b;
};
constexpr Colour paper{0.17, 0.19, 0.18};  // the panel sheet's paint
constexpr Colour ink{0.92, 0.92, 0.88};
constexpr Colour dim{0.64, 0.66, 0.62};
// One colour per needle, in drawing order; bright enough for a dark dial.
constexpr Colour needle_colours[] = {
    {1.00, 0.72, 0.22}, {0.35, 0.80, 1.00}, {1.00, 0.46, 0.74}, {0.55, 0.92, 0.40}};

// Starts over after the last colour, so the fifth needle (index 4) looks like the first.
const Colour &needle_colour(std::size_t i) {
  return needle_colours[i % std::size(needle_colours)];
}

void set_colour(cairo_t *cr, const Colour &c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void set_font(cairo_t *cr, double size, bool bold) {
  cairo_select_font_face(cr, font_family, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// The advance, which counts trailing space, measured in whatever font is set on `cr`; call
// set_font first.
double text_width(cairo_t *cr, const std::string &text) {
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  return ext.x_advance;
}

// Text with its baseline at `y`, starting at x (align 0), centred on x
// (0.5) or ending at x (1).
void show_text(cairo_t *cr, const std::string &text, double x, double y, double align = 0) {
  cairo_move_to(cr, x - align * text_width(cr, text), y);
  cairo_show_text(cr, text.c_str());
}

// Boxes that only touch along an edge do not overlap, so labels may sit flush against each other.
struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// One ray: the entries of a needle that share a face point (an end stop
// holds two), drawn and labelled once.
struct Ray {
  // Index into `scales`, and through needle_colour the ray's colour.
  std::size_t needle = 0;
  double direction = 0;
  double length = 0;  // sheet pixels from the pivot: the needle's reach
  double point_distance = 0;  // and the table point's distance
  FacePoint point;
  // Gets a bar across the ray's end.
  bool stop = false;
  // The values of all the entries on this point, joined with " / ".
  std::string label;
};

std::string degrees_text(double degrees) { return fixed(degrees, 2) + "\u00b0"; }

// Sizes the cells, the headings and the measured widths alike; the last column is the one set left
// and in the needle's colour.
constexpr int columns = 7;
struct TableRow {
  std::string cells[columns];
};

constexpr const char *table_heads[columns] = {"#",    "value",      "face point", "angle",
                                              "turn", "from first", ""};
constexpr double column_gap = 14;

// The three strings take one line each above the rows, and both the height sum and the drawing
// count on that.
struct NeedleTable {
  std::string heading, detail, ends;
  std::vector<TableRow> rows;
};

constexpr double heading_size = 17, detail_size = 13.5, row_size = 14.5;
constexpr double heading_line = 24, detail_line = 18, row_line = 19, needle_gap = 16;

// Needs at least one entry, since it reads the first and the last; needle_table needs the same for
// its `last`.
std::string ends_text(const NeedleScale &s) {
  const std::string low = number_text(s.entries.front().value);
  const std::string high = number_text(s.entries.back().value);
  std::string text = "scale " + low + " to " + high + ": ";
  if (s.stop_at_first && s.stop_at_last) return text + "end stops at both ends";
  if (s.stop_at_first) return text + "end stop at " + low + ", turns on past " + high;
  if (s.stop_at_last) return text + "end stop at " + high + ", turns on below " + low;
  return text + "no end stop, turns on past both ends";
}

NeedleTable needle_table(std::size_t index, const NeedleScale &s) {
  const Element &n = *s.needle;
  NeedleTable t;
  t.heading = "Needle " + std::to_string(index + 1) + " \u00b7 bitmap " +
              std::to_string(n.resource_id) + " \u00b7 token " + std::to_string(n.variable.token);
  t.detail = "pivot (" + std::to_string(n.position.x) + ", " + std::to_string(n.position.y) +
             ") on the face, hub (" + std::to_string(n.pivot.x) + ", " + std::to_string(n.pivot.y) +
             ") in the bitmap \u00b7 at most " + std::to_string(n.max_degrees_per_tick) +
             "\u00b0 per update";
  t.ends = ends_text(s);
  const std::size_t last = s.entries.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const ScaleEntry &e = s.entries[i];
    TableRow r;
    r.cells[0] = std::to_string(i + 1);
    r.cells[1] = number_text(e.value);
    r.cells[2] = "(" + std::to_string(e.point.x) + ", " + std::to_string(e.point.y) + ")";
    r.cells[3] = degrees_text(e.direction);
    // The first entry has none before it to turn from, so its cell stays empty.
    r.cells[4] = i == 0 ? "" : "+" + degrees_text(e.turn);
    r.cells[5] = degrees_text(e.along);
    // An end stop is two entries at one point, so both rows are marked: with five entries, rows 1
    // and 2 for a stop at the first, rows 4 and 5 for one at the last.
    if ((s.stop_at_first && i <= 1) || (s.stop_at_last && i + 1 >= last)) r.cells[6] = "end stop";
    t.rows.push_back(r);
  }
  return t;
}

}  // namespace

// The colour as bytes, rounded to nearest: 0.72 becomes 184.
Rgb sheet_needle_colour(std::size_t needle) {
  const Colour &c = needle_colour(needle);
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// Everything that can be refused (no needles, too many entries, a needle without its bitmap, too
// large a face) is refused before the first cairo surface is made.
RgbaImage draw_calibration_sheet(const Module &module, const Gauge &gauge, BitmapSource &bitmaps,
                                 IconFrameSource &frames) {
  const std::vector<const Element *> needles = gauge.needles();
  if (needles.empty())
    throw UsageError("gauge \"" + printable(gauge.name) +
                     "\" has no needles, so it has no calibration to draw");

  std::vector<NeedleScale> scales;
  for (const Element *n : needles) {
    // Every entry gets a ray, a label and a row; past this many they would
    // only pile up (and their labels take long to place).
    if (n->calibration_table.size() > sheet_entries_at_most)
      throw ModuleError(needle_label(gauge, *n) + " has " + std::to_string(n->calibration_table.size()) +
                        " calibration entries; a sheet draws at most " +
                        std::to_string(sheet_entries_at_most));
    const IndexedImage *bitmap = bitmaps.find(n->resource_id);
    if (!bitmap)
      throw MissingBitmap(needle_label(gauge, *n) + ": the module has no bitmap resource " +
                          std::to_string(n->resource_id));
    // The reach is how far the bitmap extends right of its hub: 60 wide with the hub at 12 gives
    // 48. A hub at or past the right edge gives 0, which the ray code below takes as unknown.
    scales.push_back(needle_scale(gauge, *n, std::max(0, bitmap->width - n->pivot.x)));
  }

  // The face: every layer but the needles, so the rays stand clear.
  Gauge face_only = gauge;
  std::erase_if(face_only.elements_in_order,
                [](const Element &e) { return e.kind == ElementKind::needle; });
  // Composed with no variable values, so the sheet does not depend on any state of the simulation.
  const RgbaImage face = compose_gauge(face_only, bitmaps, VariableValues{}, frames).image;
  if (face.width > sheet_face_at_most || face.height > sheet_face_at_most)
    throw ModuleError("gauge \"" + gauge.name + "\" has a face of " + std::to_string(face.width) +
                      " x " + std::to_string(face.height) + " pixels; a sheet draws faces up to " +
                      std::to_string(sheet_face_at_most) + " a side");

  std::vector<NeedleTable> tables;
  for (std::size_t i = 0; i < scales.size(); ++i) tables.push_back(needle_table(i, scales[i]));

  // Measure the table with a scratch context.
  cairo_surface_t *scratch = new_surface(1, 1, "a scratch surface");
  cairo_t *m = cairo_create(scratch);
  // Shared by all the needles, so that their columns line up down the sheet.
  double column_width[columns] = {};
  for (int c = 0; c < columns; ++c) {
    set_font(m, detail_size, false);
    column_width[c] = text_width(m, table_heads[c]);
  }
  // The loop expects the row font at the top of each round, and sets it again at its end after
  // measuring the headings.
  set_font(m, row_size, false);
  double text_block = 0, table_height = 0;
  for (const NeedleTable &t : tables) {
    for (const TableRow &r : t.rows)
      for (int c = 0; c < columns; ++c)
        column_width[c] = std::max(column_width[c], text_width(m, r.cells[c]));
    set_font(m, heading_size, true);
    text_block = std::max(text_block, text_width(m, t.heading));
    set_font(m, detail_size, false);
    text_block = std::max({text_block, text_width(m, t.detail), text_width(m, t.ends)});
    set_font(m, row_size, false);
    // Must equal what the drawing adds to `y` for one needle; the extra 1 is the line of column
    // heads. Three entries take 24 + 36 + 76 + 16 = 152.
    table_height += heading_line + 2 * detail_line + row_line * (t.rows.size() + 1) + needle_gap;
  }
  const std::string note_lines[] = {
      "Angles in degrees clockwise from straight up about the needle's pivot.",
      "Turn: clockwise from the entry before. A bar across a ray is an end stop."};
  set_font(m, detail_size, false);
  for (const std::string &line : note_lines) text_block = std::max(text_block, text_width(m, line));
  table_height += 2 * detail_line;
  double rows_width = 0;
  for (double w : column_width) rows_width += w + column_gap;
  const double table_width = std::max(text_block, rows_width);

  const std::string title = ascii_label(gauge.name) + " \u00b7 calibration";
  std::string file = module.pe.name();
  // Keeps only what follows the last slash, so the sheet does not show the folder.
  if (const auto slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
  const std::string subtitle =
      ascii_label(file) + " \u00b7 gauge " + std::to_string(gauge.index + 1) + " of " +
      std::to_string(module.records.gauges.size()) + " \u00b7 face " + std::to_string(face.width) +
      " \u00d7 " + std::to_string(face.height) + " drawn at " + std::to_string(face_zoom) +
      "\u00d7, without its needles";
  // The same sizes and weights as where the title is painted, or a long title could run off the
  // sheet.
  set_font(m, 24, true);
  double title_width = text_width(m, title);
  set_font(m, detail_size, false);
  title_width = std::max(title_width, text_width(m, subtitle));
  cairo_destroy(m);
  cairo_surface_destroy(scratch);

  const double face_w = double(face.width) * face_zoom, face_h = double(face.height) * face_zoom;
  const double face_left = margin + label_room, face_top = title_height + label_room;
  const double table_left = face_left + face_w + label_room + table_gap;
  // Whichever reaches further right, the table or the title; a short table under a long gauge name
  // is the second case.
  const double width = std::max(table_left + table_width + margin, 2 * margin + title_width);
  // The table starts level with the face, label_room below the title, while the face needs that
  // room below it as well. A face 256 high with a short table gives 64 + 512 + 120 + 24 = 720.
  const double height =
      title_height + std::max(face_h + 2 * label_room, table_height + label_room) + margin;

  // Rounded up, so a fraction of a pixel does not cut the right or bottom edge.
  cairo_surface_t *sheet = new_surface(int(std::ceil(width)), int(std::ceil(height)), "the sheet");
  cairo_t *cr = cairo_create(sheet);
  set_colour(cr, paper);
  cairo_paint(cr);

  set_colour(cr, ink);
  set_font(cr, 24, true);
  show_text(cr, title, margin, margin + 16);
  set_colour(cr, dim);
  set_font(cr, detail_size, false);
  show_text(cr, subtitle, margin, margin + 36);

  // The face, each pixel a 2 x 2 block.
  {
    cairo_surface_t *f = surface_from_image(face);
    cairo_save(cr);
    cairo_translate(cr, face_left, face_top);
    cairo_scale(cr, face_zoom, face_zoom);
    cairo_set_source_surface(cr, f, 0, 0);
    // The filter belongs to the source pattern, so it is set after the source. Nearest keeps each
    // face pixel a hard-edged block where cairo's default would blur it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    // Undoes the shift and zoom; everything after this is in sheet pixels.
    cairo_restore(cr);
    cairo_surface_destroy(f);
  }

  // Face pixel (x, y) is a 2 x 2 block; rays start from its lower right
  // pixel's centre, so that rays straight up, down or across are crisp one
  // pixel lines instead of two half-covered ones.
  auto sheet_x = [&](double x) { return face_left + face_zoom * x + face_zoom / 2.0 + 0.5; };
  // At zoom 2, face row 10 covers sheet rows 144 and 145 and gives 124 + 20 + 1 + 0.5 = 145.5, the
  // centre of the second.
  auto sheet_y = [&](double y) { return face_top + face_zoom * y + face_zoom / 2.0 + 0.5; };

  std::vector<Ray> rays;
  for (std::size_t i = 0; i < scales.size(); ++i) {
    const NeedleScale &s = scales[i];
    const Element &n = *s.needle;
    const std::size_t count = s.entries.size();
    for (std::size_t k = 0; k < count;) {
      // Runs j past the neighbours at the same point. Points A A B C C make three rays, from
      // entries 0-1, 2 and 3-4. Only consecutive entries merge: a point met again later gets a ray
      // of its own.
      std::size_t j = k + 1;
      while (j < count && s.entries[j].point.x == s.entries[k].point.x &&
             s.entries[j].point.y == s.entries[k].point.y)
        ++j;
      Ray r;
      r.needle = i;
      r.direction = s.entries[k].direction;
      r.point = s.entries[k].point;
      r.point_distance =
          face_zoom * std::hypot(double(r.point.x - n.position.x), double(r.point.y - n.position.y));
      // Out to the needle's tip, where the reading is; a needle without a
      // bitmap width to go by reaches its table point.
      r.length = s.reach > 0 ? face_zoom * s.reach : r.point_distance;
      // The first ray starts at entry 0 and the last ends at `count`, so the stop falls on the
      // merged ray that holds both of its entries.
      r.stop = (s.stop_at_first && k == 0) || (s.stop_at_last && j == count);
      for (std::size_t e = k; e < j; ++e) r.label += (e == k ? "" : " / ") + number_text(s.entries[e].value);
      rays.push_back(r);
      k = j;
    }
  }

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const Ray &r : rays) {
    const Element &n = *scales[r.needle].needle;
    const double ox = sheet_x(n.position.x), oy = sheet_y(n.position.y);
    const double a = r.direction * std::numbers::pi / 180.0;
    // Direction runs clockwise from up and y grows downwards, hence sine for x and minus cosine
    // for y: 90 degrees gives (1, 0), to the right.
    const double ux = std::sin(a), uy = -std::cos(a);
    const double ex = ox + ux * r.length, ey = oy + uy * r.length;
    // A dark line under the coloured one keeps the ray visible on white marks.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, ox, oy);
    cairo_line_to(cr, ex, ey);
    cairo_stroke(cr);
    set_colour(cr, needle_colour(r.needle));
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, ox, oy);
    cairo_line_to(cr, ex, ey);
    cairo_stroke(cr);
    // The table point itself, faintly joined on when it lies past the tip
    // (only its direction counts, so it may lie anywhere on the ray).
    if (r.point_distance > r.length + 1) {
      const double dash[] = {3, 4};
      set_colour(cr, needle_colour(r.needle), 0.5);
      cairo_set_line_width(cr, 1);
      cairo_set_dash(cr, dash, 2, 0);
      cairo_move_to(cr, ex, ey);
      cairo_line_to(cr, ox + ux * r.point_distance, oy + uy * r.point_distance);
      cairo_stroke(cr);
      // Back to a solid line, or the circle, the stop bar and the rays after it would be dashed
      // too.
      cairo_set_dash(cr, nullptr, 0, 0);
    }
    // Full colour and width again, as the dashed line may have left them faint and thin.
    set_colour(cr, needle_colour(r.needle));
    cairo_set_line_width(cr, 1.2);
    // The stroke before it emptied the path. With a current point left over, cairo_arc would first
    // draw a line from there to the circle.
    cairo_arc(cr, sheet_x(r.point.x), sheet_y(r.point.y), 3, 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
    if (r.stop) {
      cairo_set_line_width(cr, 2.5);
      // (-uy, ux) is the ray turned a quarter, so the bar runs 7 pixels to either side of the tip;
      // on a ray straight up it is level.
      cairo_move_to(cr, ex - uy * 7, ey + ux * 7);
      cairo_line_to(cr, ex + uy * 7, ey - ux * 7);
      cairo_stroke(cr);
    }
  }
  // The pivots, over the rays.
  for (std::size_t i = 0; i < scales.size(); ++i) {
    // A second pass, so that no ray of a later needle crosses a pivot already drawn.
    const Element &n = *scales[i].needle;
    set_colour(cr, needle_colour(i));
    cairo_set_line_width(cr, 1.5);
    cairo_arc(cr, sheet_x(n.position.x), sheet_y(n.position.y), 4, 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
  }

  // Labels past the rays' ends. Entries a pixel apart, or on two hands of
  // one pivot, would print on top of each other, so each label takes the
  // free place nearest its ray's end: further out, or beside the ray, but
  // never outside the room round the face.
  const Box room{margin, title_height, face_left + face_w + label_room, face_top + face_h + label_room};
  set_font(cr, 14, true);
  // Boxes already taken. Labels are placed in ray order, so earlier ones get the better places and
  // are never moved for later ones.
  std::vector<Box> placed;
  for (const Ray &r : rays) {
    const Element &n = *scales[r.needle].needle;
    const double ox = sheet_x(n.position.x), oy = sheet_y(n.position.y);
    const double a = r.direction * std::numbers::pi / 180.0;
    const double ux = std::sin(a), uy = -std::cos(a);  // along the ray
    const double tx = -uy, ty = ux;                     // clockwise beside it
    cairo_text_extents_t ext;
    cairo_text_extents(cr, r.label.c_str(), &ext);
    // The ink's size with a little air, 3 pixels at each side and 2.5 above and below, so
    // neighbouring labels do not touch.
    const double w = ext.width + 6, h = ext.height + 5;
    // Half the box's extent along the ray: half its width for a level ray, half its height for an
    // upright one. It keeps the near side of the label clear of the tip at every angle.
    const double half_along = std::fabs(ux) * w / 2 + std::fabs(uy) * h / 2;
    const double half_beside = std::fabs(tx) * w / 2 + std::fabs(ty) * h / 2;
    struct Place {
      double cost, out, beside;
    };
    // The 42 places tried: six steps outwards, each with up to three steps to either side. A step
    // out costs 1, a step clockwise 1.3 and one the other way 1.4, so they are tried in that order
    // after the place right at the tip.
    std::vector<Place> places;
    for (int step_out = 0; step_out < 6; ++step_out)
      for (int step_beside = -3; step_beside <= 3; ++step_beside)
        places.push_back({step_out + 1.3 * std::abs(step_beside) + (step_beside < 0 ? 0.1 : 0),
                          step_out * 12.0, step_beside * (2 * half_beside + 2)});
    // Stable, so places of equal cost keep the order they were listed in and the same gauge gives
    // the same sheet.
    std::stable_sort(places.begin(), places.end(),
                     [](const Place &x, const Place &y) { return x.cost < y.cost; });
    auto box_at = [&](const Place &p) {
      // From the pivot to the label's centre: on an upright ray 96 long, a box 15 high is centred
      // at 96 + 5 + 7.5 = 108.5, leaving 5 pixels beyond the tip.
      const double radius = r.length + 5 + half_along + p.out;
      const double cx = ox + ux * radius + tx * p.beside, cy = oy + uy * radius + ty * p.beside;
      return Box{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    };
    // The cheapest place, kept when the search finds none that is free, so every ray gets its
    // label.
    Box box = box_at(places.front());
    for (const Place &p : places) {
      const Box candidate = box_at(p);
      const bool inside = candidate.x0 >= room.x0 && candidate.y0 >= room.y0 &&
                          candidate.x1 <= room.x1 && candidate.y1 <= room.y1;
      // Checks against other labels alone; a label may still lie across another needle's ray,
      // which is why it gets a dark outline.
      if (inside && std::none_of(placed.begin(), placed.end(),
                                 [&](const Box &b) { return b.overlaps(candidate); })) {
        box = candidate;
        break;
      }
    }
    placed.push_back(box);
    // Goes from the box's centre to the text's origin. The bearings say where the ink begins
    // relative to that origin, so it is the ink that ends up centred.
    cairo_move_to(cr, (box.x0 + box.x1) / 2 - ext.width / 2 - ext.x_bearing,
                  (box.y0 + box.y1) / 2 - ext.height / 2 - ext.y_bearing);
    cairo_text_path(cr, r.label.c_str());
    cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Keeps the outline's path for the fill that follows. The fill must come second, as the 3
    // pixel dark line also covers the inner edge of the letters.
    cairo_stroke_preserve(cr);
    set_colour(cr, needle_colour(r.needle));
    cairo_fill(cr);
  }

  // The table of value -> angle, needle by needle.
  double y = face_top;
  // `y` is the running baseline down the table and each step adds to it, in the amounts that
  // table_height was summed from.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const NeedleTable &t = tables[i];
    set_colour(cr, needle_colour(i));
    set_font(cr, heading_size, true);
    y += heading_line - 6;
    show_text(cr, t.heading, table_left, y);
    set_colour(cr, dim);
    set_font(cr, detail_size, false);
    y += detail_line;
    show_text(cr, t.detail, table_left, y);
    y += detail_line;
    show_text(cr, t.ends, table_left, y);
    y += row_line;
    // Numbers right-aligned in their columns, the row number too.
    // The last column, a word, is set left; the rest right.
    auto column_x = [&](int c) {
      double x = table_left;
      for (int k = 0; k < c; ++k) x += column_width[k] + column_gap;
      // Numbers are placed by the right edge of their column and the last column by its left edge,
      // which is why the calls below pass align 1 and 0.
      return c == columns - 1 ? x : x + column_width[c];
    };
    for (int c = 0; c < columns; ++c)
      show_text(cr, table_heads[c], column_x(c), y, c == columns - 1 ? 0 : 1);
    set_font(cr, row_size, false);
    for (const TableRow &row : t.rows) {
      y += row_line;
      for (int c = 0; c < columns; ++c) {
        // Set for each cell, because the last column changes it to the needle's colour.
        set_colour(cr, c == columns - 1 ? needle_colour(i) : ink);
        show_text(cr, row.cells[c], column_x(c), y, c == columns - 1 ? 0 : 1);
      }
    }
    // The 6 gives back what was taken off the heading's line above, so the needle's total still
    // matches the measured height.
    y += needle_gap + 6;
  }
  set_colour(cr, dim);
  set_font(cr, detail_size, false);
  // Carries on from the same `y`, so the notes follow the last needle's rows; their two lines are
  // in table_height as well.
  for (const std::string &line : note_lines) {
    y += detail_line;
    show_text(cr, line, table_left, y);
  }

  cairo_destroy(cr);
  // The result holds its own pixels, so the surface can be released straight after.
  RgbaImage out = image_from_surface(sheet);
  cairo_surface_destroy(sheet);
  return out;
}

}  // namespace gaugehost
