// The painter: draws every registered image and writes what the module's
// resource script embeds.
//
//   painter --bmp DIR             every image as DIR/<name>.bmp
//   painter --png DIR [--scale N] every image as DIR/<name>.png, to look at
//   painter --list                one line per resource id: id, name, width, height
//   painter --only NAME ...       restrict --bmp/--png to one image
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "painter_bitmap.h"
#include "palette_groups.h"
#include "registry.h"

namespace {

using namespace art;

int usage() {
  std::fprintf(stderr,
               "usage: painter --bmp DIR | --png DIR [--scale N] | --list  [--only NAME]\n");
  return 2;
}

// A seed per image from its name, so each grain and each set of screws is
// its own and the same every run.
std::uint32_t seed_of(const char *name) {
  std::uint32_t h = 2166136261u;
  for (const char *p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return h;
}

// Registration mistakes show up here, before anything is written.
bool check_registry(const std::vector<ImageSpec> &images) {
  bool ok = true;
  std::set<std::string> names;
  std::map<int, std::string> owner;
  for (const ImageSpec &image : images) {
    if (!names.insert(image.name).second) {
      std::fprintf(stderr, "painter: image %s registered twice\n", image.name);
      ok = false;
    }
    if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) {
      std::fprintf(stderr, "painter: image %s has size %dx%d\n", image.name, image.width,
                   image.height);
      ok = false;
    }
    if (image.ids.empty()) {
      std::fprintf(stderr, "painter: image %s names no resource id\n", image.name);
      ok = false;
    }
    for (int id : image.ids) {
      if (id < 1 || id > 0xFFFF) {
        std::fprintf(stderr, "painter: image %s: resource id %d out of range\n", image.name, id);
        ok = false;
      }
      auto [it, fresh] = owner.emplace(id, image.name);
      if (!fresh) {
        std::fprintf(stderr, "painter: resource id %d given to both %s and %s\n", id,
                     it->second.c_str(), image.name);
        ok = false;
      }
    }
  }
  return ok;
}

// Writes only when the bytes differ, so an unchanged image never makes the
// module rebuild.
bool write_if_changed(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::vector<std::uint8_t> old((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      if (old == bytes) return true;
    }
  }
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  // libimagequant sums colours across OpenMP threads; one thread keeps the
  // sums, and so the palettes, the same every run.
  omp_set_num_threads(1);

  std::string bmp_dir, png_dir, only;
  bool list = false;
  int scale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--bmp" || arg == "--png" || arg == "--only" || arg == "--scale") {
      const char *v = value();
      if (!v) return usage();
      if (arg == "--bmp") bmp_dir = v;
      else if (arg == "--png") png_dir = v;
      else if (arg == "--only") only = v;
      else {
        char *end = nullptr;
        const long s = std::strtol(v, &end, 10);
        if (*end != '\0' || s < 1 || s > 16) {
          std::fprintf(stderr, "painter: --scale takes 1 to 16\n");
          return 2;
        }
        scale = static_cast<int>(s);
      }
    } else if (arg == "--list") {
      list = true;
    } else {
      return usage();
    }
  }
  if (bmp_dir.empty() && png_dir.empty() && !list) return usage();

  const std::vector<ImageSpec> images = registered_images();
  if (!check_registry(images)) return 1;

  if (list) {
    std::map<int, const ImageSpec *> by_id;
    for (const ImageSpec &image : images)
      for (int id : image.ids) by_id[id] = &image;
    for (auto [id, image] : by_id)
      std::printf("%d\t%s\t%d\t%d\n", id, image->name, image->width, image->height);
  }

  bool found = only.empty();
  for (const ImageSpec &image : images) {
    if (!only.empty() && only != image.name) continue;
    found = true;
    if (bmp_dir.empty() && png_dir.empty()) continue;
    Canvas canvas(image.width, image.height, seed_of(image.name));
    image.draw(canvas);
    const IndexedImage indexed = quantize_image(image, canvas, seed_of);
    if (!bmp_dir.empty()) {
      const std::string path = bmp_dir + "/" + image.name + ".bmp";
      if (!write_if_changed(path, bitmap_file(indexed))) {
        std::fprintf(stderr, "painter: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    if (!png_dir.empty()) {
      const std::string path = png_dir + "/" + image.name + ".png";
      if (!write_png(indexed, path, scale)) {
        std::fprintf(stderr, "painter: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  if (!found) {
    std::fprintf(stderr, "painter: no image named %s\n", only.c_str());
    return 1;
  }
  return 0;
}
