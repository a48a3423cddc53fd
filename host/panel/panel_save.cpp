#include "panel/panel_save.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "panel/panel_edits.h"
#include "panel/panel_lock.h"

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

std::string system_reason(int error) { return std::strerror(error); }

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string ids(const struct stat &st) {
  return "user " + std::to_string(st.st_uid) + ", group " + std::to_string(st.st_gid);
}

// A file this user may not write is refused before anything is made: by
// the kernel's own answer for this process (root may write any file), so
// that a file of mode 0444 is never replaced.
void refuse_unwritable(const PanelFile &read) {
  if (::faccessat(AT_FDCWD, read.path.c_str(), W_OK, AT_EACCESS) == 0) return;
  const int error = errno;
  if (error == ENOENT)
    throw PanelChangedError(read.name + " is gone from disk since it was read; nothing written");
  if (error == EROFS) throw PanelFileError("cannot save " + read.name + ": it is on a read-only file system; nothing written");
  struct stat st {};
  if ((error == EACCES || error == EPERM) && ::stat(read.path.c_str(), &st) == 0)
    throw PanelFileError("cannot save " + read.name + ": user " + std::to_string(::geteuid()) +
                         " may not write it (mode " + octal(st.st_mode) + ", owner " + ids(st) +
                         "); nothing written");
  throw PanelFileError("cannot save " + read.name + ": " + system_reason(error) + "; nothing written");
}

// A name beside `file` that only this process makes: hidden, with the
// process id and a count in it.
fs::path temporary_name(const fs::path &file) {
  static std::atomic<unsigned> count{0};
  std::string name = ".";
  name += file.filename().string();
  for (const std::string &part : {std::to_string(::getpid()), std::to_string(count++), std::string("tmp")}) {
    name += '.';
    name += part;
  }
  return file.parent_path() / name;
}

// A new file beside the panel.cfg holding `bytes`, owned and permitted as
// `like` says, on the disk and closed. Removed when it goes unless kept,
// and removed at exit or on a stop signal until then.
class TemporaryFile {
 public:
  TemporaryFile(const PanelFile &read, const std::string &bytes, const struct stat &like) {
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      path_ = temporary_name(read.path);
      // Registered before it exists, so that no stop leaves it behind.
      removal_ = RemovedAtExit(path_);
      fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        const int error = errno;
        removal_.release();
        if (error != EEXIST || attempt > 100) {
          path_.clear();
          throw PanelFileError("cannot save " + read.name + ": cannot make a file beside it (" +
                               system_reason(error) + "); nothing written");
        }
      }
    }
    // Taken away again, whatever goes wrong from here on.
    auto give_up = [&](int error, const std::string &what) {
      if (fd >= 0) ::close(fd);
      ::unlink(path_.c_str());
      path_.clear();
      throw PanelFileError("cannot save " + read.name + ": " + what + " (" + system_reason(error) + "); nothing written");
    };
    // Owner and group first: a change of owner drops the set-id bits that
    // the mode then puts back.
    struct stat made {};
    if (::fstat(fd, &made) != 0) give_up(errno, "cannot look at its temporary file");
    if ((made.st_uid != like.st_uid || made.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
      give_up(errno, "it belongs to " + ids(like) + ", which a file saved by user " + std::to_string(::geteuid()) +
                         " may not keep");
    if (::fchmod(fd, like.st_mode & 07777) != 0) give_up(errno, "cannot give the new file the mode " + octal(like.st_mode));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) give_up(n < 0 ? errno : ENOSPC, "cannot write its temporary file " + path_.string());
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) give_up(errno, "cannot flush its temporary file " + path_.string() + " to the disk");
    // Some file systems say only here that the write failed.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) give_up(errno, "closing its temporary file " + path_.string() + " failed");
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const fs::path &path() const { return path_; }
  // Renamed to its place: no longer removed.
  void keep() {
    removal_.release();
    path_.clear();
  }

 private:
  fs::path path_;
  RemovedAtExit removal_;
};

// The file `read` names as it is now; gone or unreadable, it has changed.
PanelFile as_now(const PanelFile &read) {
  try {
    PanelFile now = read_panel_file(read.path.string());
    now.name = read.name;
    return now;
  } catch (const PanelFileError &e) {
    throw PanelChangedError(read.name + " is no longer what was read (" + e.what() + "); nothing written");
  }
}

// PANEL.CFG.bak made the file as it is: the file itself under a second
// name, so its bytes, mode, owner and times are exactly the old ones; a
// copy where the file system keeps no second names or the file already
// has more than one (a .bak sharing it with a third name would change
// with it).
fs::path make_backup(const PanelFile &now, const struct stat &st) {
  const fs::path backup = now.path.string() + ".bak";
  auto refuse = [&](int error) {
    throw PanelFileError("cannot save " + now.name + ": cannot replace " + backup.string() + " (" +
                         system_reason(error) + "); nothing written");
  };
  if (st.st_nlink == 1) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) refuse(errno);
    if (::link(now.path.c_str(), backup.c_str()) == 0) return backup;
    if (errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS &&
        errno != EXDEV)
      refuse(errno);
  }
  TemporaryFile copy(now, now.bytes, st);
  if (::rename(copy.path().c_str(), backup.c_str()) != 0) refuse(errno);
  copy.keep();
  return backup;
}

}  // namespace

PanelWritten save_panel_file_with(const PanelFile &read, const std::function<std::string(const PanelFile &now)> &text_for) {
  // The windows of an aliased panel are another aircraft's: an edit of
  // them belongs in that file, which this save was never asked to change.
  if (read.alias)
    throw PanelEditError(read.alias->given + " takes its windows from " + read.alias->drawn.string() +
                         " ([fltsim] alias=" + read.alias->value + " on line " + std::to_string(read.alias->line) +
                         "): change that file instead; nothing written");
  refuse_unwritable(read);
  const PanelLock lock(read.path, read.name);
  PanelWritten written;
  written.stale_lock = lock.cleared();
  // Three looks at most: a file that changes under every one of them is
  // being written by something that does not stop.
  for (int look = 0;; ++look) {
    const PanelFile now = as_now(read);
    const std::string text = text_for(now);
    if (text == now.bytes) {
      written.file = now;
      return written;
    }
    struct stat st {};
    if (::stat(read.path.c_str(), &st) != 0) throw PanelChangedError(read.name + " is gone from disk since it was read; nothing written");
    TemporaryFile temp(read, text, st);
    // Once more, as close to the rename as can be: an editor that knows
    // nothing of the lock may have saved the file meanwhile.
    if (as_now(read).bytes != now.bytes) {
      if (look == 2) throw PanelChangedError(read.name + " keeps changing on disk while it is saved; nothing written");
      continue;
    }
    written.backup = make_backup(now, st);
    if (::rename(temp.path().c_str(), read.path.c_str()) != 0)
      throw PanelFileError("cannot save " + read.name + ": cannot replace it (" + system_reason(errno) +
                           "); it is unchanged, and " + written.backup.string() + " holds it as it is");
    temp.keep();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(read.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
      written.unsynced = "wrote " + read.name + ", but flushing its folder to the disk failed (" +
                         system_reason(errno) + "): the new file may not survive a crash of the machine";
    if (folder >= 0) ::close(folder);
    written.file.name = read.name;
    written.file.path = read.path;
    written.file.bytes = text;
    written.file.config = parse_panel_cfg(written.file.bytes);
    return written;
  }
}

PanelWritten save_panel_file(const PanelFile &read, const std::string &text) {
  return save_panel_file_with(read, [&](const PanelFile &now) {
    if (now.bytes != read.bytes) {
      auto report = std::make_shared<PanelChangeReport>();
      report->now = now;
      report->differ = changed_lines(read.bytes, now.bytes);
      throw PanelChangedError(read.name + " changed on disk since it was read (" +
                                  describe_changed_lines(report->differ) + "); nothing written",
                              std::move(report));
    }
    return text;
  });
}

}  // namespace gaugehost
