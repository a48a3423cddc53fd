// A panel.cfg on disk: read together with what the file looked like, so
// that an edit is written back only over the very bytes it was made from,
// and the files a panel.cfg names, looked up the way the simulator finds
// them on a case-blind file system, but never outside the folders they
// belong in.
#pragma once

#include <filesystem>
#include <memory>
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

struct PanelChangeReport;  // panel_edits.h

// The panel.cfg changed on disk after it was read; nothing was written.
class PanelChangedError : public PanelFileError {
 public:
  explicit PanelChangedError(const std::string &what, std::shared_ptr<const PanelChangeReport> report = nullptr)
      : PanelFileError(what), report(std::move(report)) {}

  // The file as it now is, which lines differ, and which edits could
  // still go onto it; null when the file is gone or cannot be read.
  std::shared_ptr<const PanelChangeReport> report;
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

// One gauge moved and saved in one step: save_panel_edits (panel_edits.h)
// with a list of one, so the live panel's single-gauge POST /api/place gets
// the same guarantees as every other save. `window` is one of the file's
// windows or virtual cockpits. Returns the file as saved.
PanelFile save_moved_gauge(const PanelFile &read, const PanelWindow &window, int number, const NewPlacement &place);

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
