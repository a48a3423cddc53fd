// Quantizing a canvas to its own colour table and writing the bitmap file.
#include "painter_bitmap.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace art {

namespace {

// Turns a drawn canvas into an indexed image and serialises that image. quantize() counts the
// canvas's opaque colours, takes them as the palette when they fit in 255 entries or has reduce()
// choose fewer, then maps each distinct colour to its nearest entry. Colours travel as 24-bit
// keys, red highest, so key order is also the palette order. bitmap_file() and write_png() work
// from the indexed result alone and rely on index 0 meaning see-through.
std::uint32_t rgb_key(Colour c) {
  return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
         static_cast<std::uint32_t>(c.b);
}

// Distance as the eye weighs it, roughly: green counts most, blue least.
long distance(Colour a, Colour b) {
  // The channels are ints, so the differences can go negative without wrapping. Black against
  // white gives 9 * 255 * 255 = 585225, well inside a long.
  const long dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "painter: %s\n", what);
  std::exit(1);
}

// Up to 255 colours for the histogram, by libimagequant.
std::vector<Colour> reduce(const std::map<std::uint32_t, unsigned> &histogram) {
  liq_attr *attr = liq_attr_create();
  // 255 rather than 256 leaves room for index 0, which quantize() fills itself. Speed 1 is the
  // library's slowest and most careful setting.
  if (!attr || liq_set_max_colors(attr, 255) != LIQ_OK || liq_set_speed(attr, 1) != LIQ_OK)
    fail("libimagequant would not start");
  liq_histogram *hist = liq_histogram_create(attr);
  std::vector<liq_histogram_entry> entries;
  entries.reserve(histogram.size());
  for (auto [key, count] : histogram) {
    liq_histogram_entry e{};
    // Alpha is fixed at 255 because see-through pixels never reach the histogram.
    e.color = {static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 8),
               static_cast<unsigned char>(key), 255};
    // The count weights the colour, so one covering many pixels pulls the palette harder than a
    // stray edge shade.
    e.count = count;
    entries.push_back(e);
  }
  if (liq_histogram_add_colors(hist, attr, entries.data(), static_cast<int>(entries.size()), 0) !=
      LIQ_OK)
    fail("libimagequant refused the colours");
  liq_result *result = nullptr;
  if (liq_histogram_quantize(hist, attr, &result) != LIQ_OK) fail("libimagequant failed");
  // The palette belongs to the result, so its entries are copied out before the result is
  // destroyed.
  const liq_palette *pal = liq_get_palette(result);
  std::vector<Colour> colours;
  for (unsigned i = 0; i < pal->count; ++i)
    colours.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
  liq_result_destroy(result);
  liq_histogram_destroy(hist);
  liq_attr_destroy(attr);
  return colours;
}

}  // namespace

IndexedImage quantize(const Canvas &canvas) {
  cairo_surface_t *s = canvas.surface();
  cairo_surface_flush(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const int w = canvas.width(), h = canvas.height();

  // Each opaque pixel's colour on black is its premultiplied value. Pure
  // black belongs to index 0 alone, so an opaque black pixel is lifted to
  // the darkest grey.
  std::vector<int> colour_of(static_cast<std::size_t>(w) * h, -1);
  // A map rather than a hash table: it iterates in ascending key order, which makes the palette
  // order repeatable.
  std::map<std::uint32_t, unsigned> histogram;
  for (int y = 0; y < h; ++y) {
    // The stride is in bytes, so the offset is added before the cast to 32-bit pixels.
    const std::uint32_t *row = reinterpret_cast<const std::uint32_t *>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t px = row[x];
      // An alpha of 19 is skipped and keeps the -1 in colour_of; an alpha of 20 is kept. White at
      // alpha 128 is stored premultiplied as (128, 128, 128), and that grey is what gets counted.
      if (((px >> 24) & 0xFF) < see_through_below) continue;
      Colour c{static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF),
               static_cast<int>(px & 0xFF)};
      if (c.r == 0 && c.g == 0 && c.b == 0) c = {1, 1, 1};
      const std::uint32_t key = rgb_key(c);
      // A key has 24 bits, so it fits an int and can't be mistaken for the -1 of a see-through
      // pixel.
      colour_of[static_cast<std::size_t>(y) * w + x] = static_cast<int>(key);
      ++histogram[key];
    }
  }

  std::vector<Colour> colours;
  if (histogram.size() <= 255) {
    for (auto [key, count] : histogram)
      colours.push_back({static_cast<int>(key >> 16), static_cast<int>((key >> 8) & 0xFF),
                         static_cast<int>(key & 0xFF)});
  } else {
    colours = reduce(histogram);
    // The reduced palette may contain pure black even though no input colour was, so the lift is
    // repeated here.
    for (Colour &c : colours)
      if (c.r == 0 && c.g == 0 && c.b == 0) c = {1, 1, 1};
    // Puts the entries in the same key order as the exact branch, whatever order the library
    // returned.
    std::sort(colours.begin(), colours.end(),
              [](Colour a, Colour b) { return rgb_key(a) < rgb_key(b); });
  }
  if (colours.empty()) colours.push_back({1, 1, 1});  // an image with nothing opaque

  IndexedImage image;
  image.width = w;
  image.height = h;
  image.palette[0] = {0, 0, 0};
  // Unused entries repeat the last colour instead of staying black. With 3 colours, indices 1 to 3
  // hold them and 4 to 255 repeat the third.
  for (int i = 1; i < 256; ++i)
    image.palette[i] = colours[std::min<std::size_t>(i - 1, colours.size() - 1)];

  // Nearest entry per distinct colour; ties go to the lower index.
  std::map<std::uint32_t, std::uint8_t> index_of;
  for (auto [key, count] : histogram) {
    const Colour c{static_cast<int>(key >> 16), static_cast<int>((key >> 8) & 0xFF),
                   static_cast<int>(key & 0xFF)};
    int best = 1;
    long best_d = distance(c, image.palette[1]);
    // The search stops at the real colours and skips the repeats. In the exact case each colour
    // finds itself at distance 0.
    for (int i = 2; i <= static_cast<int>(colours.size()); ++i) {
      const long d = distance(c, image.palette[i]);
      if (d < best_d) best = i, best_d = d;
    }
    index_of[key] = static_cast<std::uint8_t>(best);
  }
  // Starts as all index 0, so see-through pixels need no further work.
  image.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    if (colour_of[i] >= 0) image.pixels[i] = index_of[static_cast<std::uint32_t>(colour_of[i])];
  return image;
}

std::vector<std::uint8_t> bitmap_file(const IndexedImage &image) {
  // Rounds the width up to a multiple of 4: 142 gives 145 & ~3 = 144, so each row ends in 2
  // padding bytes.
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) + 3) & ~3u;
  const std::uint32_t image_size = stride * static_cast<std::uint32_t>(image.height);
  // File header, information header and 256 entries of 4 bytes: the pixels start at byte 1078.
  const std::uint32_t bits_offset = 14 + 40 + 1024;
  std::vector<std::uint8_t> out;
  out.reserve(bits_offset + image_size);
  auto u16 = [&](std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  // Low half first, and low byte first within each half, so the file is little-endian on any host:
  // 1078 is written as 36 04 00 00 in hex.
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // File header.
  out.push_back('B');
  out.push_back('M');
  u32(bits_offset + image_size);
  u32(0);
  u32(bits_offset);
  // Information header.
  u32(40);
  u32(static_cast<std::uint32_t>(image.width));
  u32(static_cast<std::uint32_t>(image.height));  // positive: bottom row first
  u16(1);
  u16(8);
  u32(0);  // no compression
  u32(image_size);
  u32(2835);  // 72 dots per inch
  u32(2835);
  u32(256);
  u32(256);
  // Colour table: blue, green, red, zero.
  for (const Colour &c : image.palette) {
    out.push_back(static_cast<std::uint8_t>(c.b));
    out.push_back(static_cast<std::uint8_t>(c.g));
    out.push_back(static_cast<std::uint8_t>(c.r));
    out.push_back(0);
  }
  // Rows, bottom first, each padded with zeros.
  for (int y = image.height - 1; y >= 0; --y) {
    const std::uint8_t *row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    out.insert(out.end(), row, row + image.width);
    out.insert(out.end(), stride - image.width, 0);
  }
  return out;
}

bool write_png(const IndexedImage &image, const std::string &path, int scale) {
  // A scale of zero or less becomes 1, which also keeps the divisions below valid.
  scale = std::max(1, scale);
  cairo_surface_t *s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width * scale, image.height * scale);
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height * scale; ++y) {
    std::uint32_t *row = reinterpret_cast<std::uint32_t *>(data + y * stride);
    for (int x = 0; x < image.width * scale; ++x) {
      // Integer division repeats pixels: at scale 3, x 0 to 2 all read source column 0.
      const std::uint8_t index =
          image.pixels[static_cast<std::size_t>(y / scale) * image.width + x / scale];
      const Colour c = image.palette[index];
      // Every pixel is either fully opaque or all zero, so the premultiplied format needs no
      // multiplying.
      row[x] = index == 0 ? 0u
                          : 0xFF000000u | (static_cast<std::uint32_t>(c.r) << 16) |
                                (static_cast<std::uint32_t>(c.g) << 8) |
                                static_cast<std::uint32_t>(c.b);
    }
  }
  // The pixels were written behind cairo's back; it must be told before it reads the surface
  // again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace art
