// gaugehost sheet MODULE GAUGE -o OUT.png [--scale N]
//
// The calibration sheet of one needle gauge (sheet.h): what each needle's
// table says, drawn over the face and listed beside it.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <memory>

#include "cli/cli.h"
#include "draw/png_io.h"
#include "draw/sheet.h"

namespace gaugehost {

namespace {
struct SheetOptions {
  std::string module, gauge, output;
  int scale = 1;
};
}  // namespace

void add_sheet_verb(CLI::App &app) {
  auto *verb = app.add_subcommand(
      "sheet",
      "Draw a gauge's calibration sheet: each table entry a labelled ray from its needle's "
      "pivot over the face at twice its size, and a table of value -> angle");
  auto o = std::make_shared<SheetOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("GAUGE", o->gauge, gauge_help)->required();
  verb->add_option("-o,--output", o->output, "the PNG file to write")->required();
  add_scale_option(verb, o->scale);
  verb->callback([o] {
    const Module m = open_module(o->module, Reading::on_demand);
    const Gauge &g = require_gauge(m, o->gauge);
    ModuleBitmaps bitmaps(m.pe);
    auto frames = make_icon_frame_source(m);
    const RgbaImage sheet = scale_up(draw_calibration_sheet(m, g, bitmaps, *frames), o->scale);
    // Nothing more is lettered: cairo and fontconfig may give back their
    // font caches, so that a leak checker sees only real leaks.
    cairo_debug_reset_static_data();
    FcFini();
    write_png(sheet, o->output);
    warn_of_other_format(o->output, "PNG");
  });
}

}  // namespace gaugehost
