// What the art tests share: the painter's list of images, the painted files,
// and the ids and sizes every bitmap of the module must have.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap_view.h"

namespace arttest {

// Every bitmap of the module by id, with its size. The shared needle images
// are stored under several ids each.
struct BitmapSize {
  int id, width, height;
};

inline const std::vector<BitmapSize> &module_bitmap_sizes() {
  static const std::vector<BitmapSize> sizes = {
      {4096, 251, 251}, {4099, 71, 20},   {4102, 251, 251}, {4352, 251, 251}, {4355, 142, 17},
      {4358, 97, 19},   {4361, 125, 125}, {4608, 251, 251}, {4611, 142, 17},  {4864, 251, 251},
      {4867, 142, 17},  {5120, 251, 251}, {5123, 150, 25},  {5126, 251, 251}, {5376, 251, 251},
      {5379, 150, 25},  {5632, 251, 251}, {5635, 150, 25},  {5638, 251, 251}, {5888, 251, 251},
      {5891, 97, 19},   {5894, 142, 17},  {6144, 251, 251}, {6147, 150, 25},  {6150, 150, 25},
      {6153, 251, 251}, {6156, 22, 22},   {6157, 22, 22},   {6400, 251, 251}, {6403, 142, 17},
      {8192, 251, 251}, {8195, 251, 251}, {8196, 251, 251}, {8448, 251, 251}, {8451, 251, 251},
      {8452, 251, 251}, {8453, 251, 251}, {8454, 251, 251},
  };
  return sizes;
}

// Ids that carry one image byte for byte.
inline const std::vector<std::vector<int>> &shared_images() {
  static const std::vector<std::vector<int>> groups = {
      {4355, 4611, 4867, 5894, 6403},  // long needle
      {4358, 5891},                    // short needle
      {5123, 5379, 5635, 6147, 6150},  // wide needle
  };
  return groups;
}

struct ManifestEntry {
  int id;
  std::string name;
  int width, height;
};

inline std::string run(const std::string &command) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) throw std::runtime_error(command + " failed with status " + std::to_string(status));
  return out;
}

// `painter --list`: one entry per resource id.
inline const std::vector<ManifestEntry> &manifest() {
  static const std::vector<ManifestEntry> entries = [] {
    std::vector<ManifestEntry> out;
    std::istringstream lines(run(std::string("'") + KVL_PAINTER + "' --list"));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      ManifestEntry e;
      if (!(fields >> e.id >> e.name >> e.width >> e.height))
        throw std::runtime_error("painter --list gave: " + line);
      out.push_back(e);
    }
    return out;
  }();
  return entries;
}

inline const ManifestEntry *manifest_entry(int id) {
  for (const ManifestEntry &e : manifest())
    if (e.id == id) return &e;
  return nullptr;
}

inline std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string painted_path(const std::string &name, const std::string &dir = KVL_ART_DIR) {
  return dir + "/" + name + ".bmp";
}

// A painted file's resource bytes: what windres keeps, the file header off.
// Faults in the file header land in `faults`.
inline std::vector<std::uint8_t> painted_resource(const std::string &name,
                                                  std::vector<std::string> *faults = nullptr) {
  std::vector<std::uint8_t> file = read_file(painted_path(name));
  auto fault = [&](const std::string &what) {
    if (faults) faults->push_back(what);
  };
  if (file.size() < 14) {
    fault("file shorter than its header");
    return {};
  }
  if (file[0] != 'B' || file[1] != 'M') fault("no BM signature");
  if (le32(file, 2) != file.size()) fault("file header gives the wrong file size");
  if (le32(file, 10) != 14 + 40 + 1024) fault("pixel rows do not follow the colour table");
  return {file.begin() + 14, file.end()};
}

inline Bitmap painted(const std::string &name) {
  std::vector<std::string> faults;
  Bitmap bm = decode_resource(painted_resource(name, &faults));
  bm.faults.insert(bm.faults.end(), faults.begin(), faults.end());
  return bm;
}

}  // namespace arttest
