#include "sim/variables.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "format/errors.h"
#include "format/text.h"

namespace gaugehost {

// Values are in the units each variable carries, which are not always the
// units on the dials (temperatures are degrees Rankine, the load factor is
// 641 per g). What a variable's range is belongs to the gauges that show it:
// `vars` reads it from their calibration tables.
const std::vector<SimulatorVariable> &simulator_variables() {
  static const std::vector<SimulatorVariable> variables = {
      {390, "rpm", "engine speed, rpm", "rpm", 2600},
      // about 900 mm of mercury
      {391, "manifold", "manifold pressure", "host units, about 2.76 per mm of mercury", 2480},
      // 80 C and 70 C: a warm engine
      {417, "coolant", "coolant temperature, \u00b0R", "degrees Rankine", 636},
      {416, "engine_temp", "engine temperature, \u00b0R", "degrees Rankine", 618},
      // about 8 on the 0 to 15 dial, about 1.5 on the 0 to 3 dial
      {418, "pressure_15", "engine pressure, 0-15 dial", "host units", 27000},
      {425, "pressure_3", "engine pressure, 0-3 dial", "host units", 3150},
      {389, "fuel", "fuel quantity, part of full", "fraction of full", 0.7},
      {752, "volts", "electrical system, volts", "volts", 28},
      // 350 on the dial, which reads miles an hour: its table holds 0.869
      // knots for each mile an hour lettered
      {61, "airspeed", "airspeed", "knots", 304},
      // the Altimeter's long hand turns once a thousand feet
      {74, "altitude", "altitude", "feet", 1500},
      // level flight; 130 are 100 feet a minute on the dial
      {65, "vsi", "vertical speed", "1/256 metre a second, positive in a climb", 0},
      // 1 g in level flight
      {351, "g", "load factor, 641 per g", "641 per g", 641},
      // gear up, the selector on both tanks
      {331, "gear", "landing gear, 1 down", "0 up, 1 down", 0},
      {307, "fuel_selector", "fuel selector position", "0 off, 1 both, 2 left, 3 right", 1},
  };
  return variables;
}

const SimulatorVariable *find_variable(std::uint32_t token) {
  for (const SimulatorVariable &v : simulator_variables())
    if (v.token == token) return &v;
  return nullptr;
}

const SimulatorVariable *find_variable(const std::string &name) {
  for (const SimulatorVariable &v : simulator_variables())
    if (name == v.name) return &v;
  return nullptr;
}

TokenReading read_token(const std::string &text) {
  // A name starts with a letter, a number never does: "0x186" is a number,
  // "x186" a name, and each gets the message that fits it.
  TokenReading reading;
  reading.named = !text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
  if (reading.named) {
    std::string lower = text;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const SimulatorVariable *v = find_variable(lower)) reading.token = v->token;
    return reading;
  }
  errno = 0;
  char *end = nullptr;
  const unsigned long long token = std::strtoull(text.c_str(), &end, 0);
  if (!text.empty() && !errno && end == text.c_str() + text.size() && text[0] != '-' && text[0] != '+' && token <= 0xFFFFFFFFull)
    reading.token = static_cast<std::uint32_t>(token);
  return reading;
}

std::uint32_t variable_token(const std::string &text, const std::string &context) {
  const TokenReading reading = read_token(text);
  if (reading.token) return *reading.token;
  if (reading.named)
    throw UsageError(context + ": no variable named \"" + printable(text) + "\" (names: " + variable_names() +
                     "; or give the token number)");
  throw UsageError(context + ": token \"" + printable(text) + "\" is not a 32-bit number");
}

std::string variable_label(std::uint32_t token) {
  const SimulatorVariable *v = find_variable(token);
  return v ? std::string(v->name) + " (" + std::to_string(token) + ")" : std::to_string(token);
}

std::string variable_names() {
  std::string names;
  for (const SimulatorVariable &v : simulator_variables()) names += (names.empty() ? "" : ", ") + std::string(v.name);
  return names;
}

std::string variable_name(std::uint32_t token) {
  const SimulatorVariable *v = find_variable(token);
  return v ? v->name : "";
}

std::string variable_meaning(std::uint32_t token) {
  const SimulatorVariable *v = find_variable(token);
  return v ? v->meaning : "";
}

VariableValues cruise_state() {
  VariableValues values;
  for (const SimulatorVariable &v : simulator_variables()) values[v.token] = v.cruise;
  return values;
}

const std::vector<SimulatorEvent> &simulator_events() {
  static const std::vector<SimulatorEvent> events = {
      {65570, 331, SimulatorEvent::Effect::toggle, "landing gear to its other position"},
      {65962, 307, SimulatorEvent::Effect::set_to_value, "fuel selector to the position sent"},
  };
  return events;
}

const SimulatorEvent *find_event(std::uint32_t event) {
  for (const SimulatorEvent &e : simulator_events())
    if (e.event == event) return &e;
  return nullptr;
}

double event_result(const SimulatorEvent &event, double before, std::uint32_t value) {
  switch (event.effect) {
    case SimulatorEvent::Effect::toggle: return before != 0 ? 0 : 1;
    case SimulatorEvent::Effect::set_to_value: return static_cast<std::int32_t>(value);  // sent as a signed word
  }
  return before;
}

}  // namespace gaugehost
