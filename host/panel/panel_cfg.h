// An aircraft's panel.cfg, read so that it can be written back byte for
// byte: every line keeps its own bytes and ending, and what is understood of
// it (the windows, their bitmaps and sizes, the gauges placed on them) points
// back at the lines it came from. An edit rewrites the numbers of one line
// and nothing else, so comments, blank lines, key case, unknown keys and
// sections, spacing, bytes that are not UTF-8 and CRLF endings survive a
// save untouched.
//
// The file is INI-style: [Section] lines, key=value lines, comments after
// "//" or ";" (at a line's start or after a value), section names and keys
// in any case, spaces and tabs around "=" and around commas. What is read:
//   [Window Titles]  WindowNN=title; the simulator reads Window00, Window01,
//                    ... and stops at the first number missing
//   [WindowNN]       file=, file_1024=, file_1024_night= (bitmaps, relative
//                    paths with "\" or "/"), size_mm=W[,H],
//                    background_color=R,G,B, ident=, position=, visible=,
//                    zorder=, window_pos=X,Y, window_size=W,H,
//                    window_size_ratio=, and every other key kept by name;
//                    gaugeNN=MODULE!GAUGE, X, Y[, W[, H[, PARAMETER]]],
//                    an empty W or H left out, numbering with gaps
//   [VCockpitNN]     the same, with pixel_size=W[,H] and texture=$NAME,
//                    and htmlgaugeNN=PATH, X, Y, W, H of later simulators
//   [fltsim]         alias=OTHER\panel: the windows are another aircraft's
//   [Color]          Night=R,G,B
//   [Views]          VIEW_FORWARD_WINDOWS=IDENT,IDENT,...
// Everything else is kept and left alone. A line that cannot be read is a
// problem with its line number and a reason; the rest of the file is still
// read, the way the simulator skips what it does not understand.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gaugehost {

// Design sizes and positions beyond this are refused: no panel comes near
// it, and it keeps a window's pixels countable.
inline constexpr int largest_design_size = 16384;

struct PanelLine {
  std::string text;    // the line's bytes without its ending
  std::string ending;  // "\r\n", "\n", or "" for a last line without one
};

// What kind of fault a problem is, for the panel checker's rules.
enum class PanelProblemKind {
  unreadable_line,  // the simulator cannot read the line as meant
  duplicate_gauge,  // a second gaugeNN in one window
  repeated,         // a key or section given twice: only the first is read
  window_titles,    // [Window Titles] and the window sections disagree
  alias,            // [fltsim] alias= that leads to no panel
};

// A line of the file that could not be read as meant. `line` counts from 1.
struct PanelProblem {
  int line = 0;
  std::string reason;
  PanelProblemKind kind = PanelProblemKind::unreadable_line;
};

// Where a number stands in its line: bytes [begin, end) of the line's text.
struct TextSpan {
  std::size_t begin = 0, end = 0;
};

// One key=value line of a section, as written: the key in its own case,
// the value without its comment and the blanks around it.
struct PanelKey {
  std::string key;
  std::string value;
  std::size_t line = 0;  // index into PanelConfig::lines
};

// How a gauge line names what it shows.
enum class GaugeForm {
  module_gauge,  // MODULE!GAUGE
  module_only,   // MODULE: its first gauge
  fs98,          // FS98's MODULE.GAUGE, one gauge of MODULE.gau
  html,          // htmlgaugeNN=PATH of later simulators: not a module at all
};

struct GaugePlacement {
  int number = 0;            // NN of gaugeNN
  std::size_t line = 0;      // index into PanelConfig::lines
  std::string module;        // before the "!", perhaps with subfolders ("LVLD\B767oh")
  std::string gauge;         // after it; empty when the line names no gauge
  GaugeForm form = GaugeForm::module_gauge;
  int x = 0, y = 0;
  std::optional<int> width, height;  // design units, as written; an empty field is left out
  std::string parameter;             // the field after H, as written: the gauge's own, never a number
  // Where X, Y and the W and H fields the line has stand in it (a W or H
  // field left empty is an empty span where its number would go), and
  // where a number added after the last one goes (before any trailing
  // comma, spaces or comment).
  std::vector<TextSpan> numbers;
  std::size_t append_at = 0;

  // "LVLD\B767oh!OH_CPT", "Schweizer.Compass": the name as the line gives it.
  std::string label() const;
};

// A [WindowNN] (a 2-D window) or a [VCockpitNN] (a sheet painted onto a
// texture of the aircraft's 3-D model).
enum class SheetKind { window, virtual_cockpit };

struct PanelWindow {
  SheetKind kind = SheetKind::window;
  int number = 0;            // NN of [WindowNN] or [VCockpitNN]
  std::string section;       // the section's name as written, "Window00"
  std::size_t header_line = 0;
  std::size_t end_line = 0;  // one past the section's last line
  std::string title;         // from [Window Titles]; empty when there is none
  std::size_t title_line = 0;  // its WindowNN= line there
  bool title_after_gap = false;  // listed after a missing number: the simulator never shows it there
  std::string file;          // file=, as written; empty when there is none
  std::size_t file_line = 0;
  std::string file_1024;     // file_1024=, the high-resolution bitmap, preferred to file=
  std::size_t file_1024_line = 0;
  std::string file_1024_night;  // file_1024_night=, the same at night
  std::size_t file_1024_night_line = 0;
  std::optional<int> size_w, size_h;                    // size_mm
  std::optional<std::array<int, 3>> background_color;  // R, G, B
  std::string ident, position, visible;                // as written
  std::optional<int> ident_number;                     // an ident given as a number
  std::optional<int> position_number;                  // position=0..8 of the screen's grid
  std::optional<bool> visible_at_start;                // visible=1 or 0
  std::optional<int> zorder;
  std::optional<std::array<double, 2>> window_pos, window_size;  // fractions of the screen
  std::optional<double> window_size_ratio;
  std::string texture;                   // a virtual cockpit's texture=, "$VC01"
  std::optional<int> pixel_w, pixel_h;   // its pixel_size
  std::vector<PanelKey> keys;            // every key=value line of the section, in order
  std::vector<GaugePlacement> gauges;    // in file order, each number once
  std::vector<GaugePlacement> html_gauges;  // htmlgaugeNN lines: listed and drawn as placeholders
  std::vector<int> gauge_numbers_used;   // by every gaugeNN key, read or not

  const GaugePlacement *find_gauge(int number) const;
  // The same, or a PanelEditError naming the gauges the window does hold.
  const GaugePlacement &require_gauge(int number) const;
  // The first key=value line of that key, in any case; null if none.
  const PanelKey *key(std::string_view name) const;
};

// A section as the file has it: [header_line, end_line) runs to the next
// section's header or the file's end.
struct PanelSection {
  std::string name;
  std::size_t header_line = 0, end_line = 0;
  // The window or virtual cockpit it is, by its place in PanelConfig's
  // list of that kind; -1 for any other section (and for a second
  // section of a number already read).
  SheetKind kind = SheetKind::window;
  std::ptrdiff_t sheet = -1;
};

struct PanelConfig {
  std::vector<PanelLine> lines;
  std::vector<PanelWindow> windows;           // [WindowNN], in file order, each number once
  std::vector<PanelWindow> virtual_cockpits;  // [VCockpitNN], the same
  std::vector<PanelProblem> problems;         // by line
  std::vector<PanelSection> sections;         // every section, in file order

  std::string alias;  // [fltsim] alias=, as written; empty when there is none
  std::size_t alias_line = 0;
  std::optional<std::array<int, 3>> night_color;  // [Color] Night=
  std::size_t night_color_line = 0;
  std::vector<std::string> forward_windows;  // [Views] VIEW_FORWARD_WINDOWS=, each entry as written
  std::size_t forward_windows_line = 0;
  std::optional<int> title_gap;  // the first window number [Window Titles] lacks before a later one

  // The file again: every line's bytes and ending, in order.
  std::string text() const;
  // A window by its number ("0", "00"), its ident (any case) or its section
  // name ("Window01"); null if none.
  const PanelWindow *find_window(std::string_view number_or_ident) const;
  // The same, or a virtual cockpit by its section name ("VCockpit01").
  const PanelWindow *find_sheet(std::string_view name) const;
  // The window or virtual cockpit whose section holds line `index` (into
  // `lines`); null for a line of any other section, or of none.
  const PanelWindow *sheet_at(std::size_t index) const;
  // The problems that concern `sheet`: those of its own section's lines, and
  // those of the file as a whole (lines in no window's section, such as a
  // gap in [Window Titles]); never another window's.
  std::vector<PanelProblem> problems_for(const PanelWindow &sheet) const;
};

PanelConfig parse_panel_cfg(std::string_view text);

// "00", "07", "123": how gaugeNN and WindowNN numbers are written.
std::string two_digits(int n);

// An edit that cannot be made: a gauge number the window does not hold, a
// size out of range. Says what and why; nothing has been changed.
class PanelEditError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A gauge's new place: X and Y always, W and H together or neither (then
// the line's own W and H, or their absence, stay as they are).
struct NewPlacement {
  int x = 0, y = 0;
  std::optional<int> width, height;
};

// The file's text with gauge `number` of `window` moved: only that line's
// numbers change. A number keeps its column when spaces before it line it
// up with the lines around it; a W or H field left empty is filled in
// where it stands, so a parameter after it stays the line's last field.
std::string move_gauge(const PanelConfig &config, const PanelWindow &window, int number,
                       const NewPlacement &place);

// The file's text with a new line gaugeNN=MODULE!GAUGE, X, Y[, W, H] after
// the window's last gauge line (or its last line), NN the lowest number the
// window does not use yet, which is stored in `number`. The new line ends
// as the lines around it do.
std::string add_gauge(const PanelConfig &config, const PanelWindow &window, const std::string &module_gauge,
                      const NewPlacement &place, int &number);

// The file's text with the window's place on the screen, window_pos=X,Y,
// set to `pos` (fractions of the screen, each -16 to 16 as the reader
// takes them). The numbers of its first window_pos= line are replaced
// where they stand, each written with as many decimals as the one it
// replaces, 3 at least (a pixel of a 1024-wide screen) and 6 at most; a
// value that could not be read is replaced whole. A window without one
// gets a new line window_pos=X,Y after its last key that is not a gauge
// (else under its header), separated and as fine as the file's other
// window_pos= and window_size= lines; every other byte stays.
std::string set_window_pos(const PanelConfig &config, const PanelWindow &window, std::array<double, 2> pos);

}  // namespace gaugehost
