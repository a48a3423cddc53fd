/*
 * Finds the files a panel names, on a file system that tells case apart: bitmaps, gauge modules
 * and another aircraft's panel.cfg. A written path is split into parts and walked one folder entry
 * at a time, ignoring case. Bitmaps and aliased panels may climb with "..", counted against the
 * simulator's folder, while module names may not contain it. Such a lookup gives nullopt and a
 * reason in `why` when it fails. Nothing is remembered between calls, so each one looks at the
 * disk anew.
 */
#include "panel/panel_paths.h"

#include <mspack.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "format/errors.h"

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, whatever the locale; any other byte has to match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool ends_ignoring_case(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && same_ignoring_case(s.substr(s.size() - end.size()), end);
}

// The parts of a relative path written with "\" or "/", empty ones and "."
// left out; nullopt when it is absolute or names a drive.
std::optional<std::vector<std::string>> path_parts(const std::string &relative) {
  // A colon is refused anywhere, not only after a drive letter. A NUL would end the name early
  // once it is handed on as a C string.
  if (relative.empty() || relative[0] == '/' || relative[0] == '\\' || relative.find(':') != std::string::npos ||
      relative.find('\0') != std::string::npos)
    return std::nullopt;
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end, so the last part is stored as if a separator followed it: "a\b//c"
  // gives a, b, c. A ".." is kept as a part, for the caller to judge.
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '/' && relative[i] != '\\') {
      part += relative[i];
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

// The error_code overload makes a path that cannot be looked at count as no file, where the other
// one would throw. Links are followed.
bool is_file(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path &p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The folder `parts` leads to under `folder`, each part any case.
std::optional<fs::path> subfolder(fs::path folder, const std::vector<std::string> &parts, std::size_t count) {
  // Walks the first `count` parts only: locate_module leaves out the last, which is the module's
  // own name. A count of 0 gives `folder` back without checking that it exists.
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<fs::path> next = entry_ignoring_case(folder, parts[i]);
    if (!next || !is_folder(*next)) return std::nullopt;
    folder = *next;
  }
  return folder;
}

std::string joined_folders(const std::vector<fs::path> &folders) {
  std::string out;
  for (std::size_t i = 0; i < folders.size(); ++i) out += (i ? ", " : "") + folders[i].string();
  return folders.empty() ? "no folder" : out;
}

// The edit distance ignoring ASCII case, kept in a single row: before pass i, row[j] is the cost
// of turning the first i - 1 letters of `a` into the first j of `b`. "Fuel" to "fule" costs 2,
// since a swap counts as two changes.
std::size_t letters_to_change(const std::string &a, const std::string &b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A .xml entry's gauge name: its last part without the extension.
std::optional<std::string> xml_stem(const std::string &entry) {
  if (!ends_ignoring_case(entry, ".xml")) return std::nullopt;
  const std::size_t slash = entry.find_last_of("\\/");
  const std::string name = entry.substr(slash == std::string::npos ? 0 : slash + 1);
  // The 4 is the length of ".xml": "gauges\Fuel.XML" gives "Fuel", and a bare ".xml" names no
  // gauge.
  if (name.size() <= 4) return std::nullopt;
  return name.substr(0, name.size() - 4);
}

std::string cabinet_error(int code) {
  switch (code) {
    case MSPACK_ERR_OPEN: return "cannot be opened";
    case MSPACK_ERR_READ: return "is cut short or cannot be read";
    case MSPACK_ERR_SIGNATURE: return "is not a cabinet (no MSCF signature)";
    case MSPACK_ERR_DATAFORMAT: return "is not a cabinet that can be read (its headers are broken)";
    case MSPACK_ERR_NOMEMORY: return "is larger than memory allows";
    default: return "cannot be read as a cabinet (error " + std::to_string(code) + ")";
  }
}

// The names in a cabinet's file list, read through libmspack.
std::optional<std::vector<std::string>> cabinet_entries(const fs::path &path, std::string &why) {
  mscab_decompressor *reader = mspack_create_cab_decompressor(nullptr);
  if (!reader) {
    why = path.filename().string() + ": the cabinet reader cannot start";
    return std::nullopt;
  }
  mscabd_cabinet *cabinet = reader->open(reader, path.c_str());
  if (!cabinet) {
    // The error is asked for before the reader that holds it is destroyed.
    why = path.filename().string() + " " + cabinet_error(reader->last_error(reader));
    mspack_destroy_cab_decompressor(reader);
    return std::nullopt;
  }
  std::vector<std::string> entries;
  // The names are copied, because closing the cabinet frees the list they stand in.
  for (const mscabd_file *f = cabinet->files; f; f = f->next)
    if (f->filename) entries.emplace_back(f->filename);
  reader->close(reader, cabinet);
  mspack_destroy_cab_decompressor(reader);
  return entries;
}

}  // namespace

// The exact spelling wins when two entries differ only in case; otherwise the first match in
// directory order is taken, and that order is unspecified. A folder that cannot be read gives
// nullopt. Callers pass one part of a path at a time, as the comparison is with single entry
// names.
std::optional<fs::path> entry_ignoring_case(const fs::path &folder, const std::string &name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return folder / name;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (same_ignoring_case(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

std::optional<fs::path> simulator_folder(const fs::path &panel_folder) {
  const fs::path aircraft = panel_folder.parent_path();  // PLANE
  const fs::path kind = aircraft.parent_path();          // Aircraft, or Airplanes under SimObjects
  const fs::path above = kind.parent_path();
  // The root of a file system is its own parent, so `above` equals `kind` when the panel lies too
  // few levels deep to have a simulator over it.
  if (aircraft.empty() || kind.empty() || above.empty() || above == kind) return std::nullopt;
  // Comes before the "Aircraft" rule, which would take SimObjects itself for the simulator if the
  // folder below it had that name. SIM/SimObjects/Airplanes/PLANE/Panel gives SIM.
  if (same_ignoring_case(above.filename().string(), "SimObjects") && !above.parent_path().empty())
    return above.parent_path();
  if (same_ignoring_case(kind.filename().string(), "Aircraft")) return above;
  // With neither name to go by, a Gauges entry beside the aircraft folders marks the simulator.
  if (entry_ignoring_case(above, "Gauges")) return above;
  return std::nullopt;
}

std::optional<fs::path> find_in_tree(const fs::path &folder, const fs::path &root, const std::string &relative,
                                     std::string &why) {
  const std::string inside = root == folder ? "the panel's folder" : "the simulator's folder " + root.string();
  if (relative.empty()) {
    why = "no file named";
    return std::nullopt;
  }
  const std::optional<std::vector<std::string>> parts = path_parts(relative);
  if (!parts) {
    why = "\"" + relative + "\" is not a path inside " + inside;
    return std::nullopt;
  }
  // How far below `root` the path stands: ".." never climbs past it.
  std::size_t depth = 0;
  // From SIM/Aircraft/PLANE/Panel up to SIM the depth is 3. If `root` is not above `folder`, the
  // walk reaches the top and the depth is 0, so a leading ".." is refused.
  for (fs::path p = folder; p != root; p = p.parent_path()) {
    if (p.empty() || p == p.parent_path()) {
      depth = 0;
      break;
    }
    ++depth;
  }
  fs::path here = folder;
  for (const std::string &part : *parts) {
    if (part == "..") {
      if (depth == 0) {
        why = "\"" + relative + "\" leads out of " + inside;
        return std::nullopt;
      }
      here = here.parent_path();
      --depth;
      continue;
    }
    const std::optional<fs::path> found = entry_ignoring_case(here, part);
    if (!found) {
      why = "no file \"" + relative + "\" in " + folder.string();
      return std::nullopt;
    }
    here = *found;
    // Steps down count as well, so "a\..\b" is accepted even from depth 0 (1, 0, 1), provided that
    // "a" exists.
    ++depth;
  }
  if (parts->empty() || !is_file(here)) {
    why = "\"" + relative + "\" in " + folder.string() + " is not a file";
    return std::nullopt;
  }
  return here;
}

std::optional<fs::path> find_panel_bitmap(const fs::path &panel_folder, const std::string &relative, std::string &why) {
  // Without a simulator the panel's folder is its own root, at depth 0, and ".." cannot climb
  // above it.
  return find_in_tree(panel_folder, simulator_folder(panel_folder).value_or(panel_folder), relative, why);
}

std::optional<RgbImage> read_panel_bitmap(const fs::path &panel_folder, const std::string &relative, std::string &why) {
  // A bitmap of the largest window, 24 bits a pixel, and its headers.
  constexpr std::uintmax_t largest_bitmap_file = std::uintmax_t{largest_bitmap_side} * largest_bitmap_side * 3 + (1u << 16);
  const std::optional<fs::path> path = find_panel_bitmap(panel_folder, relative, why);
  if (!path) return std::nullopt;
  std::error_code ec;
  // Checked before reading, so that an oversized file is not loaded into memory. If the size
  // cannot be had, the read below is still tried.
  if (const std::uintmax_t size = fs::file_size(*path, ec); !ec && size > largest_bitmap_file) {
    why = std::to_string(size) + " bytes, more than a bitmap of the largest window holds";
    return std::nullopt;
  }
  std::ifstream in(*path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that did not open has failbit set without eofbit, and is caught here.
  if (!in.good() && !in.eof()) {
    why = "cannot read " + path->string();
    return std::nullopt;
  }
  try {
    return decode_bmp(bytes, relative);
  } catch (const ModuleError &e) {
    why = e.what();
    return std::nullopt;
  }
}

// The order decides which module is used, since locate_module stops at the first folder that has
// it: the panel's own folder, then Gauges, then the added ones.
std::vector<fs::path> gauge_search_folders(const fs::path &panel_folder, const std::vector<fs::path> &added) {
  std::vector<fs::path> out = {panel_folder};
  const fs::path three_up = panel_folder.parent_path().parent_path().parent_path();
  std::optional<fs::path> sim = simulator_folder(panel_folder);
  if (!sim && !three_up.empty() && three_up != panel_folder) sim = three_up;
  if (sim)
    if (const std::optional<fs::path> gauges = entry_ignoring_case(*sim, "Gauges"); gauges && is_folder(*gauges))
      out.push_back(*gauges);
  // Folders are compared as written, so one spelled in another way is kept as a second entry.
  for (const fs::path &f : added)
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  return out;
}

std::optional<FoundModule> locate_module(const std::vector<fs::path> &folders, const std::string &module,
                                         std::string &why) {
  const std::optional<std::vector<std::string>> parts = path_parts(module);
  if (!parts || parts->empty() || std::find(parts->begin(), parts->end(), "..") != parts->end()) {
    why = "module name \"" + module + "\" is not a name or a path inside a gauges folder";
    return std::nullopt;
  }
  const std::string &last = parts->back();
  for (const fs::path &folder : folders) {
    const std::optional<fs::path> holder = subfolder(folder, *parts, parts->size() - 1);
    if (!holder) continue;
    // All three kinds are tried in one folder before the next is looked at, so a .CAB in the
    // panel's folder wins over a .GAU in the simulator's Gauges.
    if (const auto gau = entry_ignoring_case(*holder, last + ".gau"); gau && is_file(*gau))
      return FoundModule{*gau, ModuleKind::gau, gau->filename().string()};
    if (const auto cab = entry_ignoring_case(*holder, last + ".cab"); cab && is_file(*cab))
      return FoundModule{*cab, ModuleKind::cabinet, cab->filename().string()};
    if (const auto xml = entry_ignoring_case(*holder, last); xml && is_folder(*xml))
      return FoundModule{*xml, ModuleKind::xml_folder, xml->filename().string()};
  }
  why = "no " + module + " (.GAU, .CAB or folder) in " + joined_folders(folders);
  return std::nullopt;
}

std::string xml_gauges_in(const FoundModule &module) { return "XML gauges in " + module.name; }

// A .GAU module gives an empty list, not nullopt, which is kept for a cabinet that cannot be read.
std::optional<std::vector<std::string>> xml_gauge_names(const FoundModule &module, std::string &why) {
  std::vector<std::string> entries;
  if (module.kind == ModuleKind::cabinet) {
    std::optional<std::vector<std::string>> listed = cabinet_entries(module.path, why);
    if (!listed) return std::nullopt;
    entries = std::move(*listed);
  } else if (module.kind == ModuleKind::xml_folder) {
    std::error_code ec;
    for (fs::directory_iterator it(module.path, ec), end; !ec && it != end; it.increment(ec))
      if (is_file(it->path())) entries.push_back(it->path().filename().string());
    // Directory order may differ between machines; sorting makes the list repeatable. A cabinet's
    // names stay in its own order.
    std::sort(entries.begin(), entries.end());
  }
  std::vector<std::string> names;
  for (const std::string &e : entries)
    if (const std::optional<std::string> stem = xml_stem(e)) names.push_back(*stem);
  return names;
}

// The sort is stable, so equally near names keep the order they came in. For "Fuel", the names
// Oil, Fule, FUEL (3, 2 and 0 changes) come back as FUEL, Fule, Oil.
std::vector<std::string> nearest_first(std::vector<std::string> names, const std::string &name) {
  std::stable_sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
    return letters_to_change(a, name) < letters_to_change(b, name);
  });
  return names;
}

std::optional<fs::path> find_aliased_panel(const fs::path &panel_folder, const std::string &alias, std::string &why) {
  const std::optional<fs::path> sim = simulator_folder(panel_folder);
  if (!sim) {
    why = "alias=" + alias + ": " + panel_folder.string() + " is in no simulator's aircraft folder";
    return std::nullopt;
  }
  // The aircraft folders: SIM/Aircraft, or SIM/SimObjects/Airplanes.
  const fs::path aircraft_folders = panel_folder.parent_path().parent_path();
  std::string trail = alias;
  while (!trail.empty() && (trail.back() == '\\' || trail.back() == '/')) trail.pop_back();
  // From SIM/Aircraft/PLANE/Panel, "OTHER\panel" leads to SIM/Aircraft/OTHER/panel/panel.cfg. An
  // alias that is empty or only separators leaves "\panel.cfg", which path_parts refuses as
  // absolute.
  const std::optional<fs::path> found = find_in_tree(aircraft_folders, *sim, trail + "\\panel.cfg", why);
  if (!found) why = "alias=" + alias + ": " + why;
  return found;
}

}  // namespace gaugehost
