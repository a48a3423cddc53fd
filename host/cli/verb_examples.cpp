// An example command line under every verb's --help. They live together so
// that they read as one manual and stay in step with the README's; a verb
// added without one is caught by the tests, which ask every verb for its.
#include <CLI/CLI.hpp>

#include <map>
#include <string>

namespace gaugehost {

namespace {

const std::map<std::string, std::string> &examples() {
  static const std::map<std::string, std::string> table = {
      {"list", "gaugehost list build/KVL_TUREN.GAU"},
      {"dump", "gaugehost dump build/KVL_TUREN.GAU --json > records.json"},
      {"needles", "gaugehost needles build/KVL_TUREN.GAU tach --set rpm=2600"},
      {"render", "gaugehost render build/KVL_TUREN.GAU vert --set vsi=-650 -o v.png --scale 2"},
      {"panel", "gaugehost panel build/KVL_TUREN.GAU -o panel.png"},
      {"click", "gaugehost click build/KVL_TUREN.GAU fuel-s 40 70"},
      {"call", "gaugehost call build/KVL_TUREN.GAU 0 2 5"},
      {"sheet", "gaugehost sheet build/KVL_TUREN.GAU manifold -o manifold-sheet.png"},
      {"vars", "gaugehost vars build/KVL_TUREN.GAU engine"},
      {"check", "gaugehost check build/KVL_TUREN.GAU --json > findings.json"},
      {"serve", "gaugehost serve build/KVL_TUREN.GAU --port 8080   (then open http://127.0.0.1:8080)"},
      {"window", "gaugehost window dist/panel.cfg --gauges build --cruise -o window.png"},
      {"place", "gaugehost place dist/panel.cfg MAIN_PANEL gauge01 210 20"},
      {"feed", "gaugehost feed send udp:127.0.0.1:5500 \"rpm=2400,airspeed=210.5,altitude=3200\""},
      {"sweep",
       "gaugehost sweep build/KVL_TUREN.GAU \"fuel q\" --set fuel=0:1 --frames 120 -o fuel.gif"},
  };
  return table;
}

}  // namespace

void add_verb_examples(CLI::App &app) {
  for (CLI::App *verb : app.get_subcommands({})) {
    const auto it = examples().find(verb->get_name());
    // Below the verb's own footer, where it has one (feed's: the format).
    if (it != examples().end()) verb->footer(verb->get_footer() + "\nExample:\n  " + it->second + "\n");
  }
}

}  // namespace gaugehost
