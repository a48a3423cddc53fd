/*
 * Turns command-line text into the values, windows and colours the verbs work on, and writes their
 * warnings to stderr. Assignments split at the first '=': the left side resolves to a token, the
 * right side to a finite number, and the same two helpers serve both the applying and the later
 * warning about doubtful ones. Bad arguments and files without a window leave by exception, while
 * doubtful input only prints a line and lets the verb go on. Text taken from files or arguments
 * goes through printable() before it reaches stderr. Nothing is kept between calls except what the
 * option helpers bind by reference.
 */
#include "cli/cli.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "format/text.h"

namespace gaugehost {

// A namespace-scope const is internal to its file by default; the extern declaration in cli.h,
// included above, is what lets the verb files link to this one.
const char *const gauge_help =
    "the gauge: its name as `list` prints it, in any case, a prefix that fits it alone (vert), or "
    "its index in the gauge table (0 is the first)";

// CLI11 keeps a reference to `folders` and fills it during the parse, so the vector must outlive
// the option. TakeAll keeps every repeat rather than refusing the second.
void add_gauge_folders_option(CLI::App *verb, std::vector<std::string> &folders, const std::string &when) {
  verb->add_option("--gauges", folders,
                   when + "a folder to find modules in after the panel.cfg's folder and the simulator's "
                          "Gauges folder (repeatable)")
      ->type_name("DIR")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void add_set_option(CLI::App *verb, std::vector<std::string> &assignments) {
  verb->add_option("--set", assignments,
                   "NAME=VALUE or TOKEN=VALUE: the host variable of that short name (rpm, vsi; "
                   "`vars` lists them) or token number holds VALUE (repeatable; a variable not "
                   "set is 0)")
      ->type_name("NAME=VALUE")
      ->expected(1)  // one assignment per --set, so positionals after it stay positionals
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

std::uint32_t assignment_token(const std::string &assignment) {
  // Only the shape is checked here: "=5" and "rpm=" are refused, as is text without '='. What
  // follows the '=' is not read, so a range such as 389=0:1 passes too.
  const auto eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == assignment.size())
    throw UsageError("--set " + assignment + ": expected TOKEN=VALUE or NAME=VALUE, such as 390=2600 or rpm=2600");
  return variable_token(assignment.substr(0, eq), "--set " + assignment);
}

double assignment_value(const std::string &assignment) {
  const std::string value_text = assignment.substr(assignment.find('=') + 1);
  // Only overflow makes a value unusable: strtod also reports a number too
  // small for a normal double, and that is still the number meant.
  char *end = nullptr;
  const double value = std::strtod(value_text.c_str(), &end);
  // Three refusals: no number at all ("abc"), something left after it ("12x", or "1=2" from
  // rpm=1=2), and inf, nan or an overflow such as 1e999, which strtod gives as infinity.
  if (end == value_text.c_str() || *end || !std::isfinite(value))
    throw UsageError("--set " + assignment + ": value \"" + value_text + "\" is not a finite number");
  return value;
}

std::vector<std::uint32_t> apply_assignments(const std::vector<std::string> &assignments, VariableValues &values) {
  std::vector<std::uint32_t> tokens;
  for (const std::string &a : assignments) {
    const std::uint32_t token = assignment_token(a);
    // The right side is evaluated before values[token], so a bad value throws without touching
    // that token's entry. Assignments earlier in the list stay applied.
    values[token] = assignment_value(a);
    // A token set twice is listed twice, so this list can be longer than the set of variables
    // changed.
    tokens.push_back(token);
  }
  return tokens;
}

namespace {

std::string lower_case(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
  // hence the cast to unsigned char first.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::set<std::uint32_t> shown_tokens(const Gauge &gauge) {
  std::set<std::uint32_t> tokens;
  for (const Element &e : gauge.elements_in_order)
    if (e.kind != ElementKind::static_image && e.variable.token != 0) tokens.insert(e.variable.token);
  return tokens;
}

namespace {

struct TableRange {
  double low, high;
  bool operator==(const TableRange &) const = default;
};

// The ranges of the calibration tables that show `token` on `gauges`, each
// range once, in drawing order.
std::vector<TableRange> table_ranges(const std::vector<const Gauge *> &gauges, std::uint32_t token) {
  std::vector<TableRange> ranges;
  for (const Gauge *g : gauges)
    for (const Element *n : g->needles()) {
      // A needle without a table gives no range, so a variable shown only by such needles or by
      // icons ends with an empty list, which the caller takes as nothing to warn about.
      if (n->variable.token != token || n->calibration_table.empty()) continue;
      // Low and high both start at the first entry and the whole table is scanned, so the entries
      // may run upwards, downwards or in no order: 100, 0, 50 gives 0 to 100.
      TableRange r{n->calibration_table.front().value, n->calibration_table.front().value};
      for (const CalibrationEntry &c : n->calibration_table) {
        r.low = std::min(r.low, c.value);
        r.high = std::max(r.high, c.value);
      }
      if (std::find(ranges.begin(), ranges.end(), r) == ranges.end()) ranges.push_back(r);
    }
  return ranges;
}

}  // namespace

void warn_of_doubtful_assignments(const std::vector<std::string> &assignments, const Module &module,
                                  const Gauge *gauge) {
  std::vector<const Gauge *> gauges;
  if (gauge) {
    gauges.push_back(gauge);
  } else {
    // These pointers lead into the module's own gauge list, so the loop takes references; a copy
    // would leave them dangling.
    for (const Gauge &g : module.records.gauges) gauges.push_back(&g);
  }
  std::set<std::uint32_t> shown;
  for (const Gauge *g : gauges) shown.merge(shown_tokens(*g));
  const std::string where = gauge ? "gauge \"" + printable(gauge->name) + "\"" : "no gauge of " + module.pe.name();
  for (const std::string &a : assignments) {
    const std::uint32_t token = variable_token(a.substr(0, a.find('=')), "--set " + a);
    const std::string said = "gaugehost: warning: --set " + printable(a) + ": ";
    if (!shown.contains(token)) {
      std::cerr << said << (gauge ? where + " shows no " : where + " shows ") << variable_label(token)
                << ", so it changes nothing there\n";
      continue;
    }
    // The needle stands where the host's rule puts a value past its table;
    // only the person who set it is told that no table reaches it.
    const double value = assignment_value(a);
    const std::vector<TableRange> ranges = table_ranges(gauges, token);
    // Both ends count as covered, and one table holding the value is enough to stay silent.
    if (ranges.empty() || std::any_of(ranges.begin(), ranges.end(),
                                      [&](const TableRange &r) { return value >= r.low && value <= r.high; }))
      continue;
    // The whole span, as `vars` gives it; each table's own only for a
    // value that falls between tables.
    TableRange span = ranges.front();
    for (const TableRange &r : ranges) span = {std::min(span.low, r.low), std::max(span.high, r.high)};
    std::string covered;
    // With tables 0 to 100 and 200 to 300 the span is 0 to 300. A value of 400 lies beyond it and
    // reads "from 0 to 300"; 150 lies inside it, so the gap is shown as "from 0 to 100 or from 200
    // to 300".
    for (const TableRange &r : value < span.low || value > span.high ? std::vector<TableRange>{span} : ranges)
      covered += (covered.empty() ? "from " : " or from ") + number_text(r.low) + " to " + number_text(r.high);
    std::cerr << said << number_text(value) << " is outside the calibration tables of "
              << (gauge ? where : module.pe.name() + "'s gauges") << ", which cover " << variable_label(token) << ' '
              << covered << '\n';
  }
}

void warn_of_other_format(const std::string &output, std::string_view format) {
  // Only the last extension counts, in any case: "a.png.GIF" is compared as ".gif". A name without
  // one matches no entry and gives no warning.
  const std::string extension = lower_case(std::filesystem::path(output).extension().string());
  // Only an extension that names an image format says something to heed.
  static const std::pair<std::string_view, std::string_view> image_formats[] = {
      {".png", "PNG"}, {".gif", "GIF"},   {".jpg", "JPEG"}, {".jpeg", "JPEG"}, {".bmp", "BMP"},
      {".tif", "TIFF"}, {".tiff", "TIFF"}, {".webp", "WebP"}, {".svg", "SVG"},  {".ico", "icon"},
  };
  for (const auto &[ext, named] : image_formats)
    if (extension == ext && named != format)
      std::cerr << "gaugehost: warning: -o " << printable(output) << ": written as a " << format
                << " image, though its name says " << named << '\n';
}

std::string counted(std::size_t n, const std::string &word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void add_scale_option(CLI::App *verb, int &scale) {
  verb->add_option("--scale", scale, "draw every pixel N times as wide and tall (1 to 8)")
      ->check(CLI::Range(1, 8));
}

const PanelWindow &require_window(const PanelFile &file, const std::string &name) {
  const PanelConfig &c = file.config;
  // This comes before the name is looked at, so a file without any sheet is reported as bad input
  // even when the name is wrong too. It also guarantees that front() below has an element.
  if (c.windows.empty() && c.virtual_cockpits.empty()) {
    // Given a module, a picture or an empty file, say so: "no section"
    // alone would send a person looking for one.
    if (file.bytes.empty()) throw InputError(file.name + " is empty: it has no [WindowNN] or [VCockpitNN] section");
    const std::string looks = file_looks_like(std::string_view(file.bytes).substr(0, 4096));
    const bool other = !looks.empty() && looks != "text" && looks != "a panel.cfg";
    throw InputError(file.name + " has no [WindowNN] or [VCockpitNN] section" +
                     (other ? ": it looks like " + looks + ", not a panel.cfg" : ""));
  }
  if (name.empty()) {
    // Virtual cockpits are the default only when there is no ordinary window. The sheets may stand
    // in any order in the file, so the lowest number is searched for; of two with the same number
    // the first stays.
    const std::vector<PanelWindow> &sheets = c.windows.empty() ? c.virtual_cockpits : c.windows;
    const PanelWindow *lowest = &sheets.front();
    for (const PanelWindow &w : sheets)
      if (w.number < lowest->number) lowest = &w;
    return *lowest;
  }
  if (const PanelWindow *w = c.find_sheet(name)) return *w;
  std::string have;
  for (const std::vector<PanelWindow> *sheets : {&c.windows, &c.virtual_cockpits})
    for (const PanelWindow &w : *sheets)
      have += (have.empty() ? "" : ", ") + w.section + (w.ident.empty() ? "" : " (" + w.ident + ")");
  throw UsageError("no window \"" + name + "\" in " + file.name + " (windows: " + have + ")");
}

Rgb backdrop_colour(const std::string &text, const std::string &or_else) {
  // A lambda, so that both notations fail with the same message and it is built only when thrown.
  auto bad = [&]() -> UsageError {
    return UsageError("--backdrop " + printable(text) + ": expected #rrggbb or R,G,B (each 0 to 255)" +
                      (or_else.empty() ? std::string() : ", or " + or_else));
  };
  std::array<int, 3> c{};
  if (text.size() == 7 && text[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      const char *from = text.data() + 1 + 2 * i;
      const auto [end, error] = std::from_chars(from, from + 2, c[i], 16);
      if (error != std::errc{} || end != from + 2) throw bad();
    }
  } else {
    const char *at = text.data(), *end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
      // from_chars skips no spaces and takes no plus sign, so "10, 20,30" fails. The first two
      // numbers must stop at a comma and the third at the end of the text: "10,20" and
      // "10,20,30,40" both fail.
      const auto [next, error] = std::from_chars(at, end, c[i]);
      if (error != std::errc{} || c[i] < 0 || c[i] > 255 || (i < 2 && (next == end || *next != ',')) ||
          (i == 2 && next != end))
        throw bad();
      at = next + 1;
    }
  }
  return {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])};
}

void say_panel_problem(const PanelFile &file, int line, const std::string &what) {
  // `line` is printed as given, so callers pass it counted from 1.
  std::cerr << "gaugehost: " << printable(file.name + " line " + std::to_string(line) + ": " + what) << '\n';
}

void say_alias(const PanelFile &file) {
  if (file.alias)
    std::cerr << "gaugehost: "
              << printable(file.alias->given + " line " + std::to_string(file.alias->line) + ": [fltsim] alias=" +
                           file.alias->value + ": the panel drawn is " + file.name)
              << '\n';
}

bool say_placeholders(const PanelFile &file, const PanelWindowDrawing &drawing) {
  bool placeholders = false;
  for (const std::vector<PanelGaugeDrawn> *list : {&drawing.gauges, &drawing.html_gauges})
    for (const PanelGaugeDrawn &g : *list) {
      // A drawn gauge that has its `gauge` set was really drawn; the others carry the reason in
      // `problem`.
      if (g.gauge) continue;
      placeholders = true;
      const GaugePlacement &p = *g.placement;
      say_panel_problem(file, static_cast<int>(p.line) + 1,
                        std::string(p.form == GaugeForm::html ? "htmlgauge" : "gauge") + two_digits(p.number) + " " +
                            p.label() + ": drawn as a placeholder: " + g.problem);
    }
  return placeholders;
}

void release_font_caches() {
  // The placeholders' lettering was the last thing cairo drew: give back
  // its font caches, so that a leak checker sees only real leaks.
  cairo_debug_reset_static_data();
  // Fontconfig goes last, since cairo's font caches hold fontconfig objects until the reset above
  // drops them. No cairo object may still be in use when this function runs.
  FcFini();
}

}  // namespace gaugehost
