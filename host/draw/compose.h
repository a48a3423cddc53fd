// Draws a gauge from its records: the element chain from the face up, static
// images and icon frames with their top-left corner at `position`, needles
// turned about `pivot` placed on `position`. Palette index 0 is see-through
// everywhere, so what lies beneath shows through every black pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// The module's own bitmap resources, each decoded once. Safe to share
// between threads: a bitmap, once decoded, stays where it is.
class ModuleBitmaps final : public BitmapSource {
 public:
  explicit ModuleBitmaps(const PeFile &pe) : pe_(pe) {}
  const IndexedImage *find(std::uint32_t resource_id) override;

 private:
  const PeFile &pe_;
  std::mutex mutex_;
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
// A rectangle of face pixels.
struct FaceRegion {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  FaceRegion united(const FaceRegion &other) const;
  FaceRegion clipped(int face_width, int face_height) const;
};

// With `region`, only that part of the face is drawn, onto an image of the
// region's size: each of its pixels is the one the whole face has there.
GaugeDrawing compose_gauge(const Gauge &gauge, BitmapSource &bitmaps, const VariableValues &values,
                           IconFrameSource &frames, const NeedleAngles *angles = nullptr,
                           const FaceRegion *region = nullptr);

// The face pixels a bitmap turned as draw_turned turns it can touch; with
// `part`, only as far as that rectangle of the bitmap reaches.
FaceRegion turned_box(const IndexedImage &image, FacePoint pivot, FacePoint position, double dial_angle,
                      const FaceRegion *part = nullptr);

// The same face pixels as turned_box, row by row: for each band of
// `band` rows (bands start at face rows that are multiples of `band`, so the
// bands of two turns line up), the columns the bitmap can touch there.
std::vector<FaceRegion> turned_bands(const IndexedImage &image, FacePoint pivot, FacePoint position,
                                     double dial_angle, const FaceRegion *part, int band);

// The smallest rectangle of the bitmap holding every pixel that is drawn
// (every index but 0); empty when it has none.
FaceRegion inked_part(const IndexedImage &image);

// Low-level drawing, exposed for tests and benchmarks.
// `image` with its top-left pixel at (left, top); index 0 left out.
void draw_image(RgbaImage &canvas, const IndexedImage &image, int left, int top);
// `image` turned so its +x axis points along `dial_angle`, its pixel `pivot`
// on the canvas pixel `position`, bilinear; index 0 left out.
void draw_turned(RgbaImage &canvas, const IndexedImage &image, FacePoint pivot, FacePoint position,
                 double dial_angle);

// Every pixel repeated `factor` times in both directions; at 1, the image
// itself (moved in, it is not copied).
RgbaImage scale_up(RgbaImage image, int factor);

}  // namespace gaugehost
