// gaugehost check MODULE [--json]
// gaugehost check PANEL.CFG [--gauges DIR]... [--json]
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
// A file that reads as a panel.cfg (text with a [Section] line, not "MZ")
// is checked against the panel's rules instead (panel/panel_check.h), its
// modules looked for where `window` looks, in the same form:
//
//   error: line 35 › [Window00] › gauge00: Module not found: no LVLD\B767eadi (.GAU, .CAB or folder) in ...
//   warning: line 43 › [Window00] › gauge97: Outside the window: gauge97 (-5, -5, 1 x 1) lies wholly outside ...
//   Aircraft/B767/panel/panel.cfg: 7 windows, 0 virtual cockpits, 19 gauges, 9 errors, 1 warning
//
// Exit status: 0 when there is no error (warnings allowed), 3 when the file
// reads but breaks a rule, 2 when it cannot be read as a module (or a
// panel.cfg) at all, 1 for the arguments.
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
//
// and for a panel.cfg:
//
// {
//   "file": path (with an alias, the panel it names), "windows": count,
//   "virtual_cockpits": count, "gauges": gauge and htmlgauge lines,
//   "errors": count, "warnings": count,
//   "findings": [{
//     "severity": "error" or "warning",
//     "rule": "Module not found", ... (the README lists them),
//     "line_number": the file's line, from 1, or null,
//     "section": "Window00", "VCockpit01" or null (a line of no window's),
//     "key": "gauge03", "ident", ... or null,
//     "gauge": the gaugeNN number or null,
//     "location": the location as the text line shows it,
//     "message": what was found,
//     "line": the whole text line
//   }]
// }
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include <filesystem>
#include <fstream>

#include "check/check.h"
#include "cli/cli.h"
#include "panel/panel_check.h"
#include "panel/panel_paths.h"

namespace gaugehost {

namespace {

using Json = nlohmann::ordered_json;

struct CheckOptions {
  std::string file;
  std::vector<std::string> gauge_folders;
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

// A report, module's or panel's: its findings' lines and a summary, or with
// --json one object of the head's keys, the counts and the findings; exit
// status 3 when it holds an error.
struct Report {
  bool json;
  Json head;
  std::size_t errors, warnings;
  Json findings = Json::array();
  std::vector<std::string> lines;

  void add(Json finding, std::string line) {
    findings.push_back(std::move(finding));
    lines.push_back(std::move(line));
  }

  // `summary` is the last line's start: "FILE: 12 gauges".
  void print(const std::string &summary) {
    if (json) {
      Json j = head;
      j["errors"] = errors;
      j["warnings"] = warnings;
      j["findings"] = findings;
      std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
      for (const std::string &l : lines) std::cout << l << '\n';
      std::cout << summary << ", " << counted(errors, "error") << ", " << counted(warnings, "warning") << '\n';
    }
    std::cout.flush();
    if (errors != 0) throw RulesBroken{};
  }
};

Json panel_finding_json(const PanelFinding &f) {
  Json j;
  j["severity"] = panel_severity_name(f.severity());
  j["rule"] = panel_rule_name(f.rule);
  j["line_number"] = or_null(f.line > 0, f.line);
  j["section"] = or_null(!f.section.empty(), printable(f.section));
  j["key"] = or_null(!f.key.empty(), printable(f.key));
  j["gauge"] = or_null(f.gauge >= 0, f.gauge);
  j["location"] = printable(panel_finding_location(f));
  j["message"] = printable(f.message);
  j["line"] = printable(panel_finding_line(f));
  return j;
}

// The first bytes of the file, enough to tell a panel.cfg from a module;
// "" when it cannot be read (the module reader then says why).
std::string head_of(const std::string &path) {
  // Only a regular file is looked into: opening a FIFO or a device to read
  // its first bytes could wait for ever, and neither is a panel.cfg.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return "";
  std::ifstream in(path, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return head;
}

void check_panel_file(const CheckOptions &o) {
  const PanelFile file = read_panel_file(o.file);
  if (file.alias)
    std::cerr << "gaugehost: "
              << printable(file.alias->given + " line " + std::to_string(file.alias->line) + ": [fltsim] alias=" +
                           file.alias->value + ": the panel checked is " + file.name)
              << '\n';
  const std::vector<std::filesystem::path> added(o.gauge_folders.begin(), o.gauge_folders.end());
  const PanelCheckReport report = check_panel(file, gauge_search_folders(file.folder(), added));
  Json head;
  head["file"] = printable(report.file);
  head["windows"] = report.windows;
  head["virtual_cockpits"] = report.virtual_cockpits;
  head["gauges"] = report.gauges;
  Report out{o.json, std::move(head), report.count(PanelSeverity::error), report.count(PanelSeverity::warning)};
  for (const PanelFinding &f : report.findings) out.add(panel_finding_json(f), printable(panel_finding_line(f)));
  out.print(printable(report.file) + ": " + counted(report.windows, "window") + ", " +
            counted(report.virtual_cockpits, "virtual cockpit") + ", " + counted(report.gauges, "gauge"));
}

}  // namespace

void add_check_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("check", "Check a gauge module against every rule of the format, or a panel.cfg "
                                           "against the panel's, and say which rule breaks where (exit status 3 "
                                           "when one does)");
  auto o = std::make_shared<CheckOptions>();
  verb->add_option("FILE", o->file, "the gauge module file or panel.cfg (told apart by what it holds)")->required();
  add_gauge_folders_option(verb, o->gauge_folders, "with a panel.cfg: ");
  verb->add_flag("--json", o->json, "print the report as JSON");
  verb->callback([o] {
    if (looks_like_panel_cfg(head_of(o->file))) return check_panel_file(*o);
    if (!o->gauge_folders.empty()) throw UsageError("check: --gauges goes with a panel.cfg, not a module");
    const CheckReport report = check_module(PeFile::open(o->file));
    Json head;
    head["file"] = printable(report.file);
    head["gauges"] = report.gauges;
    Report out{o->json, std::move(head), report.count(Severity::error), report.count(Severity::warning)};
    for (const Finding &f : report.findings) out.add(finding_json(f), finding_line(f));
    out.print(printable(report.file) + ": " + counted(report.gauges, "gauge"));
  });
}

}  // namespace gaugehost
