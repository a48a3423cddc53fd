#include "draw/png_io.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace gaugehost {

namespace {

struct PngBuffer {
  std::string bytes;
  std::string failure;
};

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<PngBuffer *>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char *>(data), length);
}

void flush_nothing(png_structp) {}

// libpng reports errors through longjmp; the message is kept for the throw.
void on_error(png_structp png, png_const_charp message) {
  static_cast<PngBuffer *>(png_get_error_ptr(png))->failure = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Runs libpng's writer; false when it gave up. Kept apart from anything
// with a destructor, since libpng leaves through longjmp.
bool encode(png_structp png, png_infop info, PngBuffer *out, const RgbaImage &image, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  // Previews are written once and looked at, the live panel sends them many
  // times a second: the fastest compression. On grained dials round a black
  // surround, unfiltered rows compress both fastest and smallest of the
  // cheap choices.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::string encode_png(const RgbaImage &image) {
  PngBuffer out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng takes row pointers to non-const bytes but only reads them.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(&image.rgba[image.offset(0, y)]);
  const bool ok = png && info && encode(png, info, &out, image, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("cannot encode a PNG: " + (out.failure.empty() ? "out of memory" : out.failure));
  return std::move(out.bytes);
}

void write_png(const RgbaImage &image, const std::string &path) {
  const std::string bytes = encode_png(image);
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) throw UsageError("cannot write " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const int reason = written ? errno : write_errno;
    remove_unfinished_output(path);
    throw UsageError("cannot write " + path + ": " + (reason ? std::strerror(reason) : "write failed"));
  }
}

void remove_unfinished_output(const std::string &path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) std::remove(path.c_str());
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
