// The rules a panel.cfg must keep for the simulator to show what its author
// meant, checked against the file as read, the modules and bitmaps it
// names (found as the simulator finds them, panel/panel_paths.h) and the
// windows' layout: each broken rule is a finding that names the rule, the
// line, the window and the gauge.
//
// An error is what the simulator cannot show as written (a module it finds
// nowhere, a gauge its module lacks, a line it cannot read, a window it
// never lists); a warning is legal, but almost certainly not what the
// author meant (a gauge off its window, two gauges on one spot).
//
// The findings of one window and of the file as a whole are what a page
// shows beside that window (PanelCheckReport::for_sheet).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_file.h"

namespace gaugehost {

enum class PanelSeverity { error, warning };

// In the order the README lists them.
enum class PanelRule {
  module_not_found,     // error: no module of that name anywhere the simulator looks
  unreadable_module,    // error: a module file that cannot be read as one
  gauge_not_in_module,  // error: the module holds no gauge of that name
  unreadable_line,      // error: a line the simulator cannot read
  duplicate_gauge,      // error: a second gaugeNN in one window
  window_titles,        // error: a title after a gap or of no window, a window without a title
  duplicate_ident,      // error: two windows with one ident
  forward_view,         // error: a VIEW_FORWARD_WINDOWS entry naming no window
  background_bitmap,    // error: a bitmap missing or of a depth the simulator does not read
  alias,                // error: an [fltsim] alias= that leads to no panel
  repeated_key,         // warning: a key or section given twice; only the first is read
  outside_the_window,   // warning: a gauge wholly or partly off its window
  overlapping_gauges,   // warning: two gauges of one window over one another
  size_aspect,          // warning: size_mm's aspect far from its bitmap's
  xml_gauges,           // warning: an XML gauge whose place cannot be checked
  keys_for_3d,          // warning: a key that means nothing in a 2-D window
};

// "Module not found", ...: the names the output and the README use.
const char *panel_rule_name(PanelRule rule);
const char *panel_severity_name(PanelSeverity severity);
PanelSeverity panel_rule_severity(PanelRule rule);

struct PanelFinding {
  PanelRule rule = PanelRule::unreadable_line;
  int line = 0;          // from 1; 0 for none
  std::string section;   // "Window00", "VCockpit01"; empty for a line of no window's
  std::string key;       // "gauge03", "htmlgauge00", "ident"; empty for none
  int gauge = -1;        // the gaugeNN number, -1 for none
  std::string message;

  PanelSeverity severity() const { return panel_rule_severity(rule); }
};

// "line 35 › [Window00] › gauge00"
std::string panel_finding_location(const PanelFinding &finding);
// "error: " + location + ": " + rule + ": " + message, on one line.
std::string panel_finding_line(const PanelFinding &finding);

struct PanelCheckReport {
  std::string file;  // the panel.cfg checked: with an alias, the one it names
  std::size_t windows = 0, virtual_cockpits = 0, gauges = 0;
  std::vector<PanelFinding> findings;  // by line, then rule

  std::size_t count(PanelSeverity severity) const;
  // The findings that concern `sheet`: those of its own section, and those
  // of the file as a whole (a title gap, a view entry); never another
  // window's.
  std::vector<const PanelFinding *> for_sheet(const PanelWindow &sheet) const;
};

// Checks every rule. `module_folders` are where modules are looked for, in
// order (gauge_search_folders). Whatever a module or bitmap holds, the
// answer is findings, never an exception.
PanelCheckReport check_panel(const PanelFile &file, const std::vector<std::filesystem::path> &module_folders);

// True when the start of a file reads as a panel.cfg rather than a module:
// text (no NUL byte) with a [Section] line, and no "MZ" in front.
bool looks_like_panel_cfg(std::string_view head);

}  // namespace gaugehost
