// What the stand-in simulator knows about its variables and events: each
// variable by token, with the short name people use for it, its unit, the
// value it holds in a steady cruise; each event with what the simulator
// does when a click sends it. A variable's range is the calibration
// tables' of the gauges that show it, not the simulator's. The verbs and the live
// panel read this one table; a gauge module only ever names tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/elements.h"

namespace gaugehost {

struct SimulatorVariable {
  std::uint32_t token = 0;
  const char *name = "";     // short, for the command line: "rpm"
  const char *meaning = "";  // as the live panel labels it
  const char *unit = "";     // the unit the host keeps it in, not always the dial's
  double cruise = 0;         // a steady cruise in level flight
};

// In the order the cruise state is listed.
const std::vector<SimulatorVariable> &simulator_variables();

// The variable of that token, or null for one the table does not know.
const SimulatorVariable *find_variable(std::uint32_t token);
// The variable of that short name (exact, lower case), or null.
const SimulatorVariable *find_variable(const std::string &name);

// The token `text` names where a person writes a variable (--set): a short
// name from the table, in any case, or a decimal or 0x-prefixed 32-bit
// number. Anything else is a UsageError that starts with `context` ("--set
// rpmm=1") and, for a name the table lacks, lists the names it has.
std::uint32_t variable_token(const std::string &text, const std::string &context);

// The same reading without the error: the token, if `text` names one, and
// whether it was written as a name (a letter or '_' first) or as a number.
struct TokenReading {
  std::optional<std::uint32_t> token;
  bool named = false;
};
TokenReading read_token(const std::string &text);

// How messages name a variable: "rpm (390)", or "390" for a token the table
// lacks.
std::string variable_label(std::uint32_t token);

// Every short name, in table order, separated by ", ".
std::string variable_names();

// The short name of a token, "" for one the table does not know.
std::string variable_name(std::uint32_t token);

// The live panel's label for a token, "" for one the table does not know.
std::string variable_meaning(std::uint32_t token);

// Every variable at its cruise value.
VariableValues cruise_state();

// What the simulator does with an event a click sends, so that the picture
// answers the click: the gear goes to its other position, the fuel selector
// to the position sent.
struct SimulatorEvent {
  std::uint32_t event = 0;
  std::uint32_t token = 0;  // the variable the event moves
  enum class Effect { toggle, set_to_value } effect = Effect::toggle;
  const char *meaning = "";
};
const std::vector<SimulatorEvent> &simulator_events();

// The event of that id, or null for one the simulator does nothing with.
const SimulatorEvent *find_event(std::uint32_t event);

// The variable's value after `event` was sent with `value` while it held
// `before`.
double event_result(const SimulatorEvent &event, double before, std::uint32_t value);

}  // namespace gaugehost
