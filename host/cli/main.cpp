// gaugehost: reads a gauge module, turns its needles and draws its gauges,
// without ever loading it natively.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string_view>

#include "cli/cli.h"
#include "format/errors.h"
#include "format/text.h"
#include "sim/icon_callback.h"

// One line per verb: declares add_<name>_verb (defined in verb_<name>.cpp)
// and lets it add its subcommand.
#define GAUGEHOST_VERB(name)               \
  void add_##name##_verb(CLI::App &app); \
  add_##name##_verb(app)

namespace gaugehost {

void add_verb_examples(CLI::App &app);

int run(int argc, char **argv) {
  CLI::App app{"gaugehost: a stand-in panel host for gauge modules. It reads the module file, "
               "turns the needles by their calibration tables and renders PNG images."};
  app.name("gaugehost");
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string("gaugehost ") + KVL_VERSION, "print gaugehost's version and exit");

  GAUGEHOST_VERB(list);
  GAUGEHOST_VERB(dump);
  GAUGEHOST_VERB(needles);
  GAUGEHOST_VERB(render);
  GAUGEHOST_VERB(panel);
  GAUGEHOST_VERB(click);
  GAUGEHOST_VERB(call);
  GAUGEHOST_VERB(sheet);
  GAUGEHOST_VERB(sweep);
  GAUGEHOST_VERB(serve);
  GAUGEHOST_VERB(check);
  GAUGEHOST_VERB(vars);
  GAUGEHOST_VERB(window);
  GAUGEHOST_VERB(place);
  add_verb_examples(app);  // verb_examples.cpp: an example under each verb's --help
  use_sandbox_for_icon_frames();  // icons with a value callback take their frame from it

  // CLI11 would only say that a verb is required; name the one we got, or
  // the option given where the verb belongs.
  if (argc >= 2 && std::string_view(argv[1]) != "-h" && std::string_view(argv[1]) != "--help" &&
      std::string_view(argv[1]) != "--version") {
    std::string verbs;
    bool known = false;
    for (const CLI::App *verb : app.get_subcommands([](CLI::App *) { return true; })) {
      known = known || verb->get_name() == argv[1];
      verbs += (verbs.empty() ? "" : ", ") + verb->get_name();
    }
    if (!known) {
      std::cerr << "gaugehost: " << (argv[1][0] == '-' ? "an option where the verb belongs: \"" : "no verb \"")
                << printable(argv[1]) << "\" (verbs: " << verbs << ")\n";
      return exit_usage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError &e) {
    std::cerr << "gaugehost: " << printable(e.what()) << " (see gaugehost --help)\n";
    return exit_usage;
  } catch (const VerbStatus &e) {
    return e.status;  // the verb has printed its answer
  } catch (const UsageError &e) {
    std::cerr << "gaugehost: " << printable(e.what()) << '\n';
    return exit_usage;
  } catch (const std::bad_alloc &) {
    std::cerr << "gaugehost: out of memory\n";
    return exit_bad_module;
  } catch (const std::exception &e) {
    // ModuleError, and whatever a routine run in the emulator reports.
    std::cerr << "gaugehost: " << printable(e.what()) << '\n';
    return exit_bad_module;
  }
  return exit_ok;
}

}  // namespace gaugehost

int main(int argc, char **argv) { return gaugehost::run(argc, argv); }
