/*
 * Draws one panel window, or a virtual cockpit's sheet, into a single RGBA picture. The drawing
 * first gathers a face and a rectangle for each gauge, since the layout is worked out from all the
 * rectangles together, and only then makes the image and fills in the background. Faces are then
 * resampled and laid on in file order, placeholders go over them, and a backdrop, if given, goes
 * under the finished picture. PanelModules keeps what it learned about each module, failures
 * included, so gauges sharing a module share one attempt to open it. A bitmap or gauge that fails
 * becomes text in the result, while a window too large throws.
 */
#include "draw/panel_window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "draw/cairo_image.h"
#include "format/errors.h"

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

// The panel paint the sheets use, for a window that names neither a
// bitmap that can be read nor a background_color.
constexpr Rgb default_background{43, 48, 46};
// Checked besides the pixel total, because a long thin window passes that one: 20000 x 10 is only
// 200,000 pixels but is refused for its side. 16384 x 4096 is exactly 2^26 pixels and still
// allowed.
constexpr int largest_window_side = 16384;
// Four times the pixels of a 4096 x 4096 window: every real panel at any
// --scale, and a picture of 256 MiB at most, whatever the file asks for.
constexpr std::int64_t largest_window_pixels = std::int64_t{1} << 26;
// A placeholder for a gauge whose face size is unknown and whose line gives
// no W: the gauges' default size on a panel.
constexpr int placeholder_size = 100;

// Only A to Z change, whatever the locale; other bytes, accented letters among them, pass through
// and so must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
  for (char &c : s) c = lower(c);
  return s;
}

// Which source pixels one destination pixel covers along one axis, and by
// how much of its width each.
struct Share {
  // Index of a pixel column or row in the source image.
  int source;
  // Fraction of the destination pixel's width, so the weights of a pixel lying wholly inside the
  // image add up to 1.
  float weight;
};

// For destination pixels first .. first + count - 1 of `destination`.
std::vector<std::vector<Share>> shares(int source, int destination, int first, int count) {
  std::vector<std::vector<Share>> out(static_cast<std::size_t>(count));
  // Source pixels per destination pixel. Shrinking 3 to 2 gives 1.5: pixel 0 spans 0 to 1.5 and
  // takes source 0 by 0.667 and source 1 by 0.333; pixel 1 spans 1.5 to 3 and takes source 1 by
  // 0.333 and source 2 by 0.667.
  const double step = double(source) / destination;
  for (int i = 0; i < count; ++i) {
    const double from = (first + i) * step, to = (first + i + 1) * step;
    // The bound on `source` matters when rounding puts the last `to` a hair past the edge: without
    // it an index one beyond the image could be listed.
    for (int s = static_cast<int>(std::floor(from)); s < source && s < to; ++s) {
      const double covered = std::min(to, s + 1.0) - std::max(from, double(s));
      // Slivers this thin come from rounding at a pixel boundary, not from real overlap.
      if (covered > 1e-12) out[static_cast<std::size_t>(i)].push_back({s, static_cast<float>(covered / step)});
    }
  }
  return out;
}

// Rounds, then clamps before the cast, because a cast alone would wrap 256 to 0. 127.5 gives 128,
// and anything below zero gives 0.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }


void fill(RgbaImage &canvas, Rgb c) {
  for (std::size_t i = 0; i < canvas.rgba.size(); i += 4) {
    canvas.rgba[i] = c.r;
    canvas.rgba[i + 1] = c.g;
    canvas.rgba[i + 2] = c.b;
    canvas.rgba[i + 3] = 255;
  }
}

// Text fitted into `width`: the size it asks for, or smaller.
void fitted_text(cairo_t *cr, const std::string &text, double cx, double baseline, double size, double width) {
  // The font face must already be chosen on `cr`; only the size is set here.
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  if (ext.x_advance > width && ext.x_advance > 0) {
    // Advance grows nearly in proportion to size, so one correction is enough: text 200 wide at
    // size 15, to fit 100, is set at 7.5.
    size *= width / ext.x_advance;
    cairo_set_font_size(cr, size);
    // The centring below needs the extents of the size finally used, not of the one asked for.
    cairo_text_extents(cr, text.c_str(), &ext);
  }
  // Centres the ink rather than the advance: the bearing is the gap between the pen position and
  // the first ink, so it is taken off as well.
  cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, baseline);
  cairo_show_text(cr, text.c_str());
}

// Crossed dashed boxes, each with the gauge's name and why it is missing.
void draw_placeholders(RgbaImage &canvas, const std::vector<PanelGaugeDrawn> &gauges, int scale) {
  cairo_surface_t *surface = surface_from_image(canvas);
  cairo_t *cr = cairo_create(surface);
  cairo_select_font_face(cr, "PT Sans Narrow", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  for (const PanelGaugeDrawn &g : gauges) {
    // A null gauge is the mark of a placeholder; gauges that were composed are passed over.
    if (g.gauge) continue;
    const PixelRect &r = g.rect;
    // One pixel in from each edge, so a rectangle 100 wide gives a box 98 wide; at least 1, so a
    // tiny rectangle cannot give a negative size.
    const double x = r.left + 1, y = r.top + 1, w = std::max(1, r.width - 2), h = std::max(1, r.height - 2);
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.75);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    const double dash[] = {6.0 * scale, 4.0 * scale};
    cairo_set_source_rgb(cr, 0.85, 0.45, 0.2);
    cairo_set_line_width(cr, 2.0 * scale);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_rectangle(cr, x, y, w, h);
    // The diagonals join the box's path, so the one stroke below draws all three with the same
    // dash.
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y + h);
    cairo_move_to(cr, x + w, y);
    cairo_line_to(cr, x, y + h);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Text shrinks with low boxes. A 98-pixel-high box at scale 1 gets size 15 and a dark band 39
    // high; at h / 6 the band of 2.6 sizes takes about 43 % of the height.
    const double size = std::min(15.0 * scale, h / 6);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_rectangle(cr, x + w * 0.06, y + h / 2 - 1.3 * size, w * 0.88, 2.6 * size);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.95, 0.6, 0.3);
    fitted_text(cr, g.placement->label(), x + w / 2, y + h / 2 - 0.15 * size, size, w * 0.84);
    // Only the part before the first colon fits a box: "cannot draw: ..." shows as "cannot draw".
    // Without a colon find() gives npos and the whole text is shown. The full reason stays in
    // `problem`.
    fitted_text(cr, g.problem.substr(0, g.problem.find(':')), x + w / 2, y + h / 2 + size, size * 0.8, w * 0.84);
  }
  cairo_destroy(cr);
  // The canvas takes the drawing back only here, after the context is gone and before the surface
  // is destroyed.
  canvas = image_from_surface(surface);
  cairo_surface_destroy(surface);
}

// One bitmap a window names, or nullopt with its problem on its line.
std::optional<RgbImage> read_bitmap(const PanelFile &file, const std::string &key, const std::string &name,
                                    std::size_t line_index, std::vector<PanelProblem> &problems) {
  std::string why;
  std::optional<RgbImage> image = read_panel_bitmap(file.folder(), name, why);
  // The index counts from 0, the reported line from 1.
  if (!image) problems.push_back({static_cast<int>(line_index) + 1, key + "=" + name + ": " + why});
  return image;
}

// The window's background: file_1024= when it names one that can be read,
// else file=; `chosen` says which was drawn.
std::optional<RgbImage> read_background(const PanelFile &file, const PanelWindow &window,
                                        std::vector<PanelProblem> &problems, std::string &chosen) {
  if (!window.file_1024.empty()) {
    // Kept apart from `problems` so that the reason can be extended with the fallback before it is
    // passed on.
    std::vector<PanelProblem> high;
    if (std::optional<RgbImage> image = read_bitmap(file, "file_1024", window.file_1024, window.file_1024_line, high)) {
      chosen = window.file_1024;
      return image;
    }
    for (PanelProblem &p : high) {
      if (!window.file.empty()) p.reason += "; file=" + window.file + " is drawn instead";
      problems.push_back(std::move(p));
    }
  }
  // Naming no bitmap is not a problem, so nothing is reported; the caller then paints a plain
  // colour.
  if (window.file.empty()) return std::nullopt;
  std::optional<RgbImage> image = read_bitmap(file, "file", window.file, window.file_line, problems);
  if (image) chosen = window.file;
  return image;
}

// Each pixel laid over `colour` by its alpha, so the picture is opaque.
void lay_over(RgbaImage &image, Rgb colour) {
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    std::uint8_t *p = &image.rgba[i];
    const double a = p[3] / 255.0;
    // Alpha 51 is 0.2, so a channel of 200 over a colour of 50 gives 200 * 0.2 + 50 * 0.8 = 80.
    // Alpha 0 gives the colour itself.
    p[0] = to_byte(p[0] * a + colour.r * (1 - a));
    p[1] = to_byte(p[1] * a + colour.g * (1 - a));
    p[2] = to_byte(p[2] * a + colour.b * (1 - a));
    p[3] = 255;
  }
}

}  // namespace

RgbaImage resample_area(const RgbaImage &image, int width, int height) {
  return resample_area_part(image, width, height, {0, 0, width, height});
}

// The shares are worked out at the full size and offset by the part's corner, so its pixels are
// those the whole picture would have there. `part` must lie within the full size: a negative left
// or top would lead to negative source indices.
RgbaImage resample_area_part(const RgbaImage &image, int full_width, int full_height, PixelRect part) {
  const int width = part.width, height = part.height;
  RgbaImage out(width, height);
  if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0 || full_width <= 0 || full_height <= 0)
    return out;
  // A pixel's area share is its column share times its row share, so one table for each axis
  // serves the whole picture.
  const auto across = shares(image.width, full_width, part.left, width);
  const auto down = shares(image.height, full_height, part.top, height);
  // One row at a time, each source row it covers resampled across and
  // added by its share: premultiplied, so a see-through pixel adds nothing.
  // Two rows of floats is all it holds, however tall the face.
  std::vector<float> source_row(static_cast<std::size_t>(width) * 4), sum(source_row.size());
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const Share &row : down[static_cast<std::size_t>(y)]) {
      std::fill(source_row.begin(), source_row.end(), 0.0f);
      for (int x = 0; x < width; ++x) {
        float *p = &source_row[static_cast<std::size_t>(x) * 4];
        for (const Share &s : across[static_cast<std::size_t>(x)]) {
          const std::uint8_t *q = &image.rgba[image.offset(s.source, row.source)];
          const float a = q[3] * s.weight;
          p[0] += q[0] * a;
          p[1] += q[1] * a;
          p[2] += q[2] * a;
          p[3] += a;
        }
      }
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += source_row[i] * row.weight;
    }
    for (int x = 0; x < width; ++x) {
      const float *p = &sum[static_cast<std::size_t>(x) * 4];
      const double a = p[3];
      if (a <= 1e-6) continue;  // see-through: no colour to keep
      std::uint8_t *o = &out.rgba[out.offset(x, y)];
      // Dividing by the summed alpha undoes the premultiplying. Half an opaque red pixel and half
      // a see-through one sum to 255 * 127.5 and 127.5: red stays 255 and alpha becomes 128.
      o[0] = to_byte(p[0] / a);
      o[1] = to_byte(p[1] / a);
      o[2] = to_byte(p[2] / a);
      o[3] = to_byte(a);
    }
  }
  return out;
}

void draw_over(RgbaImage &canvas, const RgbaImage &image, int left, int top) {
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  const int x1 = std::min<long>(canvas.width, long{left} + image.width);
  const int y1 = std::min<long>(canvas.height, long{top} + image.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t *s = &image.rgba[image.offset(x - left, y - top)];
      // Besides saving work, this keeps `out` above zero for the division below.
      if (s[3] == 0) continue;
      std::uint8_t *d = &canvas.rgba[canvas.offset(x, y)];
      // `below` is what the canvas still contributes under the new pixel. Over a see-through
      // canvas pixel it is 0, so the image's colour is kept unchanged instead of being darkened by
      // the black stored there.
      const double a = s[3] / 255.0, below = d[3] / 255.0 * (1 - a), out = a + below;
      for (int c = 0; c < 3; ++c) d[c] = to_byte((s[c] * a + d[c] * below) / out);
      d[3] = to_byte(out * 255);
    }
  }
}

PanelModules::Entry &PanelModules::entry(const std::string &name) {
  // Spellings that differ only in case share an entry. A std::map does not move its elements when
  // others are added, so the returned reference stays good across later lookups.
  Entry &e = by_name_[lowered(name)];
  // Either one being set means the name was tried before; a failure is not tried again.
  if (e.opened || !e.why.empty()) return e;
  std::string why;
  const std::optional<FoundModule> found = locate_module(folders_, name, why);
  if (!found) {
    e.why = "module not found: " + why;
  } else if (found->kind != ModuleKind::gau) {
    // Kept beside `why` so that why_not_drawn() can look for a single gauge by name.
    e.xml = found;
    e.why = xml_gauges_in(*found) + ": not drawn";
    std::string unread;
    e.xml_names = xml_gauge_names(*found, unread);
    if (!e.xml_names) e.why += " (" + unread + ")";
  } else {
    try {
      // Filled locally and handed over only when all three steps succeed, so a throw halfway
      // leaves `opened` null and the reason set. The bitmaps are made from the module at its final
      // heap address, which moving the pointer does not change.
      auto opened = std::make_unique<Opened>();
      opened->module = open_module(found->path.string());
      opened->bitmaps = std::make_unique<ModuleBitmaps>(opened->module.pe);
      opened->frames = make_icon_frame_source(opened->module);
      e.opened = std::move(opened);
    } catch (const std::exception &x) {
      e.why = std::string("unreadable module: ") + x.what();
    }
  }
  return e;
}

// `why` is overwritten on each call and is empty on success. The pointer belongs to this object
// and must not outlive it.
PanelModules::Opened *PanelModules::open(const std::string &name, std::string &why) {
  Entry &e = entry(name);
  why = e.why;
  return e.opened.get();
}

// The general reason is returned when the module is not XML, its names could not be read, or the
// line names no gauge, and also when the gauge is there. Only a gauge missing from the list gets
// the longer message, with the names held, nearest first.
std::string PanelModules::why_not_drawn(const GaugePlacement &g) {
  Entry &e = entry(g.module);
  if (!e.xml || !e.xml_names || g.gauge.empty()) return e.why;
  for (const std::string &n : *e.xml_names)
    if (lowered(n) == lowered(g.gauge)) return e.why;
  std::string held;
  for (const std::string &n : nearest_first(*e.xml_names, g.gauge)) held += (held.empty() ? "" : ", ") + n;
  return std::string("gauge not in ") + (e.xml->kind == ModuleKind::cabinet ? "cabinet" : "folder") + ": " +
         e.xml->name + " has no " + g.gauge + ".xml (it holds " + (held.empty() ? "no XML gauge" : held) + ")";
}

// The result points into its arguments: each `placement` into `window`, each `gauge` into a module
// owned by `modules`. Both must outlive it.
PanelWindowDrawing draw_panel_window(const PanelFile &file, const PanelWindow &window, PanelModules &modules,
                                     const VariableValues &values, int scale, bool draw_gauges,
                                     std::optional<Rgb> backdrop) {
  PanelWindowDrawing d;
  const std::optional<RgbImage> background = read_background(file, window, d.problems, d.bitmap);
  d.background_read = background.has_value();

  // Each gauge's face first: its size is what a left-out W or H means.
  std::vector<std::optional<RgbaImage>> faces;
  // `rects`, `faces` and `d.gauges` each grow by one per gauge, failed or not, because the drawing
  // loop further down pairs them by index.
  std::vector<DesignRect> rects;
  for (const GaugePlacement &g : window.gauges) {
    PanelGaugeDrawn drawn;
    drawn.placement = &g;
    std::optional<RgbaImage> face;
    std::string why;
    if (PanelModules::Opened *m = modules.open(g.module, why)) {
      const Gauge *gauge = nullptr;
      if (g.gauge.empty()) {
        // A line naming a module alone takes its first gauge.
        if (!m->module.records.gauges.empty()) gauge = &m->module.records.gauges.front();
      } else if (!(gauge = m->module.records.find_gauge(g.gauge))) {
        // Reached only when the exact name is not found; if several names differ only in case, the
        // last one is taken.
        for (const Gauge &candidate : m->module.records.gauges)
          if (lowered(candidate.name) == lowered(g.gauge)) gauge = &candidate;
      }
      if (!gauge) {
        drawn.problem = "gauge not in module: " + m->module.pe.name() + " has no gauge \"" + g.gauge + "\"";
      } else {
        try {
          face = compose_gauge(*gauge, *m->bitmaps, values, *m->frames).image;
          // Set only once composing has succeeded, so a gauge that threw keeps null here and gets
          // its placeholder.
          drawn.gauge = gauge;
        } catch (const std::exception &x) {
          drawn.problem = std::string("cannot draw: ") + x.what();
        }
      }
    } else {
      drawn.problem = modules.why_not_drawn(g);
    }
    rects.push_back(gauge_design_rect(g, face ? PixelSize{face->width, face->height}
                                              : PixelSize{placeholder_size, placeholder_size}));
    faces.push_back(std::move(face));
    d.gauges.push_back(std::move(drawn));
  }
  std::vector<DesignRect> html_rects;
  for (const GaugePlacement &g : window.html_gauges) {
    // The empty rectangle is filled in after the layout is known.
    d.html_gauges.push_back({&g, {}, nullptr, "HTML gauge of a later simulator: not drawn"});
    html_rects.push_back(gauge_design_rect(g, {placeholder_size, placeholder_size}));
  }

  // A virtual cockpit's sheet without a bitmap is pixel_size pixels, as
  // the texture it paints.
  std::optional<PixelSize> sheet;
  if (background) {
    sheet = PixelSize{background->width, background->height};
  } else if (window.kind == SheetKind::virtual_cockpit && window.pixel_w) {
    // A single number means a square: a width of 512 with no height gives 512 x 512.
    sheet = PixelSize{*window.pixel_w, window.pixel_h.value_or(*window.pixel_w)};
  }
  std::vector<DesignRect> all_rects = rects;
  all_rects.insert(all_rects.end(), html_rects.begin(), html_rects.end());
  d.layout = window_layout(window, sheet, all_rects, scale);
  const PixelSize px = d.layout.pixels;
  // Tested before the image is allocated, with the product in 64 bits, where two int sides cannot
  // overflow it.
  if (px.width > largest_window_side || px.height > largest_window_side ||
      std::int64_t{px.width} * px.height > largest_window_pixels)
    throw UsageError("[" + window.section + "] at scale " + std::to_string(scale) + " would be " +
                     std::to_string(px.width) + " x " + std::to_string(px.height) + " pixels, more than " +
                     std::to_string(largest_window_side) + " a side or " +
                     std::to_string(largest_window_pixels) + " in all");
  d.image = RgbaImage(px.width, px.height);
  if (background) {
    // Pure black is see-through: the simulator shows the world behind it.
    for (int y = 0; y < px.height; ++y) {
      for (int x = 0; x < px.width; ++x) {
        // Each bitmap pixel is repeated as a scale x scale block, unblended: at scale 2, columns 4
        // and 5 both read column 2. The layout's size must therefore not exceed the bitmap's times
        // the scale.
        const std::size_t s = (static_cast<std::size_t>(y / scale) * background->width + x / scale) * 3;
        std::uint8_t *p = &d.image.rgba[d.image.offset(x, y)];
        p[0] = background->rgb[s], p[1] = background->rgb[s + 1], p[2] = background->rgb[s + 2];
        // Exact black only: 0, 0, 1 is already opaque.
        p[3] = (p[0] | p[1] | p[2]) ? 255 : 0;
      }
    }
  } else {
    const auto c = window.background_color;
    fill(d.image, c ? Rgb{std::uint8_t((*c)[0]), std::uint8_t((*c)[1]), std::uint8_t((*c)[2])} : default_background);
  }

  // Spares the trip through a cairo surface when no gauge is missing.
  bool placeholders = !d.html_gauges.empty();
  for (std::size_t i = 0; i < d.gauges.size(); ++i) {
    PanelGaugeDrawn &g = d.gauges[i];
    g.rect = d.layout.place(rects[i]);
    if (!faces[i]) {
      placeholders = true;
      continue;
    }
    // Counted before the test below, so the number is the same when only the background is wanted.
    ++d.drawn;
    if (!draw_gauges) continue;
    // Only the part on the window is resampled: a gauge may be placed far
    // larger than the window, or mostly off it.
    const long left = std::max(0L, long{g.rect.left}), top = std::max(0L, long{g.rect.top});
    const long right = std::min(long{px.width}, long{g.rect.left} + g.rect.width);
    const long bottom = std::min(long{px.height}, long{g.rect.top} + g.rect.height);
    if (right > left && bottom > top) {
      // Window coordinates turned into the face's own: a gauge 100 wide at left -30 on a window 50
      // wide gives a part starting at 30 and 50 wide, laid down at column 0.
      const PixelRect part{static_cast<int>(left - g.rect.left), static_cast<int>(top - g.rect.top),
                           static_cast<int>(right - left), static_cast<int>(bottom - top)};
      draw_over(d.image, resample_area_part(*faces[i], g.rect.width, g.rect.height, part), static_cast<int>(left),
                static_cast<int>(top));
    }
  }
  for (std::size_t i = 0; i < d.html_gauges.size(); ++i) d.html_gauges[i].rect = d.layout.place(html_rects[i]);
  // After all the faces, so that a neighbouring gauge cannot hide a placeholder's text.
  if (placeholders && draw_gauges) {
    draw_placeholders(d.image, d.gauges, scale);
    draw_placeholders(d.image, d.html_gauges, scale);
  }
  // Has to come last: it makes every pixel opaque, and gauges and placeholders must already be
  // blended in by then.
  if (backdrop) lay_over(d.image, *backdrop);
  return d;
}

}  // namespace gaugehost
