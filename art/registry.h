// How a gauge's bitmaps join the painter: one file art/<gauge>.cpp that
// declares each image with ART_IMAGE, next to the function that draws it.
//
//   ART_IMAGE(tachometer_face, 251, 251, 5888) {
//     draw_bezel(canvas, {126, 126}, 104, 121);
//     ...
//   }
//
// The name is the file the painter writes (tachometer_face.bmp) and the one
// art/kvl_turen.rc names. The numbers after the size are every resource id
// that carries this image; an image listed under several ids (a needle
// shared by several gauges) is painted once and each id is its own resource
// built from that one file:
//
//   ART_IMAGE(long_needle, 142, 17, 4355, 4611, 4867, 5894, 6403) { ... }
#pragma once

#include <vector>

#include "drawing.h"

namespace art {

using DrawFunction = void (*)(Canvas &canvas);

struct ImageSpec {
  const char *name;       // file stem: <name>.bmp
  int width, height;
  std::vector<int> ids;   // the resource ids that carry this image byte for byte
  DrawFunction draw;
};

struct ImageRegistration {
  explicit ImageRegistration(ImageSpec image);
};

// Every registered image, sorted by name (registration order across files is
// not fixed, so nothing may depend on it).
std::vector<ImageSpec> registered_images();

}  // namespace art

#define ART_IMAGE(name, width, height, ...)                                      \
  static void art_draw_##name(::art::Canvas &canvas);                            \
  static const ::art::ImageRegistration art_registration_##name(                 \
      ::art::ImageSpec{#name, width, height, {__VA_ARGS__}, art_draw_##name});   \
  static void art_draw_##name([[maybe_unused]] ::art::Canvas &canvas)
