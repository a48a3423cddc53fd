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
#include "sim/icon_callback.h"
#include "sim/routines.h"

namespace gaugehost {

namespace {

struct ClickOptions {
  std::string module, gauge;
  int x = 0, y = 0;
};

constexpr std::uint32_t mouse_area_click = 2;

bool box_holds(const MouseAreaEntry &area, long long x, long long y) {
  const long long left = area.box[0], top = area.box[1], width = area.box[2], height = area.box[3];
  return width > 0 && height > 0 && x >= left && x < left + width && y >= top && y < top + height;
}

}  // namespace

// The click area hit at (x, y): its place in the list (from 1), or 0.
std::size_t hit_click_area(const Gauge &gauge, long long x, long long y) {
  for (std::size_t i = 0; i < gauge.mouse_areas.entries.size(); ++i) {
    const MouseAreaEntry &a = gauge.mouse_areas.entries[i];
    if (a.kind == mouse_area_click && box_holds(a, x, y)) return i + 1;
  }
  return 0;
}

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
