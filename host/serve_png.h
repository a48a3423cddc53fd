// A gauge image as PNG bytes in memory, for the live panel to send.
#pragma once

#include <string>

#include "compose.h"

namespace gaugehost {

// Straight RGBA, 8 bits a channel; a std::runtime_error if libpng gives up.
std::string encode_png(const RgbaImage &image);

}  // namespace gaugehost
