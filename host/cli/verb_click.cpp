// gaugehost click MODULE GAUGE X Y
//
// Clicks the face point (X, Y): the first click area of the gauge's
// mouse-area list whose box holds the point (x from box x to x + width - 1,
// y likewise) has its handler run in the sandbox with the point's X and Y as
// its two words. Prints the area, each event the handler sent as
// `send_event EVENT VALUE`, any other service it called, and its result.
// A point outside every box calls no handler; that is said, and is not an
// error.
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "sim/click_area.h"
#include "sim/icon_callback.h"
#include "sim/routines.h"

namespace gaugehost {

namespace {

struct ClickOptions {
  std::string module, gauge;
  int x = 0, y = 0;
};

}  // namespace

void add_click_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("click", "Click a gauge at a face point: run the handler of the click "
                                           "area there in the sandbox and print the events it sent");
  auto o = std::make_shared<ClickOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("GAUGE", o->gauge, gauge_help)->required();
  verb->add_option("X", o->x, "face x, pixels from the left edge")->required();
  verb->add_option("Y", o->y, "face y, pixels from the top edge")->required();
  verb->callback([o] {
    const Module m = open_module(o->module, Reading::on_demand);
    const Gauge &g = require_gauge(m, o->gauge);
    const std::string point = "(" + std::to_string(o->x) + ", " + std::to_string(o->y) + ")";
    const std::size_t hit = hit_click_area(g, o->x, o->y);
    if (hit == 0) {
      std::cout << "no handler called: " << point << " lies in no click area of \"" << g.name << "\"\n";
      return;
    }
    const MouseAreaEntry &area = g.mouse_areas.entries[hit - 1];
    std::cout << "area " << hit << " of \"" << g.name << "\": box " << area.box[0] << ',' << area.box[1] << ' '
              << area.box[2] << 'x' << area.box[3] << ", handler " << hex(area.handler) << '\n';
    if (area.handler == 0) {
      std::cout << "no handler called: the click area at " << point << " names none\n";
      return;
    }
    auto box = open_module_sandbox(m);
    const SandboxResult r =
        run_routine(*box, area.handler, {static_cast<std::uint32_t>(o->x), static_cast<std::uint32_t>(o->y)},
                    "the click handler of area " + std::to_string(hit) + " of \"" + g.name + "\"");
    print_service_calls(std::cout, r);
    std::cout << "result " << r.eax << '\n' << "instructions " << r.instructions << '\n';
  });
}

}  // namespace gaugehost
