// What the verbs share: the --set option, finding a gauge by name, the
// --scale option, and the exit-status rules.
//
// Each verb lives in its own verb_<name>.cpp and defines
//   void add_<name>_verb(CLI::App &app);
// which adds its subcommand and callback; main.cpp calls it with one line.
// A callback reports failure by throwing: ModuleError (exit 2) for anything
// wrong with the module file, UsageError (exit 1) for the arguments, and
// VerbStatus for a verb that answered and still has a status to give.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "draw/compose.h"
#include "format/errors.h"
#include "format/records.h"
#include "sim/variables.h"

namespace gaugehost {

// Adds the repeatable `--set TOKEN=VALUE` option to `verb`.
void add_set_option(CLI::App *verb, std::vector<std::string> &assignments);

// "390=2600" and friends, applied over `values` in order (a later one wins).
// TOKEN is a decimal or 0x-prefixed 32-bit number, VALUE a finite number.
void apply_assignments(const std::vector<std::string> &assignments, VariableValues &values);

// The gauge of that name, or a UsageError naming the gauges there are.
const Gauge &require_gauge(const Module &module, const std::string &name);

// Adds `--scale N` (1 to 8) to `verb`.
void add_scale_option(CLI::App *verb, int &scale);

// Thrown by a verb that has printed its whole answer and must still end
// with a status other than 0: `check` when the module breaks a rule.
struct VerbStatus {
  int status;
};

inline constexpr int exit_rules_broken = 3;

}  // namespace gaugehost
