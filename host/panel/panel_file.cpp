/*
 * Loads a panel.cfg from disk and looks up gauge modules for it. A file is resolved to its
 * canonical path, read whole under a size limit and parsed; if it names an alias, the chain is
 * followed and the last file's name, bytes and config replace the first's. A PanelFileError on the
 * first file reaches the caller, while one further along becomes a problem in the first file's
 * config. The lookups pass their work to the panel path functions and hand back why nothing was
 * found.
 */
#include "panel/panel_file.h"

#include "panel/panel_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

// 16 * 1,048,576 = 16,777,216 bytes; a file of exactly that size is still read.
constexpr std::uint64_t largest_panel_file = 16u << 20;

// Takes errno as it stands, so call it before another system call can change it. In read_whole the
// message is built before Descriptor closes the file.
std::string system_reason() { return std::strerror(errno); }

// Closes its descriptor however the block is left.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of one regular file and its stat, both from one open, so the
// type and size checked are those of the bytes read.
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
    // The buffer must have room here: a read of zero bytes returns 0 and would pass for the end of
    // the file. An unchanged file of 10,000 bytes fills its buffer, gets 4,096 more, reads 0 and
    // is cut back to 10,000.
    if (done == bytes.size()) bytes.resize(done + 4096);  // it grew while being read
    const ssize_t n = ::read(d.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PanelFileError("cannot read " + name + ": " + system_reason());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    // The size from fstat was only that at opening, so growth is checked again here.
    if (done > largest_panel_file) throw PanelFileError(name + " grew past " + std::to_string(largest_panel_file) + " bytes while being read");
  }
  bytes.resize(done);
  return bytes;
}


PanelFile read_one_panel_file(const std::string &path) {
  PanelFile f;
  f.name = path;
  std::error_code ec;
  f.path = fs::canonical(path, ec);
  if (ec) throw PanelFileError("cannot read " + path + ": " + ec.message());
  struct stat st {};
  f.bytes = read_whole(path, f.path, st);
  f.config = parse_panel_cfg(f.bytes);
  return f;
}

// Follows [fltsim] alias= from file to file; what leads nowhere is a
// problem on the first file's alias= line.
void follow_alias(PanelFile &f) {
  constexpr int most_files = 8;
  std::vector<fs::path> seen = {f.path};
  // Both are copied now because every message speaks of the first file's alias, however deep the
  // chain fails.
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
    // The first file counts, so seven aliases can be followed and an eighth gives up.
    if (static_cast<int>(seen.size()) == most_files)
      return give_up("alias=" + value + " leads through more than " + std::to_string(most_files) + " files");
    seen.push_back(canonical);
    try {
      // `at` may point to `drawn` itself; `next` is already worked out from the old contents, so
      // overwriting them is fine.
      drawn = read_one_panel_file(next->string());
    } catch (const PanelFileError &e) {
      return give_up("alias=" + value + ": " + e.what());
    }
    followed = true;
    at = &drawn;
  }
  if (!followed) return;
  // Reached only when the whole chain was read, so giving up midway leaves `f` its own text. The
  // alias takes f.name before it is replaced; f.path stays the first file's.
  f.alias = PanelAlias{f.name, line, value, drawn.path};
  f.name = drawn.path.string();
  f.bytes = std::move(drawn.bytes);
  f.config = std::move(drawn.config);
}

}  // namespace

PanelFile read_panel_file(const std::string &path) {
  PanelFile f = read_one_panel_file(path);
  if (!f.config.alias.empty()) follow_alias(f);
  return f;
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
  // A module found in another form counts as not found, with the reason in `why`.
  if (found && found->kind != ModuleKind::gau) {
    why = xml_gauges_in(*found) + ", not a gauge module";
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  return found->path;
}

}  // namespace gaugehost
