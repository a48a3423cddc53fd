/*
 * Writes and reads whole images through libpng's simplified API, with the png_image struct
 * carrying version, size and format between the calls. A failed libpng call becomes a UsageError
 * with the path and libpng's own message.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

namespace gaugehost {

void write_png(const RgbaImage &image, const std::string &path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // A preview is written once and looked at; speed matters more than bytes.
  png.flags = PNG_IMAGE_FLAG_FAST;
  // A row stride of 0 tells libpng that the rows are packed without padding.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    throw UsageError("cannot write " + path + ": " + reason);
  }
}

RgbaImage read_png(const std::string &path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw UsageError("cannot read " + path + ": " + png.message);
  // Set after the header is read, because that step fills in the file's own format; libpng then
  // converts grey, palette or RGB pixels to four bytes each.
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
