// gaugehost screen PANEL.CFG --size WxH [--view forward] [--gauges DIR]... [--set NAME=VALUE]... [--cruise]
//                  [--night] [--backdrop COLOUR|sky] -o OUT.png
// gaugehost screen PANEL.CFG --size WxH --list [--json] [--view forward] [--night]
//
// What the pilot sees when the aircraft is loaded: every window visible at
// start placed on a screen of that size, in drawing order, each drawn as
// `window` draws it and area-averaged onto its rectangle (draw/screen.h;
// the rules are panel/screen_layout.h's). --list prints each window's
// rectangle in screen pixels, its order and why a window is left out;
// with --json the same as one object (serve/screen_json.h gives its shape).
//
// The problems of the windows drawn, and those of the file as a whole, are
// one line each on stderr, as for `window`. The exit status is 0 with
// warnings, 2 when the file cannot be read or holds no window, 1 for the
// arguments.
#include <memory>
#include <set>

#include "cli/cli.h"
#include "draw/png_io.h"
#include "draw/screen.h"
#include "format/text.h"
#include "panel/panel_paths.h"
#include "serve/screen_json.h"

namespace gaugehost {

namespace {

struct ScreenVerbOptions {
  std::string panel, size, view, backdrop, output;
  std::vector<std::string> gauge_folders, assignments;
  bool cruise = false, night = false, list = false, json = false;
};

// "1024x768" (or with "X" or "×"), each side 1 to 16384.
PixelSize screen_size(const std::string &text) {
  if (const std::optional<PixelSize> size = screen_size_of(text)) return *size;
  throw UsageError("--size " + printable(text) + ": expected WIDTHxHEIGHT in pixels, each 1 to 16384 (1024x768)");
}

ScreenBackdrop backdrop_of(const std::string &text) {
  ScreenBackdrop b;
  if (text.empty()) return b;
  if (text == "sky") {
    b.kind = ScreenBackdrop::Kind::sky;
  } else {
    b.kind = ScreenBackdrop::Kind::colour;
    b.colour = backdrop_colour(text, "sky");
  }
  return b;
}

void print_list(const ScreenLayout &layout) {
  std::cout << "screen " << layout.screen.width << " x " << layout.screen.height << ", "
            << fixed(layout.pixels_per_unit, 3) << " pixels per design unit";
  if (layout.main) std::cout << printable(" of the main window [" + layout.main->section + "]");
  std::cout << '\n';
  for (const ScreenWindow &s : layout.windows) {
    const PanelWindow &w = *s.window;
    std::string line = (s.order ? std::to_string(s.order) : std::string("-")) + "  [" + w.section + "]";
    line += "  ident " + (w.ident.empty() ? std::string("-") : w.ident);
    if (s.rect)
      line += "  " + std::to_string(s.rect->left) + "," + std::to_string(s.rect->top) + " " +
              std::to_string(s.rect->width) + "x" + std::to_string(s.rect->height);
    line += "  " + s.placed_by;
    if (!s.left_out.empty()) {
      line += "  left out:";
      for (std::size_t i = 0; i < s.left_out.size(); ++i) line += (i ? "; " : " ") + s.left_out[i];
    }
    std::cout << printable(line) << '\n';
  }
}

}  // namespace

void add_screen_verb(CLI::App &app) {
  auto *verb = app.add_subcommand(
      "screen", "Draw the pilot's screen: every window of a panel.cfg visible at start, where the simulator puts it");
  auto o = std::make_shared<ScreenVerbOptions>();
  verb->add_option("PANEL.CFG", o->panel, "the aircraft's panel.cfg")->required();
  verb->add_option("--size", o->size, "the screen's size in pixels")->type_name("WxH")->required();
  verb->add_option("--view", o->view,
                   "only the windows of that view where the file lists them (VIEW_FORWARD_WINDOWS)")
      ->type_name("forward");
  add_gauge_folders_option(verb, o->gauge_folders);
  add_set_option(verb, o->assignments);
  verb->add_flag("--cruise", o->cruise,
                 "start from the steady cruise state the panel sheet shows; --set changes single "
                 "variables on top");
  verb->add_flag("--night", o->night,
                 "the night look: every window's pixels times [Color] Night= (225,117,89 without one), "
                 "file_1024_night= bitmaps drawn");
  verb->add_option("--backdrop", o->backdrop,
                   "what shows through see-through black and where no window is: a colour, or a plain sky over "
                   "the ground (default: see-through)")
      ->type_name("#RRGGBB|R,G,B|sky");
  verb->add_flag("--list", o->list,
                 "print each window's rectangle on the screen, its drawing order and why a window is left out, "
                 "instead of drawing");
  verb->add_flag("--json", o->json, "with --list: the same as one JSON object");
  verb->add_option("-o,--output", o->output, "the PNG file to write (not with --list)");
  verb->callback([o] {
    if (o->list == !o->output.empty())
      throw UsageError(o->list ? "screen: --list prints the layout; it takes no -o" : "screen: -o OUT.png is required");
    if (o->json && !o->list) throw UsageError("screen: --json goes with --list");
    if (!o->view.empty() && o->view != "forward")
      throw UsageError("--view " + printable(o->view) + ": the one view read is forward");
    ScreenOptions options;
    options.size = screen_size(o->size);
    options.view = o->view.empty() ? ScreenView::visible : ScreenView::forward;
    options.night = o->night;
    options.backdrop = backdrop_of(o->backdrop);
    VariableValues values = o->cruise ? cruise_state() : VariableValues{};
    apply_assignments(o->assignments, values);

    const PanelFile file = read_panel_file(o->panel);
    // Each problem once: the file-wide ones come with every window. An
    // alias that leads nowhere is said first: it is why a file may hold no
    // window at all.
    std::set<std::pair<int, std::string>> said;
    auto say = [&](const PanelProblem &p) {
      if (said.emplace(p.line, p.reason).second) say_panel_problem(file, p.line, p.reason);
    };
    say_alias(file);
    for (const PanelProblem &p : file.config.problems)
      if (p.kind == PanelProblemKind::alias) say(p);
    if (file.config.windows.empty() && file.config.virtual_cockpits.empty())
      throw PanelFileError(file.name + " has no [WindowNN] or [VCockpitNN] section");
    std::vector<std::filesystem::path> added(o->gauge_folders.begin(), o->gauge_folders.end());
    PanelModules modules(gauge_search_folders(file.folder(), added));

    if (o->list) {
      const ScreenLayout layout = measure_screen(file, modules, values, options.size, options.view, options.night);
      if (o->json)
        std::cout << screen_layout_json(layout, file.config)
                         .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
      else
        print_list(layout);
      return;
    }

    const ScreenDrawing screen = draw_screen(file, modules, values, options);
    bool placeholders = false;
    for (const ScreenWindowDrawn &d : screen.windows) {
      const PanelWindow &w = *screen.layout.windows[d.placed].window;
      for (const PanelProblem &p : file.config.problems_for(w)) say(p);
      for (const PanelProblem &p : d.problems) say(p);
      for (const PanelProblem &p : d.drawing.problems) say(p);
      placeholders = say_placeholders(file, d.drawing) || placeholders;
    }
    for (const ScreenWindow &s : screen.layout.windows)
      if (s.window->kind == SheetKind::window && !s.rect)
        say({static_cast<int>(s.window->header_line) + 1,
             "[" + s.window->section + "] is not drawn: larger than any window is drawn"});
    if (screen.windows.empty())
      std::cerr << "gaugehost: " << printable(file.name) << ": no window on the screen at start\n";
    if (placeholders) release_font_caches();
    write_png(screen.image, o->output);
  });
}

}  // namespace gaugehost
