// RGBA PNG: written by hand (the chunks are a few lines, the compression
// draw/deflate_bands' on a few threads), as bytes in memory for the live
// panel and files for the verbs; read back through libpng.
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

// A UsageError when the file cannot be written.
void write_png(const RgbaImage &image, const std::string &path);

// Takes away an output file whose writing failed, but only a regular file:
// the output may be a device or a link to one (/dev/full, /dev/stdout),
// which must outlive the failure, and as root could otherwise be deleted.
void remove_unfinished_output(const std::string &path);

// For tests and benchmarks: any PNG, as straight RGBA.
RgbaImage read_png(const std::string &path);

}  // namespace gaugehost
