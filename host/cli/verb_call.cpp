// gaugehost call MODULE GAUGE N [ARG] [--result WORD]
//
// Runs gauge routine N (1 to 7) of the gauge in the sandbox, routines 2 and
// 5 with their one word ARG (0 when left out), and prints what it did:
//   service SLOT ARG...     each panel service it called, arguments in hex
//   result WORD             the word it handed back in EAX, in decimal
//   instructions N          instructions executed, the services' own returns included
// The services all answer --result (0 unless given), so a routine that hands
// the service's result back shows it.
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "sim/icon_callback.h"
#include "sim/routines.h"

namespace gaugehost {

namespace {
struct CallOptions {
  std::string module, gauge;
  unsigned routine = 0;
  std::string word;
  std::string result = "0";
};
}  // namespace

void add_call_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("call", "Run gauge routine N (1 to 7) of a gauge in the sandbox and print "
                                          "the services it called and the result it handed back");
  auto o = std::make_shared<CallOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("GAUGE", o->gauge, gauge_help)->required();
  verb->add_option("N", o->routine, "which of the header's seven routines, 1 to 7")
      ->required()
      ->check(CLI::Range(1u, gauge_routine_count));
  verb->add_option("ARG", o->word, "the word passed to routines 2 and 5 (decimal or 0x hex; default 0)");
  verb->add_option("--result", o->result, "the word every panel service answers (default 0)")
      ->type_name("WORD");
  verb->callback([o] {
    const bool takes_word = o->routine == 2 || o->routine == 5;
    if (!takes_word && !o->word.empty())
      throw UsageError("gauge routine " + std::to_string(o->routine) + " takes no argument; only 2 and 5 take one");
    const std::uint32_t word = o->word.empty() ? 0 : parse_word(o->word, "ARG");
    SandboxOptions options;
    options.service_result = parse_word(o->result, "--result");

    const Module m = open_module(o->module, Reading::on_demand);
    const Gauge &g = require_gauge(m, o->gauge);
    const std::uint32_t routine = g.routines[o->routine - 1];
    if (routine == 0)
      throw ModuleError("gauge \"" + g.name + "\" names no routine " + std::to_string(o->routine));
    auto box = open_module_sandbox(m, options);
    std::vector<std::uint32_t> args;
    if (takes_word) args.push_back(word);
    const SandboxResult r = run_routine(*box, routine, args, "gauge routine " + std::to_string(o->routine) +
                                                                 " of \"" + g.name + "\"");
    print_service_calls(std::cout, r);
    std::cout << "result " << r.eax << '\n' << "instructions " << r.instructions << '\n';
  });
}

}  // namespace gaugehost
