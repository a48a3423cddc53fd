// A list of edits of one panel.cfg (gauges moved or resized, added,
// removed; a window's place on the screen set), applied to one read of the file and written in one save: one
// temporary file, one rename, one .bak holding the file as it was before
// that save. Each edit rewrites only its own line, through the same code
// as `place` (move_gauge, add_gauge, remove_gauge; set_window_pos for a
// window's window_pos=), so every other byte of the file stays as it was.
//
// A change on disk is told by the bytes alone: a file touched, or written
// again with the same bytes, is no conflict. When the bytes did change the
// save is refused, with nothing written, and the refusal says which lines
// differ and which edits could still go onto the file as it now is: those
// whose lines the other editor left as they were. Saved with
// OnChange::merge, exactly those go, and the others are refused by name.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "panel/panel_cfg.h"
#include "panel/panel_file.h"
#include "panel/panel_save.h"

namespace gaugehost {

struct PanelEdit {
  enum class Kind { move, add, remove, window_pos };
  Kind kind = Kind::move;
  int window = 0;            // NN of [WindowNN], or of [VCockpitNN] for a virtual cockpit's
  SheetKind sheet = SheetKind::window;
  int gauge = -1;            // NN of the gaugeNN moved or removed; an add takes the lowest free one
  std::string module_gauge;  // what an add places, MODULE!GAUGE
  NewPlacement place;        // where a move or an add puts it
  std::array<double, 2> window_pos{};  // a window_pos edit's X and Y, fractions of the screen

  static PanelEdit moved(int window, int gauge, const NewPlacement &place, SheetKind sheet = SheetKind::window);
  static PanelEdit added(int window, const std::string &module_gauge, const NewPlacement &place,
                         SheetKind sheet = SheetKind::window);
  static PanelEdit removed(int window, int gauge, SheetKind sheet = SheetKind::window);
  // [WindowNN]'s window_pos= set to X, Y: its line's numbers, or a new line.
  static PanelEdit window_placed(int window, std::array<double, 2> pos);
};

// "gauge03 of [Window00]", the name a person finds in the file.
std::string gauge_line_name(const std::string &section, int gauge);
// "window_pos of [Window02]".
std::string window_pos_line_name(const std::string &section);

// One line a save wrote: moved (or resized), added, removed, or a
// window's window_pos= (its numbers replaced, or the line new). Several
// edits of one line are one line written, named by what it became: a gauge
// added and then moved is added, one moved and then removed is removed,
// and one added and then removed was never written at all.
struct WrittenLine {
  PanelEdit::Kind kind = PanelEdit::Kind::move;
  int window = 0;
  std::string section;  // the window's section as written, "Window00"
  int gauge = 0;          // -1 for a window_pos line
  std::size_t line = 0;  // from 1: in the file as saved; a removed line's in the file before the save
  std::string text;      // the line's bytes as written; a removed line's as they were
  bool new_line = false; // a window_pos line the window did not have

  std::string name() const {
    return kind == PanelEdit::Kind::window_pos ? window_pos_line_name(section) : gauge_line_name(section, gauge);
  }
};

struct EditedText {
  std::string text;
  std::vector<WrittenLine> lines;  // in the order the edits first touched them
};

// The file's text with gauge `number` of `window` taken out, its line
// whole. A last line without an ending takes the ending of the line before
// with it, so a gauge added and removed again gives back the very bytes.
std::string remove_gauge(const PanelConfig &config, const PanelWindow &window, int number);

// `edits` applied in order, each to the text the one before left. An edit
// that cannot be made (a window or gauge the file does not hold, a size out
// of range) is a PanelEditError that names it; nothing is applied then.
EditedText apply_panel_edits(const PanelConfig &config, const std::vector<PanelEdit> &edits);

// A stretch of lines that differ between the file as read and as it now is.
struct ChangedLines {
  std::size_t was_line = 0, was_count = 0;  // from 1, in the file as read; a count of 0: lines only added
  std::size_t now_line = 0, now_count = 0;  // from 1, in the file as it now is; 0: lines only taken out
};

// The stretches of `was` and `now` that differ, line by line (a line's
// ending counts), as few lines as can be. Where the part between the first
// and the last difference runs past 5,000 lines on either side, that part
// as one stretch: finding the fewest there would take seconds.
std::vector<ChangedLines> changed_lines(const std::string &was, const std::string &now);

// "lines 19 to 20 (now 19 to 21), line 33", for messages.
std::string describe_changed_lines(const std::vector<ChangedLines> &changes);

// An edit that cannot go onto the file as it now is, and why.
struct RefusedEdit {
  std::size_t edit = 0;  // its index in the list
  std::string name;      // "gauge03 of [Window00]"
  std::string reason;    // "the other editor changed its line"
};

// What a PanelChangedError carries about the file on disk.
struct PanelChangeReport {
  PanelFile now;                         // the file as it now is
  std::vector<ChangedLines> differ;      // against the file as read
  std::vector<std::size_t> would_apply;  // the edits whose lines are unchanged
  std::vector<RefusedEdit> refused;      // the others
};

// Which of `edits`, made on `read`, can go onto `now`. PanelEditError when
// they cannot be made on `read` itself.
PanelChangeReport compare_with_disk(const PanelFile &read, const PanelFile &now, const std::vector<PanelEdit> &edits);

enum class OnChange {
  refuse,  // a file changed on disk: nothing written, a PanelChangedError with its report
  merge,   // the edits whose lines are unchanged written onto the file as it now is
};

struct PanelSaved {
  PanelWritten written;             // the file as saved, its .bak, what was said on the way
  std::vector<WrittenLine> lines;   // every line the save wrote
  std::vector<RefusedEdit> refused; // with OnChange::merge, the edits left out
};

// The edits written in one save (panel_save.h). A PanelEditError for an
// edit that cannot be made, a PanelChangedError (with its report) when the
// file changed on disk and `on_change` refuses, or when none of the edits
// can go onto it; a PanelFileError when it cannot be written. Nothing is
// written in any of these.
PanelSaved save_panel_edits(const PanelFile &read, const std::vector<PanelEdit> &edits,
                            OnChange on_change = OnChange::refuse);

}  // namespace gaugehost
