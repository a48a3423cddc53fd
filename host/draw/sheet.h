// The calibration sheet of one gauge: its face (every layer but the
// needles) at twice its size, each needle's calibration entries drawn over
// it as thin rays from the needle's pivot and labelled with their values,
// end stops marked by a bar across the ray, and beside it a table of value
// -> angle for every entry. Drawn from the records alone, so it shows what
// any module of this format says, not what it was meant to say.
#pragma once

#include <string>

#include "draw/compose.h"
#include "format/records.h"

namespace gaugehost {

// Where the face lies on every sheet (before --scale): its top-left pixel
// at (sheet_face_left, sheet_face_top), each face pixel sheet_face_zoom
// sheet pixels a side; the table starts to the right of the face.
inline constexpr int sheet_face_zoom = 2;
inline constexpr int sheet_face_left = 84;
inline constexpr int sheet_face_top = 124;

// The colour of the rays, labels and heading of the gauge's needle number
// `needle` (0 for the first in drawing order).
Rgb sheet_needle_colour(std::size_t needle);

// A UsageError for a gauge without needles, a ModuleError for a needle whose
// table is no scale (needle_scale.h) or a bitmap the module lacks.
RgbaImage draw_calibration_sheet(const Module &module, const Gauge &gauge, BitmapSource &bitmaps,
                                 IconFrameSource &frames);

// `text` with every byte outside printable ASCII written as \xNN, so a name
// read from a module is always valid UTF-8 for cairo.
std::string ascii_label(const std::string &text);

}  // namespace gaugehost
