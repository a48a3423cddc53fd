// RGBA PNG: written by hand (the chunks are a few lines, the compression
// libdeflate's one call), as bytes in memory for the live panel and files
// for the verbs; read back through libpng.
#pragma once

#include <string>

#include "draw/compose.h"

namespace gaugehost {

// Straight RGBA, 8 bits a channel, as PNG bytes in memory; a
// std::runtime_error for an image without pixels. With `opaque_as_rgb`, an
// image without a see-through pixel is written as RGB: the same pixels in a
// quarter fewer bytes to compress (the live panel's patches, mostly inside
// a dial; files keep one form whatever they show).
std::string encode_png(const RgbaImage &image, bool opaque_as_rgb = false);

// The file replaced whole or not at all (draw/output_file.h); a UsageError
// when it cannot be written, and then the old file is as it was.
void write_png(const RgbaImage &image, const std::string &path);

// For tests and benchmarks: any PNG, as straight RGBA.
RgbaImage read_png(const std::string &path);

}  // namespace gaugehost
