// gaugehost needles MODULE GAUGE [--set NAME=VALUE]... [--json]
//
// One line per needle in drawing order: `resource_id token value angle`, the
// angle in dial degrees (clockwise from straight up, [0, 360)) to 3 decimals.
// With --json, a list of objects with the keys resource_id, token, name (the
// variable's short name, "" for a token the simulator's table lacks), value
// and angle (the angle unrounded), in the same order. A gauge without
// needles gives no lines (an empty list), and a line on stderr saying so.
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "format/text.h"

namespace gaugehost {

namespace {

struct NeedlesOptions {
  std::string module, gauge;
  std::vector<std::string> assignments;
  bool json = false;
};

// Not an error: the gauge is read, and its answer is an empty list. On
// stderr, so that the lines on stdout stay one per needle.
void say_there_are_no_needles(const Gauge &g) {
  std::string shown;
  for (const std::uint32_t token : shown_tokens(g)) shown += (shown.empty() ? "" : ", ") + variable_label(token);
  std::cerr << "gaugehost: gauge \"" << printable(g.name) << "\" has no needles"
            << (shown.empty() ? std::string() : "; its icons show " + shown) << '\n';
}

}  // namespace

void add_needles_verb(CLI::App &app) {
  auto *verb = app.add_subcommand(
      "needles", "Print each needle of a gauge, in drawing order, with the angle it shows");
  auto o = std::make_shared<NeedlesOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("GAUGE", o->gauge, gauge_help)->required();
  add_set_option(verb, o->assignments);
  verb->add_flag("--json", o->json, "print a JSON list of {resource_id, token, name, value, angle}");
  verb->callback([o] {
    VariableValues values;
    apply_assignments(o->assignments, values);
    const Module m = open_module(o->module, Reading::on_demand);
    const Gauge &g = require_gauge(m, o->gauge);
    warn_of_doubtful_assignments(o->assignments, m, &g);
    if (g.needles().empty()) say_there_are_no_needles(g);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Element *n : g.needles()) {
      const double value = variable_value(values, n->variable.token);
      const double angle = needle_direction(*n, values);
      if (o->json) {
        list.push_back({{"resource_id", n->resource_id},
                        {"token", n->variable.token},
                        {"name", variable_name(n->variable.token)},
                        {"value", value},
                        {"angle", angle}});
      } else {
        std::cout << n->resource_id << ' ' << n->variable.token << ' ' << number_text(value) << ' '
                  << fixed(angle, 3) << '\n';
      }
    }
    if (o->json) std::cout << list.dump(2) << '\n';
  });
}

}  // namespace gaugehost
