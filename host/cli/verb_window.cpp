// gaugehost window PANEL.CFG [--window N|IDENT] [--gauges DIR]... [--set TOKEN=VALUE]... [--cruise]
//                  [--scale K] -o OUT.png
//
// One window of a panel.cfg as the pilot sees it (draw/panel_window.h): its
// background, and every gauge composed and resampled onto the rectangle its
// line gives. The window is the one numbered or identified by --window, or
// the lowest-numbered one. Modules are looked for in the --gauges folders,
// or else beside the panel.cfg and in the simulator's Gauges folder.
//
// Every line of the file that cannot be read, and every gauge drawn as a
// placeholder, is one line on stderr naming the line and why. The exit
// status stays 0 unless the file is unreadable, or the window places gauges
// and not one of them could be drawn.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <memory>

#include "cli/cli.h"
#include "draw/panel_window.h"
#include "draw/png_io.h"
#include "format/text.h"

namespace gaugehost {

namespace {
struct WindowOptions {
  std::string panel, window, output;
  std::vector<std::string> gauge_folders, assignments;
  int scale = 1;
  bool cruise = false;
};
}  // namespace

void add_window_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("window", "Draw one window of a panel.cfg, every gauge at its place and size");
  auto o = std::make_shared<WindowOptions>();
  verb->add_option("PANEL.CFG", o->panel, "the aircraft's panel.cfg")->required();
  verb->add_option("--window", o->window, "the window's number or ident (default: the lowest-numbered)")
      ->type_name("N|IDENT");
  add_gauge_folders_option(verb, o->gauge_folders);
  add_set_option(verb, o->assignments);
  verb->add_flag("--cruise", o->cruise,
                 "start from the steady cruise state the panel sheet shows; --set changes single "
                 "variables on top");
  add_scale_option(verb, o->scale);
  verb->add_option("-o,--output", o->output, "the PNG file to write")->required();
  verb->callback([o] {
    VariableValues values = o->cruise ? cruise_state() : VariableValues{};
    apply_assignments(o->assignments, values);
    const PanelFile file = read_panel_file(o->panel);
    const PanelWindow &window = require_window(file, o->window);

    std::vector<std::filesystem::path> folders;
    for (const std::string &f : o->gauge_folders) folders.emplace_back(f);
    if (folders.empty()) folders = default_gauge_folders(file.folder());
    PanelModules modules(folders);
    const PanelWindowDrawing d = draw_panel_window(file, window, modules, values, o->scale);

    auto say = [&](int line, const std::string &what) {
      std::cerr << "gaugehost: " << printable(file.name + " line " + std::to_string(line) + ": " + what) << '\n';
    };
    for (const PanelProblem &p : file.config.problems) say(p.line, p.reason);
    for (const PanelProblem &p : d.problems) say(p.line, p.reason);
    bool placeholders = false;
    for (const PanelGaugeDrawn &g : d.gauges) {
      if (g.gauge) continue;
      placeholders = true;
      const GaugePlacement &p = *g.placement;
      say(static_cast<int>(p.line) + 1, "gauge" + std::string(p.number < 10 ? "0" : "") + std::to_string(p.number) +
                                            " " + p.module + (p.gauge.empty() ? "" : "!" + p.gauge) +
                                            ": drawn as a placeholder: " + g.problem);
    }
    if (placeholders) {
      // The placeholders' lettering was the last thing cairo drew: give
      // back its font caches, so that a leak checker sees only real leaks.
      cairo_debug_reset_static_data();
      FcFini();
    }
    if (!d.gauges.empty() && d.drawn == 0)
      throw ModuleError("not one gauge of [" + window.section + "] in " + file.name + " could be drawn");
    write_png(d.image, o->output);
  });
}

}  // namespace gaugehost
