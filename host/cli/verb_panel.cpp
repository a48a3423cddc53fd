// gaugehost panel MODULE -o OUT.png [--set NAME=VALUE]... [--from-zero] [--scale N]
//
// Every gauge of the module on one labelled sheet, in gauge-table order, four
// to a row. The variables start from a steady cruise (cli.cpp) unless
// --from-zero is given; --set changes single variables on top. A gauge whose
// bitmaps the module lacks is drawn as a marked placeholder naming the
// missing bitmap, so the sheet shows what is there while art is missing.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "draw/cairo_image.h"
#include "cli/cli.h"
#include "draw/png_io.h"
#include "format/text.h"

namespace gaugehost {

namespace {

// One instance lives behind the shared pointer that the verb's callback captures, so the fields
// CLI11 fills while parsing are still there when the callback runs, after add_panel_verb has
// returned.
struct PanelOptions {
  std::string module, output;
  std::vector<std::string> assignments;
  bool from_zero = false;
  int scale = 1;
};

// These sizes are in unscaled pixels; the --scale factor is applied once, by cairo_scale and the
// surface's size.
constexpr int margin = 24;
constexpr int gap = 24;
constexpr int label_height = 30;
constexpr int title_height = 40;
constexpr int columns_at_most = 4;

constexpr double title_size = 22;
constexpr const char *font_family = "PT Sans Narrow";

// The width `text` takes in the sheet's font at `size`.
double text_width(const std::string &text, double size) {
  // The title has to be measured before the sheet's size is known, so a throwaway 1 x 1 surface
  // carries the font. Face and weight must match those selected on the sheet, or the width
  // reserved would not fit the title drawn.
  cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(scratch);
  cairo_select_font_face(cr, font_family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return ext.x_advance;
}

// Draws with the font face and source colour already set on `cr`, and leaves the font size
// changed.
void centred_text(cairo_t *cr, const std::string &text, double cx, double baseline, double size) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  // Centres the ink, not the advance: with cx 100, ink width 40 and bearing 2 the pen starts at
  // 78, and the ink runs from 80 to 120.
  cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, baseline);
  cairo_show_text(cr, text.c_str());
}

// Holds either an image or, when a bitmap was missing, the text for its placeholder.
struct Cell {
  std::string label;
  std::optional<RgbaImage> image;
  std::string missing;  // why there is no image
};

}  // namespace

void add_panel_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("panel", "Draw every gauge of the module on one labelled sheet");
  auto o = std::make_shared<PanelOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("-o,--output", o->output, "the PNG file to write")->required();
  add_set_option(verb, o->assignments);
  verb->add_flag("--from-zero", o->from_zero,
                 "start every variable at 0 instead of the built-in cruise state");
  add_scale_option(verb, o->scale);
  verb->callback([o] {
    VariableValues values = o->from_zero ? VariableValues{} : cruise_state();
    // Applied after the starting state, so a --set value replaces the cruise or zero one.
    apply_assignments(o->assignments, values);
    const Module m = open_module(o->module, Reading::on_demand);
    warn_of_doubtful_assignments(o->assignments, m, nullptr);
    ModuleBitmaps bitmaps(m.pe);
    auto frames = make_icon_frame_source(m);

    std::vector<Cell> cells;
    // The smallest cell; a larger gauge widens or heightens every cell, which keeps the grid
    // regular.
    int cell_w = 251, cell_h = 251;
    for (const Gauge &g : m.records.gauges) {
      Cell c;
      c.label = printable(g.name);
      // Only a missing bitmap is turned into a placeholder; any other exception leaves the
      // callback and no sheet is written.
      try {
        c.image = compose_gauge(g, bitmaps, values, *frames).image;
        cell_w = std::max(cell_w, c.image->width);
        cell_h = std::max(cell_h, c.image->height);
      } catch (const MissingBitmap &e) {
        c.missing = e.what();
        // The searched phrase is 19 characters long, so "... no bitmap resource 120" is shortened
        // to "no bitmap 120", which suits the narrow placeholder.
        const auto at = c.missing.find("no bitmap resource ");
        c.missing = at == std::string::npos ? "bitmap missing"
                                            : "no bitmap " + c.missing.substr(at + 19);
      }
      cells.push_back(std::move(c));
    }

    std::string title = m.pe.name();
    if (const auto slash = title.rfind('/'); slash != std::string::npos) title.erase(0, slash + 1);
    for (const VersionStringTable &t : m.pe.version().string_tables)
      for (const auto &[key, text] : t.strings)
        if (key == "FileDescription" || key == "FileVersion") title += "  \u00b7  " + text;
    title = printable(title);

    const int count = static_cast<int>(cells.size());
    // At least one column, so that the division below holds for a module without gauges. Rows
    // round up: 9 gauges give 4 columns and (9 + 3) / 4 = 3 rows.
    const int columns = std::max(1, std::min(columns_at_most, count));
    const int rows = std::max(1, (count + columns - 1) / columns);
    // Four columns of 251 need 48 + 1004 + 72 = 1124 pixels; a longer title widens the sheet
    // instead of being cut off.
    const int width = std::max(2 * margin + columns * cell_w + (columns - 1) * gap,
                               2 * margin + static_cast<int>(text_width(title, title_size)));
    const int height = title_height + 2 * margin + rows * (cell_h + label_height) + (rows - 1) * gap;
    const int s = o->scale;
    // Cairo draws on images up to 32767 pixels a side.
    if (std::int64_t{width} * s > 32767 || std::int64_t{height} * s > 32767)
      throw UsageError("a sheet of " + std::to_string(count) + " gauges at scale " +
                       std::to_string(s) + " would be " + std::to_string(std::int64_t{width} * s) +
                       " x " + std::to_string(std::int64_t{height} * s) +
                       " pixels, more than 32767 a side");

    cairo_surface_t *sheet = new_surface(width * s, height * s, "the panel sheet");
    if (const cairo_status_t status = cairo_surface_status(sheet); status != CAIRO_STATUS_SUCCESS) {
      // Nothing else owns the surface, so it is released by hand before the throw.
      cairo_surface_destroy(sheet);
      throw UsageError(std::string("cannot make the sheet: ") + cairo_status_to_string(status));
    }
    cairo_t *cr = cairo_create(sheet);
    cairo_scale(cr, s, s);
    cairo_set_source_rgb(cr, 0.17, 0.19, 0.18);  // panel paint
    cairo_paint(cr);
    cairo_select_font_face(cr, font_family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);

    cairo_set_source_rgb(cr, 0.92, 0.92, 0.88);
    centred_text(cr, title, width / 2.0, margin + 22, title_size);

    // Where the title made the sheet wider than the grid, the spare width is split between both
    // sides.
    const int grid_left = (width - (columns * cell_w + (columns - 1) * gap)) / 2;
    for (int i = 0; i < count; ++i) {
      // With 251-pixel cells and four columns, gauge 5 falls in column 1, row 1: x is grid_left +
      // 275, y is 64 + 305 = 369.
      const int x = grid_left + (i % columns) * (cell_w + gap);
      const int y = title_height + margin + (i / columns) * (cell_h + label_height + gap);
      const Cell &c = cells[i];
      if (c.image) {
        cairo_surface_t *g = surface_from_image(*c.image);
        cairo_set_source_surface(cr, g, x + (cell_w - c.image->width) / 2.0,
                                 y + (cell_h - c.image->height) / 2.0);
        // The filter belongs to the source pattern just set, so it must follow
        // cairo_set_source_surface; it keeps pixels hard-edged when scaled up.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        // Drops only this reference; the context's source pattern holds its own.
        cairo_surface_destroy(g);
      } else {
        // Placeholder: a crossed, dashed frame naming the missing bitmap.
        const double dash[] = {6, 4};
        cairo_set_source_rgb(cr, 0.85, 0.45, 0.2);
        cairo_set_line_width(cr, 2);
        cairo_set_dash(cr, dash, 2, 0);
        // Inset by one because the 2-pixel line straddles its path, which keeps the frame inside
        // the cell.
        cairo_rectangle(cr, x + 1, y + 1, cell_w - 2, cell_h - 2);
        cairo_move_to(cr, x + 1, y + 1);
        cairo_line_to(cr, x + cell_w - 1, y + cell_h - 1);
        cairo_move_to(cr, x + cell_w - 1, y + 1);
        cairo_line_to(cr, x + 1, y + cell_h - 1);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        // A patch in the sheet's own colour covers the crossing lines, so the message stays
        // readable.
        cairo_set_source_rgb(cr, 0.17, 0.19, 0.18);
        cairo_rectangle(cr, x + cell_w / 2.0 - 80, y + cell_h / 2.0 - 16, 160, 28);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.95, 0.6, 0.3);
        centred_text(cr, c.missing, x + cell_w / 2.0, y + cell_h / 2.0 + 5, 16);
      }
      // Set again for each label, since both branches above change the source.
      cairo_set_source_rgb(cr, 0.92, 0.92, 0.88);
      centred_text(cr, c.label, x + cell_w / 2.0, y + cell_h + 22, 17);
    }
    cairo_destroy(cr);
    const RgbaImage out = image_from_surface(sheet);
    // The context and sheet are gone before the caches are reset, as cairo allows that only with
    // no cairo objects left.
    cairo_surface_destroy(sheet);
    // The sheet is the last thing drawn: let cairo and fontconfig give back
    // their font caches, so that a leak checker sees only real leaks.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, because cairo's font caches hold fontconfig objects.
    FcFini();
    write_png(out, o->output);
    warn_of_other_format(o->output, "PNG");
  });
}

}  // namespace gaugehost
