// gaugehost: reads a gauge module, turns its needles and draws its gauges,
// without ever loading it natively.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string_view>

#include "cli/cli.h"
#include "format/errors.h"
#include "format/text.h"
#include "panel/panel_file.h"
#include "sim/icon_callback.h"

namespace gaugehost {

// add_<name>_verb, defined in verb_<name>.cpp, adds its subcommand.
void add_list_verb(CLI::App &app);
void add_dump_verb(CLI::App &app);
void add_needles_verb(CLI::App &app);
void add_render_verb(CLI::App &app);
void add_panel_verb(CLI::App &app);
void add_click_verb(CLI::App &app);
void add_call_verb(CLI::App &app);
void add_sheet_verb(CLI::App &app);
void add_sweep_verb(CLI::App &app);
void add_serve_verb(CLI::App &app);
void add_check_verb(CLI::App &app);
void add_vars_verb(CLI::App &app);
void add_window_verb(CLI::App &app);
void add_place_verb(CLI::App &app);
void add_feed_verb(CLI::App &app);

void add_verb_examples(CLI::App &app);

namespace {

struct Verb {
  std::string_view name;
  void (*add)(CLI::App &);
};

// In the order --help lists them.
constexpr Verb verbs[] = {
    {"list", add_list_verb},
    {"dump", add_dump_verb},
    {"needles", add_needles_verb},
    {"render", add_render_verb},
    {"panel", add_panel_verb},
    {"click", add_click_verb},
    {"call", add_call_verb},
    {"sheet", add_sheet_verb},
    {"sweep", add_sweep_verb},
    {"serve", add_serve_verb},
    {"check", add_check_verb},
    {"vars", add_vars_verb},
    {"window", add_window_verb},
    {"place", add_place_verb},
    {"feed", add_feed_verb},
};

}  // namespace

int run(int argc, char **argv) {
  CLI::App app{"gaugehost: a stand-in panel host for gauge modules. It reads the module file, "
               "turns the needles by their calibration tables and renders PNG images."};
  app.name("gaugehost");
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string("gaugehost ") + KVL_VERSION, "print gaugehost's version and exit");

  // A command line that names a verb is parsed with that verb alone: the
  // others' options cost more to set up than a short verb takes to run.
  // Without one, all are there for --help to list.
  const Verb *named = nullptr;
  for (const Verb &v : verbs)
    if (argc >= 2 && v.name == argv[1]) named = &v;
  if (named) {
    named->add(app);
  } else {
    for (const Verb &v : verbs) v.add(app);
  }
  add_verb_examples(app);  // verb_examples.cpp: an example under each verb's --help
  use_sandbox_for_icon_frames();  // icons with a value callback take their frame from it

  // CLI11 would only say that a verb is required; name the one we got, or
  // the option given where the verb belongs.
  if (!named && argc >= 2 && std::string_view(argv[1]) != "-h" && std::string_view(argv[1]) != "--help" &&
      std::string_view(argv[1]) != "--version") {
    std::string names;
    for (const Verb &v : verbs) names += (names.empty() ? "" : ", ") + std::string(v.name);
    std::cerr << "gaugehost: " << (argv[1][0] == '-' ? "an option where the verb belongs: \"" : "no verb \"")
              << printable(argv[1]) << "\" (verbs: " << names << ")\n";
    return exit_usage;
  }

  // One kind of failure, one status and one way of saying it: the verbs
  // throw, and only here is a failure turned into its line and status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError &e) {
    // The verb's own --help lists its options; the top-level one only the verbs.
    const std::string help = named ? "gaugehost " + std::string(named->name) + " --help" : "gaugehost --help";
    std::cerr << "gaugehost: " << printable(e.what()) << " (see " << help << ")\n";
    return exit_usage;
  } catch (const UsageError &e) {
    std::cerr << "gaugehost: " << printable(e.what()) << '\n';
    return exit_usage;
  } catch (const InputError &e) {
    // A module file (ModuleError) or another file read as one's input.
    std::cerr << "gaugehost: " << printable(e.what()) << '\n';
    return exit_bad_input;
  } catch (const PanelFileError &e) {
    std::cerr << "gaugehost: " << printable(e.what()) << '\n';
    return exit_bad_input;
  } catch (const RulesBroken &) {
    return exit_rules_broken;  // the verb's report, already printed, says which and where
  } catch (const std::bad_alloc &) {
    // Every size a file gives is held to a limit before it is allocated,
    // so this is the machine, or a file that asks for as much as it may.
    std::cerr << "gaugehost: out of memory\n";
    return exit_bad_input;
  } catch (const std::exception &e) {
    std::cerr << "gaugehost: internal error: " << printable(e.what())
              << " (a fault of gaugehost's own, not of its input)\n";
    return exit_internal_fault;
  }
  return exit_ok;
}

}  // namespace gaugehost

int main(int argc, char **argv) { return gaugehost::run(argc, argv); }
