// The rules a gauge module must keep, checked against the records the
// decoder reads and the routines the sandbox runs: each broken rule is a
// finding that names the rule, the gauge, the element and the field.
//
// A finding is an error when a panel system would misdraw the gauge or fail
// on it, and a warning when the module is legal but almost certainly not
// what its author meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/pe_reader.h"

namespace gaugehost {

enum class Severity { error, warning };

// In the order the checker runs them and the README lists them.
enum class Rule {
  boundary,
  writable_records,
  headers,
  element_chains,
  bitmaps,
  calibration,
  failures_and_mouse_areas,
  routines,
};

// "Boundary", "Writable records", ...: the names the output and the README use.
const char *rule_name(Rule rule);
const char *severity_name(Severity severity);

struct Finding {
  Severity severity = Severity::error;
  Rule rule = Rule::boundary;
  // Where: a gauge by its place in the gauge table (-1 for the module's own
  // records), an element by its place in the gauge's drawing order (-1 for
  // none), then a record ("header", "ImportTable") and a field in it
  // ("calibration[3]", "routines[0]"; lists count from 0). Any may be empty.
  int gauge = -1;
  std::string gauge_name;  // as read; empty when it could not be read
  int element = -1;
  std::string element_kind;  // "needle"; empty when the element could not be read
  std::uint32_t resource_id = 0;
  std::string record;
  std::string field;
  std::uint32_t address = 0;  // of the record or entry at fault; 0 when there is none
  std::string message;
};

// "Manifold Pressure › element 2 (needle, bitmap 4867) › calibration[3]"
std::string finding_location(const Finding &finding);
// "error: " + location + ": " + rule + ": " + message, on one line.
std::string finding_line(const Finding &finding);

struct CheckReport {
  std::string file;
  std::size_t gauges = 0;  // gauges whose header could be read
  std::vector<Finding> findings;  // rule by rule, gauge by gauge

  std::size_t count(Severity severity) const;
};

// Checks every rule. A file that is not a readable module at all (not PE32,
// truncated headers) is a ModuleError, as in every other verb; anything
// wrong past that point is a finding.
CheckReport check_module(PeFile pe);

}  // namespace gaugehost
