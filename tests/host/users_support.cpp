/*
 * Gives host tests their inputs and their image measures. The gaugehost program is run once to
 * dump the built module as JSON, and the gauge and needle lookups and the patch writer all read
 * that one cached dump. Patches carry virtual addresses, which the writer turns into file offsets
 * before saving a changed copy. The image helpers flatten transparency first, because the
 * comparison looks at red, green and blue only.
 */
#include "users_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace users {

Scratch::Scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gaugehost-users-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer, and
  // dir_ must be taken afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  dir_ = pattern;
}

Scratch::~Scratch() {
  // With an error code, remove_all reports a failed deletion there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Scratch::path(const std::string &name) const { return dir_ + "/" + name; }

const nlohmann::json &module_dump() {
  // If the lambda throws, the static stays uninitialised and the next call runs the dump again.
  static const nlohmann::json dump = [] {
    const HostRun r = run_host({"dump", module_path(), "--json"});
    if (r.status != 0) throw std::runtime_error("gaugehost dump failed: " + r.err);
    return nlohmann::json::parse(r.out);
  }();
  return dump;
}

const nlohmann::json &dumped_gauge(const std::string &name) {
  for (const nlohmann::json &g : module_dump()["gauges"])
    if (g["name"] == name) return g;
  throw std::runtime_error("the module has no gauge \"" + name + "\"");
}

std::vector<nlohmann::json> dumped_needles(const std::string &gauge) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json &e : dumped_gauge(gauge)["elements"])
    if (e["kind"] == "needle") out.push_back(e);
  return out;
}

Patch patch_u32(std::uint64_t address, std::uint32_t value) {
  Patch p{address, std::vector<std::uint8_t>(4)};
  // Lowest byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) p.bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return p;
}

Patch patch_f64(std::uint64_t address, double value) {
  Patch p{address, std::vector<std::uint8_t>(8)};
  std::memcpy(p.bytes.data(), &value, 8);  // the module's doubles are little-endian, as ours
  return p;
}

void write_patched_module(const std::string &path, const std::vector<Patch> &patches) {
  std::ifstream in(module_path(), std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json &dump = module_dump();
  const std::uint64_t base = dump["headers"]["image_base"];
  for (const Patch &p : patches) {
    const std::uint64_t rva = p.address - base;
    bool placed = false;
    for (const nlohmann::json &s : dump["sections"]) {
      const std::uint64_t start = s["rva"], raw = s["raw_size"], offset = s["raw_offset"];
      // The whole patch must fit in one section's raw bytes. With rva 0x1000, raw size 0x200 and
      // raw offset 0x400, a patch at rva 0x1010 lands at file offset 0x410.
      if (rva >= start && rva + p.bytes.size() <= start + raw) {
        std::copy(p.bytes.begin(), p.bytes.end(), file.begin() + std::ptrdiff_t(offset + rva - start));
        placed = true;
        break;
      }
    }
    // Thrown before the output is opened, so a misplaced patch leaves no partial copy.
    if (!placed) throw std::runtime_error("address " + std::to_string(p.address) + " lies in no section's file bytes");
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

gaugehost::RgbaImage over_background(const gaugehost::RgbaImage &image, gaugehost::Rgb background) {
  gaugehost::RgbaImage out = image;
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const unsigned a = out.rgba[i + 3];
    // Adding 127 rounds the division to nearest: 200 at alpha 128 over 0 gives 25727 / 255 = 100.
    // Alpha 255 keeps the pixel, 0 gives the background.
    const unsigned bg[3] = {background.r, background.g, background.b};
    for (int c = 0; c < 3; ++c)
      out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + bg[c] * (255 - a) + 127) / 255);
    out.rgba[i + 3] = 255;
  }
  return out;
}

double mean_difference(const gaugehost::RgbaImage &a, const gaugehost::RgbaImage &b) {
  // Far above 255, the largest real mean, so images of different sizes fail any upper-bound check.
  if (a.width != b.width || a.height != b.height) return 1e9;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) sum += std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
  return n ? sum / double(n) : 0;
}

}  // namespace users
