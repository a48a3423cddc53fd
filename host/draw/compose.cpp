#include "draw/compose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/needle.h"

namespace gaugehost {

namespace {

// No gauge face comes near this; a record placing an image beyond it is
// refused rather than given a canvas of gigabytes.
constexpr std::int64_t largest_face = 8192;

// Exact at the quarter turns, so a needle turned by 90 degrees lands on whole
// pixels instead of a hair beside them.
void sin_cos_degrees(double degrees, double &s, double &c) {
  const double a = normalize_degrees(degrees);
  if (a == 0) { s = 0; c = 1; return; }
  if (a == 90) { s = 1; c = 0; return; }
  if (a == 180) { s = 0; c = -1; return; }
  if (a == 270) { s = -1; c = 0; return; }
  const double r = a * std::numbers::pi / 180.0;
  s = std::sin(r);
  c = std::cos(r);
}

// Lays premultiplied colour (r, g, b scaled by alpha) of coverage `alpha`
// over one straight-alpha canvas pixel.
void blend(RgbaImage &canvas, std::size_t at, double r, double g, double b, double alpha) {
  if (alpha <= 0) return;
  std::uint8_t *p = &canvas.rgba[at];
  const double below = p[3] / 255.0 * (1.0 - alpha);
  const double out = alpha + below;
  auto channel = [&](double premultiplied, std::uint8_t old) {
    const double v = (premultiplied + old * below) / out;
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
  };
  p[0] = channel(r, p[0]);
  p[1] = channel(g, p[1]);
  p[2] = channel(b, p[2]);
  p[3] = static_cast<std::uint8_t>(std::clamp(std::lround(out * 255.0), 0l, 255l));
}

}  // namespace

const IndexedImage *ModuleBitmaps::find(std::uint32_t resource_id) {
  auto it = decoded_.find(resource_id);
  if (it != decoded_.end()) return &it->second;
  const Resource *r = pe_.find_resource(resource_type_bitmap, resource_id);
  if (!r) return nullptr;
  auto [placed, inserted] =
      decoded_.emplace(resource_id, decode_dib(r->bytes, "bitmap " + std::to_string(resource_id)));
  return &placed->second;
}

void draw_image(RgbaImage &canvas, const IndexedImage &image, int left, int top) {
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  const int x1 = std::min(canvas.width, left + image.width);
  const int y1 = std::min(canvas.height, top + image.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t index = image.index(x - left, y - top);
      if (index == 0) continue;
      const Rgb c = image.palette[index];
      std::uint8_t *p = &canvas.rgba[canvas.offset(x, y)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
}

void draw_turned(RgbaImage &canvas, const IndexedImage &image, FacePoint pivot, FacePoint position,
                 double dial_angle) {
  // The bitmap's +x axis goes to u, its +y axis to v (face y grows down):
  // u = (sin a, -cos a), v = (cos a, sin a). A canvas offset d from
  // `position` comes from the bitmap offset (d.u, d.v) from `pivot`.
  double s, c;
  sin_cos_degrees(dial_angle, s, c);

  // The canvas box the turned bitmap can touch.
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (double bx : {-pivot.x - 1.0, double(image.width - pivot.x)}) {
    for (double by : {-pivot.y - 1.0, double(image.height - pivot.y)}) {
      const double dx = bx * s + by * c;
      const double dy = -bx * c + by * s;
      min_x = std::min(min_x, dx), max_x = std::max(max_x, dx);
      min_y = std::min(min_y, dy), max_y = std::max(max_y, dy);
    }
  }
  // Clamped as doubles first: a position far off the canvas must not
  // overflow an int on the way.
  auto clamp_to = [](double v, int last) { return int(std::clamp(v, -1.0, double(last) + 1.0)); };
  const int x0 = std::max(0, clamp_to(std::floor(position.x + min_x), canvas.width));
  const int x1 = std::min(canvas.width - 1, clamp_to(std::ceil(position.x + max_x), canvas.width));
  const int y0 = std::max(0, clamp_to(std::floor(position.y + min_y), canvas.height));
  const int y1 = std::min(canvas.height - 1, clamp_to(std::ceil(position.y + max_y), canvas.height));

  for (int y = y0; y <= y1; ++y) {
    const double dy = y - position.y;
    for (int x = x0; x <= x1; ++x) {
      const double dx = x - position.x;
      const double sx = pivot.x + dx * s - dy * c;
      const double sy = pivot.y + dx * c + dy * s;
      if (!(sx > -1.0 && sy > -1.0 && sx < image.width && sy < image.height)) continue;
      const double fx0 = std::floor(sx), fy0 = std::floor(sy);
      const int ix = int(fx0), iy = int(fy0);
      const double fx = sx - fx0, fy = sy - fy0;
      double r = 0, g = 0, b = 0, alpha = 0;
      auto take = [&](int px, int py, double w) {
        if (w <= 0 || px < 0 || py < 0 || px >= image.width || py >= image.height) return;
        const std::uint8_t index = image.index(px, py);
        if (index == 0) return;
        const Rgb col = image.palette[index];
        r += w * col.r;
        g += w * col.g;
        b += w * col.b;
        alpha += w;
      };
      take(ix, iy, (1 - fx) * (1 - fy));
      take(ix + 1, iy, fx * (1 - fy));
      take(ix, iy + 1, (1 - fx) * fy);
      take(ix + 1, iy + 1, fx * fy);
      if (alpha >= 1.0 - 1e-9) {
        std::uint8_t *p = &canvas.rgba[canvas.offset(x, y)];
        p[0] = static_cast<std::uint8_t>(std::lround(r / alpha));
        p[1] = static_cast<std::uint8_t>(std::lround(g / alpha));
        p[2] = static_cast<std::uint8_t>(std::lround(b / alpha));
        p[3] = 255;
      } else {
        blend(canvas, canvas.offset(x, y), r, g, b, alpha);
      }
    }
  }
}

GaugeDrawing compose_gauge(const Gauge &gauge, BitmapSource &bitmaps, const VariableValues &values,
                           IconFrameSource &frames, const NeedleAngles *angles) {
  struct Step {
    const Element *element;
    const IndexedImage *image;
    DrawnLayer layer;
  };
  std::vector<Step> steps;
  std::int64_t width = 0, height = 0;
  for (const Element &e : gauge.elements_in_order) {
    DrawnLayer layer;
    layer.element = e.address;
    layer.kind = e.kind;
    layer.resource_id = e.resource_id;
    if (e.kind != ElementKind::static_image) layer.value = variable_value(values, e.variable.token);
    if (e.kind == ElementKind::icon)
      layer.resource_id = e.resource_id + icon_frame(e, frames.frame_index(e, layer.value));
    if (e.kind == ElementKind::needle) {
      const auto given = angles ? angles->find(e.address) : NeedleAngles::const_iterator{};
      layer.angle = angles && given != angles->end() ? normalize_degrees(given->second)
                                                     : needle_direction(e, values);
    }
    const IndexedImage *image = bitmaps.find(layer.resource_id);
    if (!image)
      throw MissingBitmap("gauge \"" + gauge.name + "\" " + element_kind_name(e.kind) +
                          " at address " + hex(e.address) + ": the module has no bitmap resource " +
                          std::to_string(layer.resource_id));
    if (e.kind != ElementKind::needle) {
      width = std::max(width, std::int64_t{e.position.x} - e.pivot.x + image->width);
      height = std::max(height, std::int64_t{e.position.y} - e.pivot.y + image->height);
      if (width > largest_face || height > largest_face)
        throw ModuleError("gauge \"" + gauge.name + "\" " + element_kind_name(e.kind) +
                          " at address " + hex(e.address) + " reaches " + std::to_string(width) +
                          " x " + std::to_string(height) + " on the face, more than " +
                          std::to_string(largest_face) + " pixels a side");
    }
    steps.push_back({&e, image, layer});
  }
  if (width <= 0 || height <= 0)
    throw ModuleError("gauge \"" + gauge.name + "\" has no static image or icon to give it a size");

  GaugeDrawing drawing;
  drawing.image = RgbaImage(static_cast<int>(width), static_cast<int>(height));
  for (const Step &step : steps) {
    const Element &e = *step.element;
    if (e.kind == ElementKind::needle)
      draw_turned(drawing.image, *step.image, e.pivot, e.position, step.layer.angle);
    else if (const std::int64_t left = std::int64_t{e.position.x} - e.pivot.x,
                                top = std::int64_t{e.position.y} - e.pivot.y;
             left > -largest_face && top > -largest_face)  // else wholly off the face
      draw_image(drawing.image, *step.image, static_cast<int>(left), static_cast<int>(top));
    drawing.layers.push_back(step.layer);
  }
  return drawing;
}

RgbaImage scale_up(const RgbaImage &image, int factor) {
  if (factor <= 1) return image;
  RgbaImage out(image.width * factor, image.height * factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      std::copy_n(&image.rgba[image.offset(x / factor, y / factor)], 4, &out.rgba[out.offset(x, y)]);
  return out;
}

}  // namespace gaugehost
