#include "panel/panel_file.h"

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

constexpr std::uint64_t largest_panel_file = 16u << 20;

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
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (same_ignoring_case(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

}  // namespace

PanelFile read_panel_file(const std::string &path) {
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
  const fs::path root = panel_folder.parent_path().parent_path().parent_path();
  if (!root.empty() && root != panel_folder)
    if (const std::optional<fs::path> gauges = child_ignoring_case(root, "Gauges")) out.push_back(*gauges);
  return out;
}

std::optional<fs::path> find_module(const std::vector<fs::path> &folders, const std::string &module,
                                    std::string &why) {
  if (module.empty() || module == "." || module == ".." ||
      module.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) {
    why = "module name \"" + module + "\" is not a file name";
    return std::nullopt;
  }
  for (const fs::path &folder : folders) {
    if (const std::optional<fs::path> found = child_ignoring_case(folder, module + ".gau")) {
      std::error_code ec;
      if (fs::is_regular_file(*found, ec)) return found;
    }
  }
  why = "no " + module + ".GAU in ";
  for (std::size_t i = 0; i < folders.size(); ++i) why += (i ? ", " : "") + folders[i].string();
  if (folders.empty()) why += "no folder";
  return std::nullopt;
}

}  // namespace gaugehost
