// The files a panel.cfg names, found where the simulator finds them on its
// case-blind file system, and never outside the folders they belong in:
// bitmaps by a path from the panel's folder, which may climb ("..\..\")
// as far as the simulator's own folder and no further; modules by a name
// that may hold subfolders ("LVLD\B767oh"), in the panel's folder, the
// simulator's Gauges folder and the folders a user adds; another
// aircraft's panel by [fltsim] alias=, among the aircraft folders.
//
// A module is one of three things: a .gau file (a gauge module, drawn), a
// .cab cabinet of XML gauges, or a folder of them. Of the XML gauges only
// the names are read (a cabinet's file list through libmspack): enough to
// tell a gauge the cabinet lacks from one that is there and not drawn.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/bmp.h"

namespace gaugehost {

// The entry of `folder` named `name` in any case, an exact match first;
// nullopt when there is none.
std::optional<std::filesystem::path> entry_ignoring_case(const std::filesystem::path &folder,
                                                         const std::string &name);

// The simulator's own folder around an aircraft's panel folder:
// SIM for SIM/Aircraft/PLANE/Panel and for SIM/SimObjects/Airplanes/PLANE/Panel,
// or the folder three levels up when it holds a Gauges folder; nullopt for
// a panel folder in no simulator's tree.
std::optional<std::filesystem::path> simulator_folder(const std::filesystem::path &panel_folder);

// The regular file `relative` ("..\bitmaps\Main.BMP": parts between "\" or
// "/", each matched ignoring case) from `folder`, climbing with ".." no
// higher than `root` (`folder` itself or a folder above it); nullopt and
// `why` when there is none, or when the path would lead out of `root`.
std::optional<std::filesystem::path> find_in_tree(const std::filesystem::path &folder,
                                                  const std::filesystem::path &root, const std::string &relative,
                                                  std::string &why);

// A window's bitmap, file= or file_1024= as written, from the panel's
// folder, climbing no higher than the simulator's folder around it (or,
// for a panel in no simulator's tree, not out of the panel's folder).
std::optional<std::filesystem::path> find_panel_bitmap(const std::filesystem::path &panel_folder,
                                                       const std::string &relative, std::string &why);

// That bitmap read and decoded (8 or 24 bits, format/bmp.h); nullopt and
// `why` when it is not there, larger than a bitmap of the largest window,
// or not a bitmap the simulator reads.
std::optional<RgbImage> read_panel_bitmap(const std::filesystem::path &panel_folder, const std::string &relative,
                                          std::string &why);

// Where a panel's modules are looked for, in order: the panel's folder, the
// simulator's Gauges folder (panel_gauge_folders), then each of `added`.
std::vector<std::filesystem::path> gauge_search_folders(const std::filesystem::path &panel_folder,
                                                        const std::vector<std::filesystem::path> &added);

enum class ModuleKind { gau, cabinet, xml_folder };

struct FoundModule {
  std::filesystem::path path;
  ModuleKind kind = ModuleKind::gau;
  std::string name;  // the file or folder name as found, "172Things.CAB"
};

// MODULE (a name, or a relative path with "\" or "/" and no "..") as
// MODULE.gau, MODULE.cab or the folder MODULE, in any case, in the first of
// `folders` that holds one; nullopt and `why`, naming every folder looked
// in, when none does or the name is not a module's.
std::optional<FoundModule> locate_module(const std::vector<std::filesystem::path> &folders,
                                         const std::string &module, std::string &why);

// "XML gauges in 172Things.CAB": what a module that is not drawn holds.
std::string xml_gauges_in(const FoundModule &module);

// The XML gauges a cabinet or folder holds: each .xml file's name without
// its extension, in the order found. nullopt and `why` for a cabinet that
// cannot be read as one.
std::optional<std::vector<std::string>> xml_gauge_names(const FoundModule &module, std::string &why);

// `names` with those nearest to `name` first (fewest letters to change,
// ignoring case), for a message that says which gauge was meant.
std::vector<std::string> nearest_first(std::vector<std::string> names, const std::string &name);

// The panel.cfg of another aircraft that `alias` ("OTHER\panel", as
// [fltsim] alias= gives it) names: that folder's panel.cfg, found ignoring
// case among the aircraft folders beside the one `panel_folder` belongs
// to, never outside the simulator's folder. nullopt and `why` when there is
// none.
std::optional<std::filesystem::path> find_aliased_panel(const std::filesystem::path &panel_folder,
                                                        const std::string &alias, std::string &why);

}  // namespace gaugehost
