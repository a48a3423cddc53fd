// gaugehost list MODULE: the gauge names, one a line, in gauge-table order.
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "format/text.h"

namespace gaugehost {

void add_list_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("list", "Print the module's gauge names in gauge-table order");
  auto module = std::make_shared<std::string>();
  verb->add_option("MODULE", *module, "the gauge module file")->required();
  verb->callback([module] {
    const Module m = open_module(*module, Reading::on_demand);
    for (const Gauge &g : m.records.gauges) std::cout << printable(g.name) << '\n';
  });
}

}  // namespace gaugehost
