// One save of a panel.cfg, as an editor a panel builder can trust makes it.
//
//  - The file is refused, with nothing made, when this user may not write
//    it (its mode; root may write anything), and when the saved file could
//    not keep its owner and group (a file of another user, saved by one who
//    may not give files away).
//  - PANEL.CFG.lock is held from the look at the file on disk to the rename
//    (panel_lock.h), so two savers never interleave.
//  - The new bytes go into one temporary file beside it, owned and
//    permitted as the file is, flushed and closed (a failed close is a
//    failed save), and renamed over it, so a reader sees the old file or
//    the new one, never half of either. The temporary file is removed on
//    any failure, on SIGINT and SIGTERM, and at exit.
//  - PANEL.CFG.bak is the file exactly as it was before this save: the old
//    file itself under a second name where the file system allows it, a
//    copy where not.
//  - The folder is flushed after the rename; when that fails the file is
//    written, and the save says that it may not yet be on the disk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "panel/panel_file.h"

namespace gaugehost {

struct PanelWritten {
  PanelFile file;                // as saved: the bytes written (or, when nothing was, as on disk)
  std::filesystem::path backup;  // PANEL.CFG.bak; empty when nothing needed writing
  std::string stale_lock;        // a stale lock cleared on the way, said as a sentence; or empty
  std::string unsynced;          // the folder's flush failed, said as a sentence; empty when it did not

  bool wrote() const { return !backup.empty(); }
};

// One save of the file `read` was read from. Under the lock, the file as it
// now is on disk is read and handed to `text_for`, and what it answers is
// written; an answer equal to the bytes on disk writes nothing. `text_for`
// refuses by throwing, and then nothing is written. When the file changes
// once more between the answer and the rename (an editor that knows nothing
// of the lock), the file is read again and `text_for` asked again, so it
// may be called more than once.
//
// PanelFileError when the file may not or cannot be written, and
// PanelChangedError when it is gone from disk; nothing is written then.
PanelWritten save_panel_file_with(const PanelFile &read, const std::function<std::string(const PanelFile &now)> &text_for);

// `text` written over the file, when its bytes on disk are still those of
// `read`; otherwise a PanelChangedError saying which lines differ.
PanelWritten save_panel_file(const PanelFile &read, const std::string &text);

}  // namespace gaugehost
