// gaugehost window PANEL.CFG [--window N|IDENT|SECTION] [--gauges DIR]... [--set TOKEN=VALUE]... [--cruise]
//                  [--scale K] [--backdrop COLOUR] -o OUT.png
// gaugehost window --list PANEL.CFG [--gauges DIR]...
//
// One window of a panel.cfg as the pilot sees it (draw/panel_window.h): its
// background, and every gauge composed and resampled onto the rectangle its
// line gives. The window is the one numbered, identified or named by
// --window (a [VCockpitNN] too, drawn as a flat sheet), or the
// lowest-numbered one. Modules are looked for beside the panel.cfg, in the
// simulator's Gauges folder, then in each --gauges folder. A panel.cfg whose
// [fltsim] alias= names another aircraft's panel draws that one, and says so.
//
// Every problem of that window's lines and of the file as a whole, and
// every gauge drawn as a placeholder, is one line on stderr naming the line
// and why; the other windows' problems are theirs. The window is drawn
// whenever the file can be read and holds it: the exit status is 0 with
// warnings, 2 when the file cannot be read or holds no window at all, 1 for
// the arguments (a --window naming none of the file's among them).
//
// --list prints one line per window and virtual cockpit instead: its
// section and number, ident, title, size in pixels, the bitmap drawn, and
// how many of its gauges are drawn and how many are not.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <charconv>
#include <memory>

#include "cli/cli.h"
#include "draw/panel_window.h"
#include "draw/png_io.h"
#include "format/text.h"
#include "panel/panel_paths.h"

namespace gaugehost {

namespace {

struct WindowOptions {
  std::string panel, window, output, backdrop;
  std::vector<std::string> gauge_folders, assignments;
  int scale = 1;
  bool cruise = false, list = false;
};

// "#rrggbb" or "R,G,B".
Rgb backdrop_colour(const std::string &text) {
  auto bad = [&]() -> UsageError {
    return UsageError("--backdrop " + printable(text) + ": expected #rrggbb or R,G,B (each 0 to 255)");
  };
  std::array<int, 3> c{};
  if (text.size() == 7 && text[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      const char *from = text.data() + 1 + 2 * i;
      const auto [end, error] = std::from_chars(from, from + 2, c[i], 16);
      if (error != std::errc{} || end != from + 2) throw bad();
    }
  } else {
    const char *at = text.data(), *end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
      const auto [next, error] = std::from_chars(at, end, c[i]);
      if (error != std::errc{} || c[i] < 0 || c[i] > 255 || (i < 2 && (next == end || *next != ',')) ||
          (i == 2 && next != end))
        throw bad();
      at = next + 1;
    }
  }
  return {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])};
}

// What the sheet is drawn on, for the list: the bitmap drawn, its colour, or neither.
std::string background_of(const PanelWindow &w, const PanelWindowDrawing &d) {
  if (!d.bitmap.empty()) return (d.bitmap == w.file_1024 && !w.file_1024.empty() ? "file_1024=" : "file=") + d.bitmap;
  std::string out;
  if (!w.file_1024.empty() || !w.file.empty())
    out = "(" + (w.file_1024.empty() ? "file=" + w.file : "file_1024=" + w.file_1024) + " not read) ";
  if (const auto &c = w.background_color)
    return out + "background_color=" + std::to_string((*c)[0]) + "," + std::to_string((*c)[1]) + "," +
           std::to_string((*c)[2]);
  return out + "no bitmap";
}

void list_sheets(const PanelFile &file, PanelModules &modules, const VariableValues &values) {
  std::vector<const PanelWindow *> sheets;
  for (const PanelWindow &w : file.config.windows) sheets.push_back(&w);
  for (const PanelWindow &w : file.config.virtual_cockpits) sheets.push_back(&w);
  for (const PanelWindow *w : sheets) {
    std::string line = w->section;
    if (w->kind == SheetKind::window) {
      line += "  ident " + (w->ident.empty() ? std::string("-") : w->ident);
      line += "  title " + (w->title.empty() ? std::string("-") : "\"" + w->title + "\"");
      if (w->title_after_gap) line += " (after the gap in [Window Titles])";
    } else {
      line += "  texture " + (w->texture.empty() ? std::string("-") : w->texture);
    }
    try {
      const PanelWindowDrawing d = draw_panel_window(file, *w, modules, values, 1, /*draw_gauges=*/false);
      line += "  " + std::to_string(d.layout.pixels.width) + " x " + std::to_string(d.layout.pixels.height);
      line += "  " + background_of(*w, d);
      const std::size_t all = d.gauges.size() + d.html_gauges.size();
      line += "  " + counted(all, "gauge") + ": " + std::to_string(d.drawn) + " drawn, " +
              std::to_string(all - static_cast<std::size_t>(d.drawn)) + " not drawn";
    } catch (const UsageError &e) {
      line += "  not drawn: " + std::string(e.what());
    }
    std::cout << printable(line) << '\n';
  }
}

}  // namespace

void add_window_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("window", "Draw one window of a panel.cfg, every gauge at its place and size");
  auto o = std::make_shared<WindowOptions>();
  verb->add_option("PANEL.CFG", o->panel, "the aircraft's panel.cfg")->required();
  verb->add_option("--window", o->window,
                   "the window's number, ident or section, or a [VCockpitNN] (default: the lowest-numbered window)")
      ->type_name("N|IDENT");
  verb->add_flag("--list", o->list,
                 "list every window and virtual cockpit (number, ident, title, size, bitmap, gauges drawn and "
                 "not) instead of drawing one");
  add_gauge_folders_option(verb, o->gauge_folders);
  add_set_option(verb, o->assignments);
  verb->add_flag("--cruise", o->cruise,
                 "start from the steady cruise state the panel sheet shows; --set changes single "
                 "variables on top");
  add_scale_option(verb, o->scale);
  verb->add_option("--backdrop", o->backdrop,
                   "fill behind the window's see-through black with this colour, for a flat picture")
      ->type_name("#RRGGBB|R,G,B");
  verb->add_option("-o,--output", o->output, "the PNG file to write (not with --list)");
  verb->callback([o] {
    if (o->list == !o->output.empty())
      throw UsageError(o->list ? "window: --list prints the windows; it takes no -o" : "window: -o OUT.png is required");
    const std::optional<Rgb> backdrop = o->backdrop.empty() ? std::nullopt : std::optional(backdrop_colour(o->backdrop));
    VariableValues values = o->cruise ? cruise_state() : VariableValues{};
    apply_assignments(o->assignments, values);
    const PanelFile file = read_panel_file(o->panel);
    auto say = [&](int line, const std::string &what) {
      std::cerr << "gaugehost: " << printable(file.name + " line " + std::to_string(line) + ": " + what) << '\n';
    };
    if (file.alias)
      std::cerr << "gaugehost: "
                << printable(file.alias->given + " line " + std::to_string(file.alias->line) + ": [fltsim] alias=" +
                             file.alias->value + ": the panel drawn is " + file.name)
                << '\n';

    // An alias that leads nowhere is said first: it is why a file may
    // hold no window at all.
    for (const PanelProblem &p : file.config.problems)
      if (p.kind == PanelProblemKind::alias) say(p.line, p.reason);

    std::vector<std::filesystem::path> added(o->gauge_folders.begin(), o->gauge_folders.end());
    PanelModules modules(gauge_search_folders(file.folder(), added));
    if (o->list) {
      if (file.config.windows.empty() && file.config.virtual_cockpits.empty())
        throw PanelFileError(file.name + " has no [WindowNN] or [VCockpitNN] section");
      list_sheets(file, modules, values);
      return;
    }
    const PanelWindow &window = require_window(file, o->window);
    const PanelWindowDrawing d = draw_panel_window(file, window, modules, values, o->scale, true, backdrop);

    for (const PanelProblem &p : file.config.problems_for(window))
      if (p.kind != PanelProblemKind::alias) say(p.line, p.reason);
    for (const PanelProblem &p : d.problems) say(p.line, p.reason);
    if (window.kind == SheetKind::virtual_cockpit)
      say(static_cast<int>(window.header_line) + 1,
          "[" + window.section + "] paints " + (window.texture.empty() ? "a texture" : "texture " + window.texture) +
              " of the aircraft's 3-D model, which no file here holds: drawn as a flat sheet");
    bool placeholders = false;
    for (const std::vector<PanelGaugeDrawn> *list : {&d.gauges, &d.html_gauges})
      for (const PanelGaugeDrawn &g : *list) {
        if (g.gauge) continue;
        placeholders = true;
        const GaugePlacement &p = *g.placement;
        say(static_cast<int>(p.line) + 1, std::string(p.form == GaugeForm::html ? "htmlgauge" : "gauge") +
                                              two_digits(p.number) + " " + p.label() +
                                              ": drawn as a placeholder: " + g.problem);
      }
    if (placeholders) {
      // The placeholders' lettering was the last thing cairo drew: give
      // back its font caches, so that a leak checker sees only real leaks.
      cairo_debug_reset_static_data();
      FcFini();
    }
    write_png(d.image, o->output);
    warn_of_other_format(o->output, "PNG");
  });
}

}  // namespace gaugehost
