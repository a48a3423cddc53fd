#include "draw/png_io.h"

#include <libdeflate.h>
#include <png.h>

#include "draw/output_file.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace gaugehost {

namespace {

void put_u32_be(std::string &out, std::uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

// One chunk: its length, its type and data, and the CRC of type and data.
void put_chunk(std::string &out, const char type[4], const std::uint8_t *data, std::size_t size) {
  put_u32_be(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char *>(data), size);
  put_u32_be(out, static_cast<std::uint32_t>(
                      libdeflate_crc32(0, out.data() + type_at, size + 4)));
}

// libdeflate's level and the row filter, chosen by measurement on the
// twelve faces at cruise and 1,051 steps of the live panel with every
// needle moving (667,473 and 9,603,386 bytes from the banded compressor
// before this one), laid out unfiltered, Sub, Up, Average, Paeth or each
// row's least-sum choice, at levels 1 to 12 (libdeflate 1.14; CPU time of
// the compression alone, median of 21 rounds, on the machine of
// docs/benchmarks.md):
//
//   unfiltered, level 1: faces 0.954 of those bytes, 0.67 ms a face;  steps 0.973, 0.10 ms a step
//   unfiltered, level 2: faces 0.907,                1.04 ms;         steps 0.882, 0.15 ms
//   unfiltered, level 6: faces 0.872,                2.39 ms;         steps 0.849, 0.23 ms
//   Up, level 1:         faces 1.107;                                 steps 1.102
//   Paeth, level 6:      faces 1.038;                                 steps 0.940
//   least-sum, level 1:  faces 1.078;                                 steps 1.014
//   libpng's own writer (zlib), level 1, unfiltered: faces 1.010, 1.48 ms; steps 0.961, 0.27 ms
//   libpng's own writer at its defaults:             faces 1.081, 9.68 ms; steps 0.978, 1.08 ms
//
// Filters only spread the dials' fine grain over more byte values. Level 1
// is the fastest and already smaller than before (of the faces alone only
// the Landing Gear's, mostly see-through, is larger: 1.089); level 2 saves
// a twentieth more for half as much time again, some 0.35 ms that `render`
// would pay on every call. Rows that repeat the one above (every picture
// drawn at --scale 2 or more, the flat margins of sheets) go as Up, all
// zeros: over every picture the verbs and the server write (93 of them,
// 12,483,542 bytes before) 0.936 of the bytes, against 1.106 with every
// row unfiltered, and the sheets at --scale 2 0.98 instead of 1.60.
constexpr int png_deflate_level = 1;

// The rows as the IDAT holds them before compression: each row its filter
// type and its pixels, as RGBA or as RGB. A row that repeats the one above
// goes as Up (type 2), all zeros; every other row unfiltered (type 0).
std::vector<std::uint8_t> png_rows(const RgbaImage &image, std::size_t channels) {
  const std::size_t width = static_cast<std::size_t>(image.width), row = width * channels + 1;
  std::vector<std::uint8_t> rows(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t *to = &rows[static_cast<std::size_t>(y) * row];
    const std::uint8_t *from = &image.rgba[image.offset(0, y)];
    if (y > 0 && std::memcmp(from, &image.rgba[image.offset(0, y - 1)], width * 4) == 0) {
      *to = 2;  // the rest of the row is already zero
      continue;
    }
    *to++ = 0;
    if (channels == 4) {
      std::memcpy(to, from, width * 4);
      continue;
    }
    for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return rows;
}

std::vector<std::uint8_t> zlib_compressed(const std::vector<std::uint8_t> &bytes) {
  libdeflate_compressor *compressor = libdeflate_alloc_compressor(png_deflate_level);
  if (!compressor) throw std::bad_alloc();
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, bytes.size()));
  const std::size_t size = libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  if (size == 0) throw std::runtime_error("cannot compress a PNG's rows");  // the bound is never too small
  out.resize(size);
  return out;
}

}  // namespace

std::string encode_png(const RgbaImage &image, bool opaque_as_rgb) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    throw std::runtime_error("cannot encode a PNG: an image of " + std::to_string(image.width) + " x " +
                             std::to_string(image.height) + " pixels holding " + std::to_string(image.rgba.size()) +
                             " bytes");
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  bool rgb = opaque_as_rgb;
  for (std::size_t i = 0; rgb && i < pixels; ++i) rgb = image.rgba[i * 4 + 3] == 255;
  const std::size_t channels = rgb ? 3 : 4;
  const std::vector<std::uint8_t> idat = zlib_compressed(png_rows(image, channels));

  // 8 bits a channel, RGBA (or RGB), deflate, no interlace.
  const std::uint32_t w = static_cast<std::uint32_t>(image.width), h = static_cast<std::uint32_t>(image.height);
  const std::uint8_t header[13] = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                                   std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
                                   8, std::uint8_t(rgb ? 2 : 6), 0, 0, 0};
  std::string out;
  out.reserve(8 + 25 + 12 + idat.size() + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  put_chunk(out, "IHDR", header, sizeof header);
  put_chunk(out, "IDAT", idat.data(), idat.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

void write_png(const RgbaImage &image, const std::string &path) {
  const std::string bytes = encode_png(image);
  OutputFile file(path);
  file.write(bytes.data(), bytes.size());
  file.finish();
}

RgbaImage read_png(const std::string &path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw UsageError("cannot read " + path + ": " + png.message);
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    throw UsageError("cannot read " + path + ": " + reason);
  }
  return image;
}

}  // namespace gaugehost
