/*
 * Reads a panel file together with a stamp of its state on disk, saves new text over it through
 * temporary files and renames, and finds bitmaps and modules by name in any case. A save compares
 * the file with what was read, once before the copies are written and again before the renames. A
 * PanelFile therefore serves for one save, and the functions that move or add a gauge return a
 * freshly read one for the next edit. The lookups are separate from this; when they find nothing
 * they return nullopt and put the reason in `why`.
 */
#include "panel/panel_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

// 16 * 2^20 = 16777216 bytes, checked against the reported size before the buffer is allocated and
// again as the bytes arrive.
constexpr std::uint64_t largest_panel_file = 16u << 20;

std::string system_reason() { return std::strerror(errno); }

// Seconds and nanoseconds in one number, so stamps compare with a single test: 5 s and 7 ns give
// 5000000007.
std::int64_t modified_ns(const struct stat &st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Closes its descriptor however the block is left.
struct Descriptor {
  // -1 means nothing is open, as after a failed open, and the destructor then does nothing. A copy
  // would close the same descriptor twice, so it stays in the block that opened it.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes and the stat of one regular file, both from one open, so the
// stamp belongs to the bytes read.
std::string read_whole(const std::string &name, const fs::path &path, struct stat &st) {
  Descriptor d{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (d.fd < 0) throw PanelFileError("cannot read " + name + ": " + system_reason());
  if (::fstat(d.fd, &st) != 0) throw PanelFileError("cannot read " + name + ": " + system_reason());
  if (!S_ISREG(st.st_mode)) throw PanelFileError(name + " is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > largest_panel_file)
    throw PanelFileError(name + " is " + std::to_string(st.st_size) + " bytes, larger than any panel.cfg (" +
                         std::to_string(largest_panel_file) + ")");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  // The end of the file shows only as a read that returns 0. The buffer must have room left for
  // that read, since asking for zero bytes would also return 0 and look like the end.
  while (true) {
    if (done == bytes.size()) bytes.resize(done + 4096);  // it grew while being read
    const ssize_t n = ::read(d.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PanelFileError("cannot read " + name + ": " + system_reason());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > largest_panel_file) throw PanelFileError(name + " grew past " + std::to_string(largest_panel_file) + " bytes while being read");
  }
  bytes.resize(done);
  return bytes;
}

void require_unchanged(const PanelFile &read) {
  struct stat st {};
  std::string now;
  try {
    // Reads the whole file again: comparing the bytes also catches a change that left the time and
    // the size as they were.
    now = read_whole(read.name, read.path, st);
  } catch (const PanelFileError &e) {
    throw PanelChangedError(read.name + " is no longer what was read (" + e.what() + "); nothing written");
  }
  if (modified_ns(st) != read.modified_ns || static_cast<std::uint64_t>(st.st_size) != read.size ||
      now != read.bytes)
    throw PanelChangedError(read.name + " changed on disk since it was read; nothing written (read it again and redo the edit)");
}

// A new file in `folder` holding `bytes` with permissions `mode`, flushed
// to the disk; its path. Removed again if anything fails.
fs::path write_temporary(const PanelFile &read, const std::string &bytes, mode_t mode) {
  // For panel.cfg the pattern is ".panel.cfg.XXXXXX". It lies in the panel's own folder so that
  // the later rename stays within one file system, where it replaces the file in one step.
  std::string hidden = ".";
  hidden += read.path.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (read.folder() / hidden).string();
  Descriptor d{::mkstemp(pattern.data())};
  if (d.fd < 0) throw PanelFileError("cannot write beside " + read.name + ": " + system_reason());
  // Taken after mkstemp, which writes the name it chose over the X's in `pattern`.
  const fs::path temp = pattern;
  auto give_up = [&](const std::string &what) {
    // Fetched before the unlink, which may set errno itself.
    const std::string reason = system_reason();
    ::unlink(temp.c_str());
    throw PanelFileError("cannot write " + what + " beside " + read.name + ": " + reason);
  };
  // mkstemp gives access to the owner alone; fchmod sets the wanted bits without the umask taking
  // part.
  if (::fchmod(d.fd, mode) != 0) give_up("a temporary file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(d.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) give_up("a temporary file");
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the caller renames it, so that the final name does not come to stand for data
  // still on its way to the disk.
  if (::fsync(d.fd) != 0) give_up("a temporary file");
  return temp;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The entry of `folder` named `name` in any case; an exact match first.
std::optional<fs::path> child_ignoring_case(const fs::path &folder, const std::string &name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  // The error code form does not throw: a folder that cannot be listed counts as having no match.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (same_ignoring_case(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

}  // namespace

PanelFile read_panel_file(const std::string &path) {
  PanelFile f;
  f.name = path;
  std::error_code ec;
  // Follows symbolic links, so a save replaces the file a link points to and leaves the link in
  // place. `name` keeps the caller's spelling for messages.
  f.path = fs::canonical(path, ec);
  if (ec) throw PanelFileError("cannot read " + path + ": " + ec.message());
  struct stat st {};
  f.bytes = read_whole(path, f.path, st);
  f.modified_ns = modified_ns(st);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.config = parse_panel_cfg(f.bytes);
  return f;
}

void save_panel_file(const PanelFile &read, const std::string &text) {
  require_unchanged(read);
  struct stat st {};
  if (::stat(read.path.c_str(), &st) != 0) throw PanelFileError("cannot read " + read.name + ": " + system_reason());
  const mode_t mode = st.st_mode & 07777;
  const fs::path backup = read.path.string() + ".bak";
  // The backup is written from the bytes in memory, which the check above has just matched with
  // the file.
  const fs::path old_copy = write_temporary(read, read.bytes, mode);
  fs::path new_copy;
  try {
    new_copy = write_temporary(read, text, mode);
    // Once more, as close to the rename as can be: an editor may have saved
    // the file while the copies were written.
    require_unchanged(read);
  } catch (...) {
    ::unlink(old_copy.c_str());
    // Empty when writing the new copy failed; write_temporary has then removed its own file.
    if (!new_copy.empty()) ::unlink(new_copy.c_str());
    throw;
  }
  // The backup goes first, so a failure of either rename leaves the panel's file with its old
  // contents.
  if (::rename(old_copy.c_str(), backup.c_str()) != 0) {
    const std::string reason = system_reason();
    ::unlink(old_copy.c_str());
    ::unlink(new_copy.c_str());
    throw PanelFileError("cannot write " + backup.string() + ": " + reason + "; nothing written");
  }
  if (::rename(new_copy.c_str(), read.path.c_str()) != 0) {
    const std::string reason = system_reason();
    ::unlink(new_copy.c_str());
    throw PanelFileError("cannot replace " + read.name + ": " + reason + "; it is unchanged, its copy is in " +
                         backup.string());
  }
  // The renames themselves reach the disk with the folder.
  Descriptor folder{::open(read.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
}

namespace {
PanelFile read_again(const PanelFile &read) {
  PanelFile now = read_panel_file(read.path.string());
  // Reads through the resolved path, which would also become the name in messages, so the name the
  // user gave is put back afterwards.
  now.name = read.name;
  return now;
}
}  // namespace

PanelFile save_moved_gauge(const PanelFile &read, const PanelWindow &window, int number, const NewPlacement &place) {
  // The edit is built before the save starts, so a PanelEditError leaves the disk untouched.
  // `window` must come from read.config, whose line indexes it holds.
  save_panel_file(read, move_gauge(read.config, window, number, place));
  return read_again(read);
}

PanelFile save_added_gauge(const PanelFile &read, const PanelWindow &window, const std::string &module_gauge,
                           const NewPlacement &place, int &number) {
  // add_gauge fills in `number` before anything is written, so it has changed even if the save
  // then throws.
  save_panel_file(read, add_gauge(read.config, window, module_gauge, place, number));
  return read_again(read);
}

std::optional<fs::path> find_in_folder(const fs::path &folder, const std::string &relative, std::string &why) {
  if (relative.empty()) {
    why = "no file named";
    return std::nullopt;
  }
  if (relative[0] == '/' || relative[0] == '\\' || relative.find(':') != std::string::npos) {
    why = "\"" + relative + "\" is not a path inside the panel's folder";
    return std::nullopt;
  }
  fs::path here = folder;
  std::string part;
  // One step past the end, so that the last part is looked up too. Both slashes separate:
  // "art\Main.bmp" is looked up as "art", then as "Main.bmp" inside it. Empty parts and "." are
  // skipped.
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '/' && relative[i] != '\\') {
      part += relative[i];
      continue;
    }
    if (part.empty() || part == ".") {
      part.clear();
      continue;
    }
    if (part == "..") {
      why = "\"" + relative + "\" leads out of the panel's folder";
      return std::nullopt;
    }
    const std::optional<fs::path> found = child_ignoring_case(here, part);
    if (!found) {
      why = "no file \"" + relative + "\" in " + folder.string();
      return std::nullopt;
    }
    here = *found;
    part.clear();
  }
  std::error_code ec;
  if (!fs::is_regular_file(here, ec)) {
    why = "\"" + relative + "\" in " + folder.string() + " is not a file";
    return std::nullopt;
  }
  return here;
}

std::vector<fs::path> default_gauge_folders(const fs::path &panel_folder) {
  std::vector<fs::path> out = {panel_folder};
  // Three levels up: /sim/Aircraft/c172/panel gives /sim, and /sim/Gauges is added if there is
  // such an entry in any case.
  const fs::path root = panel_folder.parent_path().parent_path().parent_path();
  if (!root.empty() && root != panel_folder)
    if (const std::optional<fs::path> gauges = child_ignoring_case(root, "Gauges")) out.push_back(*gauges);
  return out;
}

std::optional<fs::path> find_module(const std::vector<fs::path> &folders, const std::string &module,
                                    std::string &why) {
  // The length 4 is needed for the NUL to count among the refused characters; without it the
  // literal would end there.
  if (module.empty() || module == "." || module == ".." ||
      module.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) {
    why = "module name \"" + module + "\" is not a file name";
    return std::nullopt;
  }
  for (const fs::path &folder : folders) {
    if (const std::optional<fs::path> found = child_ignoring_case(folder, module + ".gau")) {
      std::error_code ec;
      // An entry that is not a regular file does not end the search. The folders are tried in the
      // order given, and the first match wins.
      if (fs::is_regular_file(*found, ec)) return found;
    }
  }
  why = "no " + module + ".GAU in ";
  for (std::size_t i = 0; i < folders.size(); ++i) why += (i ? ", " : "") + folders[i].string();
  if (folders.empty()) why += "no folder";
  return std::nullopt;
}

}  // namespace gaugehost
