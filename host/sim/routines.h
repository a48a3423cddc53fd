// What the sandbox verbs (call, click) share: reading a word from the
// command line, running a routine with the fault named, printing its calls.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sandbox.h"

namespace gaugehost {

// A 32-bit word written in decimal or 0x hex; a UsageError naming `what`
// otherwise.
std::uint32_t parse_word(const std::string &text, const std::string &what);

// Runs the routine; a fault becomes a ModuleError that says which routine
// (`what`) it was.
SandboxResult run_routine(Sandbox &box, std::uint32_t routine, const std::vector<std::uint32_t> &args,
                          const std::string &what);

// One line per service call: `send_event EVENT VALUE` (decimal) for slot 36,
// `service SLOT ARG...` (arguments in hex) for every other slot.
void print_service_calls(std::ostream &out, const SandboxResult &result);

}  // namespace gaugehost
