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
      {"needles", "gaugehost needles build/KVL_TUREN.GAU Tachometer --set 390=2600"},
      {"render", "gaugehost render build/KVL_TUREN.GAU Altimeter --set 74=1500 -o altimeter.png --scale 2"},
      {"panel", "gaugehost panel build/KVL_TUREN.GAU -o panel.png"},
      {"click", "gaugehost click build/KVL_TUREN.GAU Fuel-Selector 40 70"},
      {"call", "gaugehost call build/KVL_TUREN.GAU Tachometer 2 5"},
      {"sheet", "gaugehost sheet build/KVL_TUREN.GAU \"Manifold Pressure\" -o manifold-sheet.png"},
      {"check", "gaugehost check build/KVL_TUREN.GAU --json > findings.json"},
      {"serve", "gaugehost serve build/KVL_TUREN.GAU --port 8080   (then open http://127.0.0.1:8080)"},
      {"sweep",
       "gaugehost sweep build/KVL_TUREN.GAU \"Fuel Quantity\" --set 389=0:1 --frames 120 -o fuel.gif"},
  };
  return table;
}

}  // namespace

void add_verb_examples(CLI::App &app) {
  for (CLI::App *verb : app.get_subcommands({})) {
    const auto it = examples().find(verb->get_name());
    if (it != examples().end()) verb->footer("\nExample:\n  " + it->second + "\n");
  }
}

}  // namespace gaugehost
