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

struct PanelFile {
  std::string name;             // as given, for messages
  std::filesystem::path path;   // the file itself, links followed
  std::string bytes;            // as read
  PanelConfig config;

  std::filesystem::path folder() const { return path.parent_path(); }
};

// Reads and parses the file; a PanelFileError if it is missing, not a
// regular file, larger than any panel.cfg (16 MiB) or unreadable.
PanelFile read_panel_file(const std::string &path);

// One edit made and saved in one step: save_panel_edits (panel_edits.h)
// with a list of one, so every caller (the place verb, the live panel's
// Save) gets the same guarantees. `window` is one of
// `read.config.windows`. Returns the file as saved.
PanelFile save_moved_gauge(const PanelFile &read, const PanelWindow &window, int number, const NewPlacement &place);
PanelFile save_added_gauge(const PanelFile &read, const PanelWindow &window, const std::string &module_gauge,
                           const NewPlacement &place, int &number);

// The file `relative` (a file= value: a name, perhaps under subfolders,
// "\" or "/" between them) inside `folder`, each part matched ignoring case;
// nullopt and `why` when there is none, or when it would lead out of the
// folder.
std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path &folder,
                                                    const std::string &relative, std::string &why);

// Where modules are looked for when no folder is given: the panel.cfg's own
// folder, then the simulator's Gauges folder, three levels up from an
// aircraft's Panel folder (SIM/Aircraft/PLANE/Panel -> SIM/Gauges).
std::vector<std::filesystem::path> default_gauge_folders(const std::filesystem::path &panel_folder);

// MODULE.GAU (any case) in the first of `folders` that holds one; nullopt
// and `why` when none does. A module name is a file name, never a path.
std::optional<std::filesystem::path> find_module(const std::vector<std::filesystem::path> &folders,
                                                 const std::string &module, std::string &why);

}  // namespace gaugehost
