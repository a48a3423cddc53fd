// gaugehost check MODULE [--json]
//
// Checks the module against every rule of the gauge format (host/check) and
// prints one line per finding, then a summary:
//
//   error: G-Force › element 1 (needle, bitmap 5379) › calibration[4].value: Calibration: value -2000 falls ...
//   warning: Fuel-Selector › mouse_areas[3].box: Failures and mouse areas: the box (30, 50, 40 x 40) overlaps ...
//   build/KVL_TUREN.GAU: 12 gauges, 1 error, 1 warning
//
// A location is the gauge (its name, or "gauge N" when the name cannot be
// read), the element by its place in drawing order with its kind and
// bitmap, then the record and the field, lists counted from 0; a finding
// about the module's own records starts at the record (exports, imports,
// relocations, Linkage, ImportTable).
//
// Exit status: 0 when there is no error (warnings allowed), 3 when the module
// reads but breaks a rule, 2 when it cannot be read as a module at all, 1
// for the arguments.
//
// With --json the same report is one JSON object, its keys in this order:
//
// {
//   "file": path, "gauges": gauges whose header could be read,
//   "errors": count, "warnings": count,
//   "findings": [{
//     "severity": "error" or "warning",
//     "rule": "Boundary", "Writable records", "Headers", "Element chains",
//             "Bitmaps", "Calibration", "Failures and mouse areas" or "Routines",
//     "gauge": index in the gauge table or null,
//     "gauge_name": name as read or null,
//     "element": index in drawing order or null,
//     "element_kind": "static image", "needle", "icon" or null,
//     "resource_id": the element's bitmap or null,
//     "record": "header", "ImportTable", ... or null,
//     "field": "calibration[3].value", ... or null,
//     "address": address of the record or entry at fault, or null,
//     "location": the location as the text line shows it,
//     "message": what was found,
//     "line": the whole text line
//   }]
// }
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "check/check.h"
#include "cli/cli.h"

namespace gaugehost {

namespace {

using Json = nlohmann::ordered_json;

struct CheckOptions {
  std::string module;
  bool json = false;
};

Json or_null(bool present, Json value) { return present ? value : Json(nullptr); }

Json finding_json(const Finding &f) {
  Json j;
  j["severity"] = severity_name(f.severity);
  j["rule"] = rule_name(f.rule);
  j["gauge"] = or_null(f.gauge >= 0, f.gauge);
  j["gauge_name"] = or_null(f.gauge >= 0 && !f.gauge_name.empty(), printable(f.gauge_name));
  j["element"] = or_null(f.element >= 0, f.element);
  j["element_kind"] = or_null(!f.element_kind.empty(), f.element_kind);
  j["resource_id"] = or_null(!f.element_kind.empty(), f.resource_id);
  j["record"] = or_null(!f.record.empty(), f.record);
  j["field"] = or_null(!f.field.empty(), f.field);
  j["address"] = or_null(f.address != 0, f.address);
  j["location"] = finding_location(f);
  j["message"] = printable(f.message);
  j["line"] = finding_line(f);
  return j;
}

}  // namespace

void add_check_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("check", "Check a gauge module against every rule of the format and say which "
                                           "rule breaks where (exit status 3 when one does)");
  auto o = std::make_shared<CheckOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_flag("--json", o->json, "print the report as JSON");
  verb->callback([o] {
    const CheckReport report = check_module(PeFile::open(o->module));
    const std::size_t errors = report.count(Severity::error), warnings = report.count(Severity::warning);
    if (o->json) {
      Json j;
      j["file"] = printable(report.file);
      j["gauges"] = report.gauges;
      j["errors"] = errors;
      j["warnings"] = warnings;
      j["findings"] = Json::array();
      for (const Finding &f : report.findings) j["findings"].push_back(finding_json(f));
      std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
      for (const Finding &f : report.findings) std::cout << finding_line(f) << '\n';
      std::cout << printable(report.file) << ": " << counted(report.gauges, "gauge") << ", "
                << counted(errors, "error") << ", " << counted(warnings, "warning") << '\n';
    }
    std::cout.flush();
    if (errors != 0) throw RulesBroken{};
  });
}

}  // namespace gaugehost
