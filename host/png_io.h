// RGBA PNG files through libpng.
#pragma once

#include <string>

#include "compose.h"

namespace gaugehost {

// A UsageError when the file cannot be written.
void write_png(const RgbaImage &image, const std::string &path);

// For tests and benchmarks: any PNG, as straight RGBA.
RgbaImage read_png(const std::string &path);

}  // namespace gaugehost
