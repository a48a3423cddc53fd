// Draws a gauge from its records: the element chain from the face up, static
// images and icon frames with their top-left corner at `position`, needles
// turned about `pivot` placed on `position`. Palette index 0 is see-through
// everywhere, so what lies beneath shows through every black pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/dib.h"
#include "format/errors.h"
#include "format/records.h"
#include "sim/elements.h"

namespace gaugehost {

// Straight (not premultiplied) RGBA, top row first.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  RgbaImage() = default;
  RgbaImage(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  std::size_t offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  }
};

// The module has no bitmap resource with that id. A separate type, because a
// sheet of every gauge shows a placeholder for it instead of giving up.
class MissingBitmap : public ModuleError {
 public:
  using ModuleError::ModuleError;
};

// Where compose_gauge gets its bitmaps: null when there is none of that id.
class BitmapSource {
 public:
  virtual ~BitmapSource() = default;
  virtual const IndexedImage *find(std::uint32_t resource_id) = 0;
};

// The module's own bitmap resources, each decoded once.
class ModuleBitmaps final : public BitmapSource {
 public:
  explicit ModuleBitmaps(const PeFile &pe) : pe_(pe) {}
  const IndexedImage *find(std::uint32_t resource_id) override;

 private:
  const PeFile &pe_;
  std::map<std::uint32_t, IndexedImage> decoded_;
};

// What was drawn for one element, in drawing order.
struct DrawnLayer {
  std::uint32_t element = 0;
  ElementKind kind = ElementKind::static_image;
  std::uint32_t resource_id = 0;  // for an icon, the frame drawn
  double value = 0;               // the variable's value (needles, icons)
  double angle = 0;               // needles: dial degrees
};

struct GaugeDrawing {
  RgbaImage image;
  std::vector<DrawnLayer> layers;
};

// Needle directions (dial degrees) by element address, drawn instead of the
// direction the values give: a needle still turning towards its value under
// the turn limit stands somewhere else.
using NeedleAngles = std::map<std::uint32_t, double>;

// The face's size: the largest extent, from the face origin, of the static
// images and icons. Needles are clipped to it.
GaugeDrawing compose_gauge(const Gauge &gauge, BitmapSource &bitmaps, const VariableValues &values,
                           IconFrameSource &frames, const NeedleAngles *angles = nullptr);

// Low-level drawing, exposed for tests and benchmarks.
// `image` with its top-left pixel at (left, top); index 0 left out.
void draw_image(RgbaImage &canvas, const IndexedImage &image, int left, int top);
// `image` turned so its +x axis points along `dial_angle`, its pixel `pivot`
// on the canvas pixel `position`, bilinear; index 0 left out.
void draw_turned(RgbaImage &canvas, const IndexedImage &image, FacePoint pivot, FacePoint position,
                 double dial_angle);

// Every pixel repeated `factor` times in both directions.
RgbaImage scale_up(const RgbaImage &image, int factor);

}  // namespace gaugehost
