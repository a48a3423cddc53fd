// An aircraft's panel.cfg, read so that it can be written back byte for
// byte: every line keeps its own bytes and ending, and what is understood of
// it (the windows, their bitmaps and sizes, the gauges placed on them) points
// back at the lines it came from. An edit rewrites the numbers of one line
// and nothing else, so comments, blank lines, key case, unknown keys and
// sections, spacing and CRLF endings survive a save untouched.
//
// The file is INI-style: [Section] lines, key=value lines, comments after
// "//" or ";", keys in any case, spaces and tabs around "=" and after
// commas. What is read:
//   [Window Titles]  WindowNN=title
//   [WindowNN]       file=BITMAP.bmp, size_mm=W[,H], background_color=R,G,B,
//                    ident=, position=, visible=, and
//                    gaugeNN=MODULE!GAUGE, X, Y[, W[, H]]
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

// A line of the file that could not be read as meant. `line` counts from 1.
struct PanelProblem {
  int line = 0;
  std::string reason;
};

// Where a number stands in its line: bytes [begin, end) of the line's text.
struct TextSpan {
  std::size_t begin = 0, end = 0;
};

struct GaugePlacement {
  int number = 0;            // NN of gaugeNN
  std::size_t line = 0;      // index into PanelConfig::lines
  std::string module;        // before the "!"
  std::string gauge;         // after it; empty when the line names no gauge
  int x = 0, y = 0;
  std::optional<int> width, height;  // design units, as written
  // Where X, Y and, when written, W and H stand in the line, and where a
  // number added after the last one goes (before any trailing comma,
  // spaces or comment).
  std::vector<TextSpan> numbers;
  std::size_t append_at = 0;
};

struct PanelWindow {
  int number = 0;            // NN of [WindowNN]
  std::string section;       // the section's name as written, "Window00"
  std::size_t header_line = 0;
  std::size_t end_line = 0;  // one past the section's last line
  std::string title;         // from [Window Titles]; empty when there is none
  std::string file;          // file=, as written; empty when there is none
  std::size_t file_line = 0;
  std::optional<int> size_w, size_h;                    // size_mm
  std::optional<std::array<int, 3>> background_color;  // R, G, B
  std::string ident, position, visible;
  std::vector<GaugePlacement> gauges;  // in file order, each number once
  std::vector<int> gauge_numbers_used;  // by every gaugeNN key, read or not

  const GaugePlacement *find_gauge(int number) const;
  // The same, or a PanelEditError naming the gauges the window does hold.
  const GaugePlacement &require_gauge(int number) const;
};

struct PanelConfig {
  std::vector<PanelLine> lines;
  std::vector<PanelWindow> windows;  // in file order, each number once
  std::vector<PanelProblem> problems;

  // The file again: every line's bytes and ending, in order.
  std::string text() const;
  // A window by its number ("0", "00") or its ident (any case); null if none.
  const PanelWindow *find_window(std::string_view number_or_ident) const;
};

PanelConfig parse_panel_cfg(std::string_view text);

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
// up with the lines around it.
std::string move_gauge(const PanelConfig &config, const PanelWindow &window, int number,
                       const NewPlacement &place);

// The file's text with a new line gaugeNN=MODULE!GAUGE, X, Y[, W, H] after
// the window's last gauge line (or its last line), NN the lowest number the
// window does not use yet, which is stored in `number`. The new line ends
// as the lines around it do.
std::string add_gauge(const PanelConfig &config, const PanelWindow &window, const std::string &module_gauge,
                      const NewPlacement &place, int &number);

}  // namespace gaugehost
