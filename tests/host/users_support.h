// What the sheet, sweep and manual tests share: a scratch folder, the built
// module's dump, copies of the module with one record changed in place,
// and images read back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "run_host.h"

namespace users {

// A fresh folder for one test, removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  std::string path(const std::string &name) const;

 private:
  std::string dir_;
};

// `gaugehost dump --json` of the built module, read once.
const nlohmann::json &module_dump();

// The dumped gauge of that name; a failed test if there is none.
const nlohmann::json &dumped_gauge(const std::string &name);

// The dumped needles of a gauge, in drawing order.
std::vector<nlohmann::json> dumped_needles(const std::string &gauge);

// One change to the module file, at a virtual address as the dump gives it.
struct Patch {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
};
Patch patch_u32(std::uint64_t address, std::uint32_t value);
Patch patch_f64(std::uint64_t address, double value);

// A copy of the built module at `path` with the patches applied through
// the section table the dump gives.
void write_patched_module(const std::string &path, const std::vector<Patch> &patches);

bool file_exists(const std::string &path);

// `image` laid over `background`, as the GIF writer lays frames.
gaugehost::RgbaImage over_background(const gaugehost::RgbaImage &image, gaugehost::Rgb background);

// The mean of |a - b| over every colour channel of two images of one size.
double mean_difference(const gaugehost::RgbaImage &a, const gaugehost::RgbaImage &b);

}  // namespace users
