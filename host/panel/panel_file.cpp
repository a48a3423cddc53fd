#include "panel/panel_file.h"

#include "panel/panel_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t largest_panel_file = 16u << 20;

std::string system_reason() { return std::strerror(errno); }

std::int64_t modified_ns(const struct stat &st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Closes its descriptor however the block is left.
struct Descriptor {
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
  std::string hidden = ".";
  hidden += read.path.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (read.folder() / hidden).string();
  Descriptor d{::mkstemp(pattern.data())};
  if (d.fd < 0) throw PanelFileError("cannot write beside " + read.name + ": " + system_reason());
  const fs::path temp = pattern;
  auto give_up = [&](const std::string &what) {
    const std::string reason = system_reason();
    ::unlink(temp.c_str());
    throw PanelFileError("cannot write " + what + " beside " + read.name + ": " + reason);
  };
  if (::fchmod(d.fd, mode) != 0) give_up("a temporary file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(d.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) give_up("a temporary file");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(d.fd) != 0) give_up("a temporary file");
  return temp;
}

}  // namespace

namespace {

PanelFile read_one_panel_file(const std::string &path) {
  PanelFile f;
  f.name = path;
  std::error_code ec;
  f.path = fs::canonical(path, ec);
  if (ec) throw PanelFileError("cannot read " + path + ": " + ec.message());
  struct stat st {};
  f.bytes = read_whole(path, f.path, st);
  f.modified_ns = modified_ns(st);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.config = parse_panel_cfg(f.bytes);
  return f;
}

// Follows [fltsim] alias= from file to file; what leads nowhere is a
// problem on the first file's alias= line.
void follow_alias(PanelFile &f) {
  constexpr int most_files = 8;
  std::vector<fs::path> seen = {f.path};
  const int line = static_cast<int>(f.config.alias_line) + 1;
  const std::string value = f.config.alias;
  auto give_up = [&](std::string why) {
    f.config.problems.push_back({line, std::move(why), PanelProblemKind::alias});
    std::stable_sort(f.config.problems.begin(), f.config.problems.end(),
                     [](const PanelProblem &a, const PanelProblem &b) { return a.line < b.line; });
  };
  PanelFile drawn;
  bool followed = false;
  for (const PanelFile *at = &f; !at->config.alias.empty();) {
    std::string why;
    const std::optional<fs::path> next = find_aliased_panel(at->folder(), at->config.alias, why);
    if (!next) return give_up(why);
    std::error_code ec;
    const fs::path canonical = fs::canonical(*next, ec);
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end())
      return give_up("alias=" + value + " leads back to " + canonical.string() + ", a file it came from");
    if (static_cast<int>(seen.size()) == most_files)
      return give_up("alias=" + value + " leads through more than " + std::to_string(most_files) + " files");
    seen.push_back(canonical);
    try {
      drawn = read_one_panel_file(next->string());
    } catch (const PanelFileError &e) {
      return give_up("alias=" + value + ": " + e.what());
    }
    followed = true;
    at = &drawn;
  }
  if (!followed) return;
  f.alias = PanelAlias{f.name, line, value, drawn.path};
  f.name = drawn.path.string();
  f.bytes = std::move(drawn.bytes);
  f.modified_ns = drawn.modified_ns;
  f.size = drawn.size;
  f.config = std::move(drawn.config);
}

}  // namespace

PanelFile read_panel_file(const std::string &path) {
  PanelFile f = read_one_panel_file(path);
  if (!f.config.alias.empty()) follow_alias(f);
  return f;
}

void save_panel_file(const PanelFile &read, const std::string &text) {
  if (read.alias)
    throw PanelEditError(read.alias->given + " takes its windows from " + read.alias->drawn.string() +
                         " ([fltsim] alias=" + read.alias->value + " on line " + std::to_string(read.alias->line) +
                         "): change that file instead; nothing written");
  require_unchanged(read);
  struct stat st {};
  if (::stat(read.path.c_str(), &st) != 0) throw PanelFileError("cannot read " + read.name + ": " + system_reason());
  const mode_t mode = st.st_mode & 07777;
  const fs::path backup = read.path.string() + ".bak";
  const fs::path old_copy = write_temporary(read, read.bytes, mode);
  fs::path new_copy;
  try {
    new_copy = write_temporary(read, text, mode);
    // Once more, as close to the rename as can be: an editor may have saved
    // the file while the copies were written.
    require_unchanged(read);
  } catch (...) {
    ::unlink(old_copy.c_str());
    if (!new_copy.empty()) ::unlink(new_copy.c_str());
    throw;
  }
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
  now.name = read.name;
  return now;
}
}  // namespace

PanelFile save_moved_gauge(const PanelFile &read, const PanelWindow &window, int number, const NewPlacement &place) {
  save_panel_file(read, move_gauge(read.config, window, number, place));
  return read_again(read);
}

PanelFile save_added_gauge(const PanelFile &read, const PanelWindow &window, const std::string &module_gauge,
                           const NewPlacement &place, int &number) {
  save_panel_file(read, add_gauge(read.config, window, module_gauge, place, number));
  return read_again(read);
}

std::optional<fs::path> find_in_folder(const fs::path &folder, const std::string &relative, std::string &why) {
  return find_in_tree(folder, folder, relative, why);
}

std::vector<fs::path> default_gauge_folders(const fs::path &panel_folder) {
  return gauge_search_folders(panel_folder, {});
}

std::optional<fs::path> find_module(const std::vector<fs::path> &folders, const std::string &module,
                                    std::string &why) {
  const std::optional<FoundModule> found = locate_module(folders, module, why);
  if (found && found->kind != ModuleKind::gau) {
    why = xml_gauges_in(*found) + ", not a gauge module";
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  return found->path;
}

}  // namespace gaugehost
