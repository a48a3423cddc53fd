// What the verbs share: the --set option, finding a gauge by name, the
// cruise state, the icon frame source, and the exit-status rules.
//
// Each verb lives in its own verb_<name>.cpp and defines
//   void add_<name>_verb(CLI::App &app);
// which adds its subcommand and callback; main.cpp calls it with one line.
// A callback reports failure by throwing: ModuleError (exit 2) for anything
// wrong with the module file, UsageError (exit 1) for the arguments.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "compose.h"
#include "errors.h"
#include "records.h"

namespace gaugehost {

// Adds the repeatable `--set TOKEN=VALUE` option to `verb`.
void add_set_option(CLI::App *verb, std::vector<std::string> &assignments);

// "390=2600" and friends, applied over `values` in order (a later one wins).
// TOKEN is a decimal or 0x-prefixed 32-bit number, VALUE a finite number.
void apply_assignments(const std::vector<std::string> &assignments, VariableValues &values);

// The gauge of that name, or a UsageError naming the gauges there are.
const Gauge &require_gauge(const Module &module, const std::string &name);

// The state the panel sheet shows by default: a steady cruise.
struct CruiseSetting {
  std::uint32_t token;
  double value;
  const char *meaning;
};
const std::vector<CruiseSetting> &cruise_settings();
VariableValues cruise_state();

// Adds `--scale N` (1 to 8) to `verb`.
void add_scale_option(CLI::App *verb, int &scale);

// Numbers as the verbs print them.
std::string number_text(double value);

}  // namespace gaugehost
