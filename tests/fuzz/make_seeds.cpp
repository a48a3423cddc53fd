// make_seeds OUT FILE...: the fuzzers' starting inputs, from real files.
//
// Each module file (the built module, the crafted fixtures) gives
//   OUT/reader/NAME             the file itself,
//   OUT/records/NAME            its records image (fuzz_inputs.h),
//   OUT/dib/NAME-ID             each of its bitmap resources;
// a .bmp file gives OUT/dib/NAME, the bitmap without its 14-byte file
// header. The tiny module the host's tests build in memory is added as
// tiny.gau. A file the reader refuses still seeds the reader.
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

struct Seeds {
  fs::path out;
  std::set<Bytes> bitmaps;  // one seed per distinct bitmap
  int written = 0;

  void put(const char *target, const std::string &name, const Bytes &bytes) {
    write_file(out / target / name, bytes);
    ++written;
  }

  void module(const std::string &name, const Bytes &file) {
    put("reader", name, file);
    try {
      const gaugehost::PeFile pe = gaugehost::PeFile::parse(file, name);
      put("records", name, fuzz::record_input(pe));
      for (const gaugehost::Resource &r : pe.resources()) {
        if (r.key.type != gaugehost::resource_type_bitmap) continue;
        const Bytes bitmap(r.bytes.begin(), r.bytes.end());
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
