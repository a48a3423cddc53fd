// gaugehost render MODULE GAUGE [--cruise] [--set NAME=VALUE]... -o OUT.png [--scale N]
//
// One gauge as an RGBA PNG, face-sized; see-through wherever every layer is
// palette index 0. A bitmap the module lacks is an error (exit 2). The
// file is a PNG whatever its name says; a name that says otherwise is warned of.
#include <memory>
#include <utility>

#include "cli/cli.h"
#include "draw/png_io.h"

namespace gaugehost {

namespace {
struct RenderOptions {
  std::string module, gauge, output;
  std::vector<std::string> assignments;
  int scale = 1;
  bool cruise = false;
};
}  // namespace

void add_render_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("render", "Draw one gauge into a PNG file");
  auto o = std::make_shared<RenderOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("GAUGE", o->gauge, gauge_help)->required();
  add_set_option(verb, o->assignments);
  verb->add_option("-o,--output", o->output, "the PNG file to write")->required();
  add_scale_option(verb, o->scale);
  verb->add_flag("--cruise", o->cruise,
                 "start from the steady cruise state the panel sheet shows; --set changes single "
                 "variables on top");
  verb->callback([o] {
    VariableValues values = o->cruise ? cruise_state() : VariableValues{};
    apply_assignments(o->assignments, values);
    const Module m = open_module(o->module, Reading::on_demand);
    const Gauge &g = require_gauge(m, o->gauge);
    warn_of_doubtful_assignments(o->assignments, m, &g);
    ModuleBitmaps bitmaps(m.pe);
    auto frames = make_icon_frame_source(m);
    GaugeDrawing drawing = compose_gauge(g, bitmaps, values, *frames);
    write_png(scale_up(std::move(drawing.image), o->scale), o->output);
    warn_of_other_format(o->output, "PNG");
  });
}

}  // namespace gaugehost
