// A panel.cfg on disk: read together with what the file looked like, so
// that an edit is written back only over the very bytes it was made from,
// and the files a panel.cfg names, looked up the way the simulator finds
// them on a case-blind file system, but never outside the folders they
// belong in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/panel_cfg.h"

namespace gaugehost {

// The panel.cfg cannot be read or written. Says which file and why.
class PanelFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The panel.cfg changed on disk after it was read; nothing was written.
class PanelChangedError : public PanelFileError {
 public:
  using PanelFileError::PanelFileError;
};

// A panel.cfg whose [fltsim] alias= hands its windows to another
// aircraft's panel: the simulator draws that one, and only that one can be
// changed.
struct PanelAlias {
  std::string given;             // the file as given, which holds alias=
  int line = 0;                  // its alias= line, from 1
  std::string value;             // "OTHER\panel", as written
  std::filesystem::path drawn;   // the panel.cfg whose windows are read
};

struct PanelFile {
  std::string name;             // as given, for messages; with an alias, the file drawn
  std::filesystem::path path;   // the file itself, links followed
  std::string bytes;            // as read (with an alias: the file drawn)
  std::int64_t modified_ns = 0;  // its modification time and size when read
  std::uint64_t size = 0;
  PanelConfig config;
  std::optional<PanelAlias> alias;

  // Where the windows' bitmaps and the panel's own modules are.
  std::filesystem::path folder() const { return alias ? alias->drawn.parent_path() : path.parent_path(); }
};

// Reads and parses the file; a PanelFileError if it is missing, not a
// regular file, larger than any panel.cfg (16 MiB) or unreadable. An
// [fltsim] alias= is followed (through at most 8 files) to the panel it
// names, whose windows are then read; one that leads nowhere is a problem
// on its line, and the file is read as it is.
PanelFile read_panel_file(const std::string &path);

// Replaces the file read by `read` with `text`. A panel read through an
// alias is refused with a PanelEditError naming the file that would have
// to change. The old bytes are kept
// beside it as panel.cfg.bak, and the new ones go into a temporary file in
// the same folder that is then renamed over the old, so a reader sees the
// old file or the new one, never half of either. A PanelChangedError, with
// nothing written, when the file on disk is no longer what was read.
void save_panel_file(const PanelFile &read, const std::string &text);

// An edit made and saved in one step, through move_gauge or add_gauge and
// save_panel_file, so every caller (the place verb, the live panel's Save)
// gets the same guarantees. `window` is one of `read.config.windows`.
// Returns the file as it now is on disk.
PanelFile save_moved_gauge(const PanelFile &read, const PanelWindow &window, int number, const NewPlacement &place);
PanelFile save_added_gauge(const PanelFile &read, const PanelWindow &window, const std::string &module_gauge,
                           const NewPlacement &place, int &number);

// The file `relative` (a file= value: a name, perhaps under subfolders,
// "\" or "/" between them) inside `folder`, each part matched ignoring case;
// nullopt and `why` when there is none, or when it would lead out of the
// folder.
std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path &folder,
                                                    const std::string &relative, std::string &why);

// Where modules are looked for: the panel.cfg's own folder, then the
// simulator's Gauges folder (SIM/Aircraft/PLANE/Panel -> SIM/Gauges, or
// four levels up under SimObjects); panel/panel_paths.h says more.
std::vector<std::filesystem::path> default_gauge_folders(const std::filesystem::path &panel_folder);

// MODULE.GAU (any case, MODULE perhaps under subfolders) in the first of
// `folders` that holds a module of that name; nullopt and `why` when none
// does, or when what is there is XML gauges (panel/panel_paths.h finds
// those too).
std::optional<std::filesystem::path> find_module(const std::vector<std::filesystem::path> &folders,
                                                 const std::string &module, std::string &why);

}  // namespace gaugehost
