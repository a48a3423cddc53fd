// What keeps two saves of one panel.cfg apart, and what a save leaves
// behind when it is stopped.
//
// PANEL.CFG.lock is made with O_CREAT|O_EXCL, so of two savers only one
// makes it; the maker writes its process id into it and holds an flock on
// it for as long as it saves. A lock whose process is gone (killed, the
// machine stopped) is stale: its process id names no running process and
// nobody holds its flock. The next saver says so and clears it. The flock
// is what lets a saver clear a stale lock without ever removing a lock that
// another saver has just made in its place.
//
// A file registered with RemovedAtExit is removed when the process is
// stopped by SIGINT or SIGTERM, or exits, before the file is released: a
// Ctrl-C in the middle of a save leaves neither a temporary file nor a lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace gaugehost {

// One path removed if the process is stopped or exits while it is held.
// The first registration installs handlers for SIGINT and SIGTERM where
// their action is still the default one: a signal the program ignores or
// handles itself is left alone, and one it blocks and waits for in a thread
// of its own (the live panel's server) is still taken there, while the
// save in progress runs to its end.
class RemovedAtExit {
 public:
  RemovedAtExit() = default;
  // PanelFileError when the path is too long to keep, or too many paths
  // are held at once.
  explicit RemovedAtExit(const std::filesystem::path &path);
  RemovedAtExit(RemovedAtExit &&other) noexcept;
  RemovedAtExit &operator=(RemovedAtExit &&other) noexcept;
  RemovedAtExit(const RemovedAtExit &) = delete;
  RemovedAtExit &operator=(const RemovedAtExit &) = delete;
  ~RemovedAtExit();  // releases; never removes the file itself

  // The path is no longer removed at exit (it was renamed, or removed).
  void release();

 private:
  int slot_ = -1;
};

// The lock of one panel.cfg, held from its making to its destruction.
class PanelLock {
 public:
  // Takes `file`.lock. `name` is the file as the user named it, for
  // messages. A lock held by another saver is waited for, `patience` at
  // most, and then refused with a PanelFileError naming its process; so is
  // a folder where no lock can be made.
  PanelLock(const std::filesystem::path &file, const std::string &name,
            std::chrono::milliseconds patience = std::chrono::milliseconds(2000));
  PanelLock(const PanelLock &) = delete;
  PanelLock &operator=(const PanelLock &) = delete;
  ~PanelLock();  // removes the lock

  const std::filesystem::path &path() const { return path_; }
  // "cleared a stale panel.cfg.lock of process 4711, which is no longer
  // running", or empty when there was none.
  const std::string &cleared() const { return cleared_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  RemovedAtExit removal_;
  std::string cleared_;
};

}  // namespace gaugehost
