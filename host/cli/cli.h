// What the verbs share: the --set option, finding a gauge by name, the
// --scale option, and the exit-status rules.
//
// Each verb lives in its own verb_<name>.cpp and defines
//   void add_<name>_verb(CLI::App &app);
// which adds its subcommand and callback; main.cpp calls it with one line.
// A callback reports failure by throwing (main.cpp turns each kind into its
// line and status): UsageError (exit 1) for the arguments; InputError,
// ModuleError or PanelFileError (exit 2) for a file that cannot be read or
// is broken; RulesBroken (exit 3) once `check` has reported a rule broken.
// Anything else is a fault of gaugehost's own (exit 4).
#pragma once

#include <CLI/CLI.hpp>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "draw/compose.h"
#include "draw/panel_window.h"
#include "format/errors.h"
#include "format/gauge_names.h"
#include "format/records.h"
#include "panel/panel_file.h"
#include "sim/variables.h"

namespace gaugehost {

// What a verb's GAUGE argument says it takes (require_gauge).
extern const char *const gauge_help;

// Adds the repeatable `--set NAME=VALUE` option to `verb`.
void add_set_option(CLI::App *verb, std::vector<std::string> &assignments);

// --gauges DIR (repeatable), where a panel.cfg's modules are looked for
// after its own folder and the simulator's Gauges folder;
// `when` goes before its help ("with --panel: ").
void add_gauge_folders_option(CLI::App *verb, std::vector<std::string> &folders, const std::string &when = "");

// "rpm=2600", "390=2600" and friends, applied over `values` in order (a
// later one wins). NAME is a short name from the simulator's table
// (variable_token), TOKEN a decimal or 0x-prefixed 32-bit number, VALUE a
// finite number. Gives the tokens set, in order.
std::vector<std::uint32_t> apply_assignments(const std::vector<std::string> &assignments, VariableValues &values);

// The token of one well-formed assignment, "rpm=2600" or "389=0:1".
std::uint32_t assignment_token(const std::string &assignment);

// The window of a panel.cfg that `name` names by number, ident or section
// (a [VCockpitNN] by its section), or the lowest-numbered one when `name`
// is empty; a UsageError naming the windows there are, a PanelFileError
// for a file with no window at all.
const PanelWindow &require_window(const PanelFile &file, const std::string &name);

// "#rrggbb" or "R,G,B" (each 0 to 255), the colour a --backdrop names; a
// UsageError saying what is expected (`or_else` names what else the verb
// takes, "sky").
Rgb backdrop_colour(const std::string &text, const std::string &or_else = "");

// What `window` and `screen` say on stderr as they draw a panel.cfg: one
// line, "gaugehost: FILE line N: WHAT";
void say_panel_problem(const PanelFile &file, int line, const std::string &what);
// that the panel drawn is another aircraft's, when [fltsim] alias= says so;
void say_alias(const PanelFile &file);
// and each gauge of `drawing` drawn as a placeholder, and why. True when
// there was one: its lettering was drawn, and release_font_caches() may
// then give back what cairo and fontconfig keep.
bool say_placeholders(const PanelFile &file, const PanelWindowDrawing &drawing);
void release_font_caches();

// The tokens a gauge's needles and icons show; token 0 names no variable.
std::set<std::uint32_t> shown_tokens(const Gauge &gauge);

// The VALUE of one well-formed assignment; a UsageError for one that is
// not a finite number.
double assignment_value(const std::string &assignment);

// A warning line on stderr for each assignment whose variable `gauge` (or,
// when null, every gauge of the module) does not show, and for each whose
// value lies outside every calibration table that shows its variable there
// (naming what they cover). Not an error: one list of --set is often given
// to every gauge in turn, a needle stands where the host's rule puts a value
// past its table, and only a person who mistyped needs telling.
void warn_of_doubtful_assignments(const std::vector<std::string> &assignments, const Module &module,
                                  const Gauge *gauge);

// A warning line on stderr when `output`'s extension names an image format
// other than `format` ("PNG", "GIF"), the one it was written in.
void warn_of_other_format(const std::string &output, std::string_view format);

// "1 gauge", "3 errors": a count and its word, in the plural unless one.
std::string counted(std::size_t n, const std::string &word);

// Adds `--scale N` (1 to 8) to `verb`.
void add_scale_option(CLI::App *verb, int &scale);

// Thrown by `check` once it has printed its whole report and the module
// breaks a rule: the report is the message, so nothing more is said.
struct RulesBroken {};

}  // namespace gaugehost
