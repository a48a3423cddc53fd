// make_seeds OUT FILE...: the fuzzers' starting inputs, from real files.
//
// Each module file (the built module, the crafted fixtures) gives
//   OUT/reader/NAME             the file itself,
//   OUT/records/NAME            its records image (fuzz_inputs.h), the
//                               sections its records lie in; for a
//                               module of many gauges, OUT/records/NAME-gaugeI
//                               instead, the image with its gauge table cut
//                               to gauge I,
//   OUT/dib/NAME-ID             each of its bitmap resources, cut down to
//                               its first 16 x 16 pixels (the header, the
//                               colour table and the row layout are what
//                               the decoder reads; more rows only slow it);
// a .bmp file gives OUT/dib/NAME, the bitmap without its 14-byte file
// header. The tiny module the host's tests build in memory is added as
// tiny.gau. A file the reader refuses still seeds the reader.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "format/errors.h"
#include "fuzz_inputs.h"
#include "format/pe_reader.h"
#include "format/records.h"
#include "tiny_module.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::uint32_t le32(const Bytes &b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

void put_le32(Bytes &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// An 8-bit bitmap resource cut to its first `side` x `side` pixels, its
// header and colour table kept; anything else as it is.
Bytes cut_down(const Bytes &dib, std::int32_t side = 16) {
  if (dib.size() < 40 || le32(dib, 0) != 40 || (le32(dib, 12) >> 16) != 8) return dib;
  const std::int32_t width = std::int32_t(le32(dib, 4)), height = std::int32_t(le32(dib, 8));
  const std::uint32_t colours = le32(dib, 32) ? le32(dib, 32) : 256;
  if (width <= side || height == 0 || colours > 256) return dib;
  const std::size_t pixels = 40 + 4 * std::size_t(colours);
  const std::size_t stride = (std::size_t(width) + 3) / 4 * 4, new_stride = (std::size_t(side) + 3) / 4 * 4;
  const std::int32_t rows = std::min<std::int32_t>(side, height < 0 ? -height : height);
  if (dib.size() < pixels + stride * std::size_t(rows)) return dib;
  Bytes out(dib.begin(), dib.begin() + std::ptrdiff_t(pixels));
  for (std::int32_t y = 0; y < rows; ++y) {
    const auto row = dib.begin() + std::ptrdiff_t(pixels + stride * std::size_t(y));
    out.insert(out.end(), row, row + std::ptrdiff_t(new_stride));
  }
  put_le32(out, 4, std::uint32_t(side));
  put_le32(out, 8, std::uint32_t(height < 0 ? -rows : rows));
  put_le32(out, 20, std::uint32_t(new_stride * std::size_t(rows)));
  return out;
}

// The gauge table of a module whose records read, else nothing.
std::vector<std::uint32_t> gauge_table(const gaugehost::PeFile &pe) {
  std::vector<gaugehost::DecodeProblem> problems;
  return gaugehost::decode_records(pe, problems).gauge_addresses;
}

constexpr std::size_t most_gauges_in_one_seed = 4;
constexpr std::size_t largest_reader_seed = 16384;  // the reader's -max_len (run_fuzz.sh)

struct Seeds {
  fs::path out;
  std::set<Bytes> bitmaps;  // one seed per distinct bitmap
  int written = 0;

  void put(const char *target, const std::string &name, const Bytes &bytes) {
    write_file(out / target / name, bytes);
    ++written;
  }

  void module(const std::string &name, const Bytes &file) {
    // A module of real bitmaps (the built one, 1.5 MB) is no seed for the
    // reader: past its -max_len it would be cut short, and each run would
    // copy megabytes. Its records and bitmaps seed the other two targets.
    if (file.size() <= largest_reader_seed) put("reader", name, file);
    try {
      const gaugehost::PeFile pe = gaugehost::PeFile::parse(file, name);
      const Bytes records = fuzz::record_input(pe);
      const std::vector<std::uint32_t> gauges = gauge_table(pe);
      // Where the gauge table lies in the records input: after its three
      // words, the image from record_image_rva on, Linkage at the rva of the
      // second word.
      const std::size_t table = std::size_t{le32(records, 4)} + 0x18 + 12 - fuzz::record_image_rva;
      if (gauges.size() <= most_gauges_in_one_seed || table + 8 > records.size()) {
        put("records", name, records);
      } else {
        // One seed a gauge, the table cut to that one: each run of the
        // whole table decodes and draws every gauge, a dozen times the work
        // for the same code.
        for (std::size_t i = 0; i < gauges.size(); ++i) {
          Bytes one = records;
          put_le32(one, table, gauges[i]);
          put_le32(one, table + 4, 0);
          put("records", name + "-gauge" + std::to_string(i), one);
        }
      }
      for (const gaugehost::Resource &r : pe.resources()) {
        if (r.key.type != gaugehost::resource_type_bitmap) continue;
        const Bytes bitmap = cut_down(Bytes(r.bytes().begin(), r.bytes().end()));
        if (bitmaps.insert(bitmap).second) put("dib", name + "-" + std::to_string(r.key.id), bitmap);
      }
    } catch (const gaugehost::ModuleError &e) {
      std::cerr << "make_seeds: " << name << " seeds the reader only: " << e.what() << '\n';
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: make_seeds OUT [MODULE | BITMAP.bmp]...\n";
    return 1;
  }
  try {
    Seeds seeds{argv[1]};
    for (const char *target : {"reader", "records", "dib"}) fs::create_directories(seeds.out / target);
    seeds.module("tiny.gau", tiny::make().file());
    for (int i = 2; i < argc; ++i) {
      const fs::path path = argv[i];
      const Bytes bytes = read_file(path);
      if (path.extension() == ".bmp") {
        if (bytes.size() > 14) seeds.put("dib", path.filename().string(), Bytes(bytes.begin() + 14, bytes.end()));
      } else {
        seeds.module(path.filename().string(), bytes);
      }
    }
    std::cout << "make_seeds: " << seeds.written << " seeds in " << seeds.out.string() << '\n';
  } catch (const std::exception &e) {
    std::cerr << "make_seeds: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
