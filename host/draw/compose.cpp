#include "draw/compose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// std::lround for a channel value from 0 to 255 (and a hair beyond), at a
// fraction of its cost. From 0.5 up, v + 0.5 is exact or rounds to a value
// with the same whole part; below 0.5 the sum can round up to 1, so that
// case is taken first.
std::uint8_t round_channel(double v) {
  return v < 0.5 ? 0 : static_cast<std::uint8_t>(static_cast<long>(v + 0.5));
}

// Lays premultiplied colour (r, g, b scaled by alpha) of coverage `alpha`
// over one straight-alpha canvas pixel.
void blend(RgbaImage &canvas, std::size_t at, double r, double g, double b, double alpha) {
  if (alpha <= 0) return;
  std::uint8_t *p = &canvas.rgba[at];
  const double below = p[3] / 255.0 * (1.0 - alpha);
  const double out = alpha + below;
  // Neither value is below 0; one a hair above 255 is 255.
  auto channel = [&](double premultiplied, std::uint8_t old) {
    return round_channel(std::min((premultiplied + old * below) / out, 255.0));
  };
  p[0] = channel(r, p[0]);
  p[1] = channel(g, p[1]);
  p[2] = channel(b, p[2]);
  p[3] = round_channel(std::min(out * 255.0, 255.0));
}

}  // namespace

const IndexedImage *ModuleBitmaps::find(std::uint32_t resource_id) {
  std::lock_guard lock(mutex_);
  auto it = decoded_.find(resource_id);
  if (it != decoded_.end()) return &it->second;
  const Resource *r = pe_.find_resource(resource_type_bitmap, resource_id);
  if (!r) return nullptr;
  auto [placed, inserted] =
      decoded_.emplace(resource_id, decode_dib(r->bytes(), "bitmap " + std::to_string(resource_id)));
  return &placed->second;
}

void draw_image(RgbaImage &canvas, const IndexedImage &image, int left, int top) {
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  const int x1 = std::min(canvas.width, left + image.width);
  const int y1 = std::min(canvas.height, top + image.height);
  if (x0 >= x1) return;
  // Each index's four bytes on the canvas, opaque. Through plain pointers,
  // not the images' members: any byte stored may alias those, and each
  // pixel would load them again.
  std::array<std::uint32_t, 256> colour;
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const Rgb c = image.palette[i];
    const std::uint8_t bytes[4] = {c.r, c.g, c.b, 255};
    std::memcpy(&colour[i], bytes, 4);
  }
  const std::size_t run = static_cast<std::size_t>(x1 - x0);
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t *from = &image.pixels[static_cast<std::size_t>(y - top) * static_cast<std::size_t>(image.width) +
                                             static_cast<std::size_t>(x0 - left)];
    std::uint8_t *to = &canvas.rgba[canvas.offset(x0, y)];
    // Index 0 keeps what lies below; chosen without a branch, which the
    // edges of a bitmap's see-through parts would mispredict.
    for (std::size_t i = 0; i < run; ++i) {
      std::uint32_t below;
      std::memcpy(&below, to + 4 * i, 4);
      const std::uint32_t out = from[i] ? colour[from[i]] : below;
      std::memcpy(to + 4 * i, &out, 4);
    }
  }
}

FaceRegion FaceRegion::united(const FaceRegion &other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  const int left = std::min(x, other.x), top = std::min(y, other.y);
  const int right = std::max(x + width, other.x + other.width), bottom = std::max(y + height, other.y + other.height);
  return {left, top, right - left, bottom - top};
}

FaceRegion FaceRegion::clipped(int face_width, int face_height) const {
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(face_width, x + width), bottom = std::min(face_height, y + height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// Narrows [lo, hi] to the t for which from + t * step lies within (low, high).
static void narrow(double from, double step, double low, double high, double &lo, double &hi) {
  if (step == 0) {
    if (!(from > low && from < high)) lo = 1, hi = 0;
    return;
  }
  double a = (low - from) / step, b = (high - from) / step;
  if (a > b) std::swap(a, b);
  lo = std::max(lo, a), hi = std::min(hi, b);
}

// Along canvas row y the point of a turned bitmap moves on a straight line,
// so the columns whose point can lie on `in` of the bitmap (or a pixel short
// of it, where a neighbour still reaches in) form one run: found within
// [first, last] and widened by a pixel each way; false when there is none.
// The pixel test in draw_turned still decides.
static bool turned_run(int y, double s, double c, FacePoint pivot, FacePoint position, const FaceRegion &in,
                       int first, int last, int &from, int &to) {
  const double dy = y - position.y;
  double lo = first - position.x - 1.0, hi = last - position.x + 1.0;
  narrow(pivot.x - dy * c, s, in.x - 1.0, double(in.x + in.width), lo, hi);
  narrow(pivot.y + dy * s, c, in.y - 1.0, double(in.y + in.height), lo, hi);
  if (!(lo <= hi)) return false;
  from = std::max(first, int(std::floor(lo + position.x)) - 1);
  to = std::min(last, int(std::ceil(hi + position.x)) + 1);
  return from <= to;
}

std::vector<FaceRegion> turned_bands(const IndexedImage &image, FacePoint pivot, FacePoint position,
                                     double dial_angle, const FaceRegion *part, int band) {
  const FaceRegion box = turned_box(image, pivot, position, dial_angle, part);
  std::vector<FaceRegion> bands;
  if (box.empty() || band <= 0) return bands;
  const FaceRegion whole{0, 0, image.width, image.height};
  const FaceRegion &in = part ? *part : whole;
  double s, c;
  sin_cos_degrees(dial_angle, s, c);
  const auto floor_to_band = [band](int v) { return v >= 0 ? v / band * band : -((-v + band - 1) / band) * band; };
  for (int top = floor_to_band(box.y); top < box.y + box.height; top += band) {
    int left = INT32_MAX, right = INT32_MIN;
    const int y0 = std::max(top, box.y), y1 = std::min(top + band, box.y + box.height);
    for (int y = y0; y < y1; ++y) {
      int from, to;
      if (!turned_run(y, s, c, pivot, position, in, box.x, box.x + box.width - 1, from, to)) continue;
      left = std::min(left, from), right = std::max(right, to);
    }
    if (left <= right) bands.push_back({left, y0, right - left + 1, y1 - y0});
  }
  return bands;
}

FaceRegion inked_part(const IndexedImage &image) {
  int left = image.width, right = -1, top = image.height, bottom = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.index(x, y) != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

FaceRegion turned_box(const IndexedImage &image, FacePoint pivot, FacePoint position, double dial_angle,
                      const FaceRegion *part) {
  double s, c;
  sin_cos_degrees(dial_angle, s, c);
  const FaceRegion whole{0, 0, image.width, image.height};
  const FaceRegion &in = part ? *part : whole;
  if (in.empty()) return {};
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (double bx : {double(in.x) - pivot.x - 1.0, double(in.x + in.width) - pivot.x}) {
    for (double by : {double(in.y) - pivot.y - 1.0, double(in.y + in.height) - pivot.y}) {
      const double dx = bx * s + by * c;
      const double dy = -bx * c + by * s;
      min_x = std::min(min_x, dx), max_x = std::max(max_x, dx);
      min_y = std::min(min_y, dy), max_y = std::max(max_y, dy);
    }
  }
  // Clamped as doubles first: a position far off any face must not
  // overflow an int on the way.
  auto clamp_to = [](double v) { return int(std::clamp(v, -double(largest_face), 2.0 * double(largest_face))); };
  const int x0 = clamp_to(std::floor(position.x + min_x)), x1 = clamp_to(std::ceil(position.x + max_x));
  const int y0 = clamp_to(std::floor(position.y + min_y)), y1 = clamp_to(std::ceil(position.y + max_y));
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void draw_turned(RgbaImage &canvas, const IndexedImage &image, FacePoint pivot, FacePoint position,
                 double dial_angle) {
  // The bitmap's +x axis goes to u, its +y axis to v (face y grows down):
  // u = (sin a, -cos a), v = (cos a, sin a). A canvas offset d from
  // `position` comes from the bitmap offset (d.u, d.v) from `pivot`.
  double s, c;
  sin_cos_degrees(dial_angle, s, c);

  const FaceRegion box = turned_box(image, pivot, position, dial_angle).clipped(canvas.width, canvas.height);
  if (box.empty()) return;
  const int x0 = box.x, x1 = box.x + box.width - 1, y0 = box.y, y1 = box.y + box.height - 1;

  const std::uint8_t *pixels = image.pixels.data();
  const int width = image.width, height = image.height;
  const FaceRegion whole{0, 0, width, height};
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - position.y;
    int run_from, run_to;
    if (!turned_run(y, s, c, pivot, position, whole, x0, x1, run_from, run_to)) continue;
    for (int x = run_from; x <= run_to; ++x) {
      const double dx = x - position.x;
      const double sx = pivot.x + dx * s - dy * c;
      const double sy = pivot.y + dx * c + dy * s;
      if (!(sx > -1.0 && sy > -1.0 && sx < width && sy < height)) continue;
      // floor(), for a value above -1.
      const int ix = sx >= 0 ? int(sx) : -1, iy = sy >= 0 ? int(sy) : -1;
      const double fx = sx - ix, fy = sy - iy;
      // The four pixels around the point; outside the bitmap counts as index 0.
      const bool has_left = ix >= 0, has_right = ix + 1 < width, has_top = iy >= 0, has_bottom = iy + 1 < height;
      const std::size_t top_at = has_top ? std::size_t(iy) * std::size_t(width) : 0;
      const std::size_t bottom_at = has_bottom ? std::size_t(iy + 1) * std::size_t(width) : 0;
      const std::uint8_t i00 = has_top && has_left ? pixels[top_at + std::size_t(ix)] : 0;
      const std::uint8_t i10 = has_top && has_right ? pixels[top_at + std::size_t(ix + 1)] : 0;
      const std::uint8_t i01 = has_bottom && has_left ? pixels[bottom_at + std::size_t(ix)] : 0;
      const std::uint8_t i11 = has_bottom && has_right ? pixels[bottom_at + std::size_t(ix + 1)] : 0;
      if ((i00 | i10 | i01 | i11) == 0) continue;  // nothing of the bitmap lands here
      if (i00 == i10 && i00 == i01 && i00 == i11) {
        // Four alike: the weights sum to 1 within rounding, so the colour
        // comes out as it went in.
        const Rgb col = image.palette[i00];
        std::uint8_t *p = &canvas.rgba[canvas.offset(x, y)];
        p[0] = col.r, p[1] = col.g, p[2] = col.b, p[3] = 255;
        continue;
      }
      double r = 0, g = 0, b = 0, alpha = 0;
      auto take = [&](std::uint8_t index, double w) {
        if (w <= 0 || index == 0) return;
        const Rgb col = image.palette[index];
        r += w * col.r;
        g += w * col.g;
        b += w * col.b;
        alpha += w;
      };
      take(i00, (1 - fx) * (1 - fy));
      take(i10, fx * (1 - fy));
      take(i01, (1 - fx) * fy);
      take(i11, fx * fy);
      if (alpha >= 1.0 - 1e-9) {
        std::uint8_t *p = &canvas.rgba[canvas.offset(x, y)];
        p[0] = round_channel(r / alpha);
        p[1] = round_channel(g / alpha);
        p[2] = round_channel(b / alpha);
        p[3] = 255;
      } else {
        blend(canvas, canvas.offset(x, y), r, g, b, alpha);
      }
    }
  }
}

GaugeDrawing compose_gauge(const Gauge &gauge, BitmapSource &bitmaps, const VariableValues &values,
                           IconFrameSource &frames, const NeedleAngles *angles, const FaceRegion *region) {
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

  // The canvas is the face, or the part of it asked for: every layer is
  // moved by the region's corner, by whole pixels, so each pixel is worked
  // out from the same numbers either way.
  const FaceRegion whole{0, 0, static_cast<int>(width), static_cast<int>(height)};
  const FaceRegion drawn = region ? region->clipped(whole.width, whole.height) : whole;
  GaugeDrawing drawing;
  if (drawn.empty()) {
    for (const Step &step : steps) drawing.layers.push_back(step.layer);
    return drawing;
  }
  drawing.image = RgbaImage(drawn.width, drawn.height);
  for (const Step &step : steps) {
    const Element &e = *step.element;
    if (e.kind == ElementKind::needle) {
      // A pivot placed further off than an int reaches cannot touch the canvas.
      const std::int64_t x = std::int64_t{e.position.x} - drawn.x, y = std::int64_t{e.position.y} - drawn.y;
      if (x >= INT32_MIN && y >= INT32_MIN)
        draw_turned(drawing.image, *step.image, e.pivot, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)},
                    step.layer.angle);
    } else if (const std::int64_t left = std::int64_t{e.position.x} - e.pivot.x,
                                  top = std::int64_t{e.position.y} - e.pivot.y;
               left > -largest_face && top > -largest_face) {  // else wholly off the face
      // Within the face by the size check above, so the move cannot overflow.
      draw_image(drawing.image, *step.image, static_cast<int>(left - drawn.x), static_cast<int>(top - drawn.y));
    }
    drawing.layers.push_back(step.layer);
  }
  return drawing;
}

RgbaImage scale_up(RgbaImage image, int factor) {
  if (factor <= 1) return image;
  RgbaImage out(image.width * factor, image.height * factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      std::copy_n(&image.rgba[image.offset(x / factor, y / factor)], 4, &out.rgba[out.offset(x, y)]);
  return out;
}

}  // namespace gaugehost
