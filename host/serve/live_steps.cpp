#include "serve/live_steps.h"

#include <algorithm>

#include "format/text.h"

namespace gaugehost {

namespace {

// Draws the frames a look holds, so the picture and the state the page
// reads agree, whatever the callback would say now.
class ChosenFrames final : public IconFrameSource {
 public:
  explicit ChosenFrames(const std::map<std::uint32_t, std::uint32_t> &frames) : frames_(frames) {}
  double frame_index(const Element &icon, double) override {
    const auto it = frames_.find(icon.address);
    return it == frames_.end() ? 0.0 : double(it->second);
  }

 private:
  const std::map<std::uint32_t, std::uint32_t> &frames_;
};

}  // namespace

std::vector<FaceSize> face_sizes(const Module &module, ModuleBitmaps &bitmaps, const VariableValues &start) {
  std::vector<FaceSize> faces;
  for (const Gauge &g : module.records.gauges) {
    FaceSize face;
    try {
      // Only the size is wanted here; the icons' callbacks run in the
      // state, where a fault is noted instead of ending the server.
      VariableFrameSource by_value;
      const GaugeDrawing d = compose_gauge(g, bitmaps, start, by_value);
      face.width = d.image.width;
      face.height = d.image.height;
    } catch (const MissingBitmap &e) {
      face.missing = printable(e.what());  // drawn as a placeholder; the rest still works
    }
    faces.push_back(std::move(face));
  }
  return faces;
}

RgbaImage FaceSteps::whole(const Gauge &gauge, const VariableValues &values, const GaugeLook &look) {
  ChosenFrames chosen(look.frames);
  return compose_gauge(gauge, bitmaps_, values, chosen, &look.angles).image;
}

FaceSteps::Step FaceSteps::step(const Gauge &gauge, int face_width, int face_height, const VariableValues &values,
                                const GaugeLook &from, const GaugeLook &to) {
  Step step;
  for (const FaceRegion &r : moved_regions(gauge, from, to))
    if (const FaceRegion in = r.clipped(face_width, face_height); !in.empty()) step.regions.push_back(in);
  // Nothing that shows moved (a needle turned and back): one pixel stands
  // for "as you were".
  if (step.regions.empty()) step.regions.push_back({0, 0, 1, 1});
  // The regions one under another, each at the left edge; what lies right
  // of a narrower one is never laid on the face.
  int width = 0, height = 0;
  for (const FaceRegion &r : step.regions) width = std::max(width, r.width), height += r.height;
  step.image = RgbaImage(width, height);
  for (std::size_t i = 3; i < step.image.rgba.size(); i += 4) step.image.rgba[i] = 255;
  ChosenFrames chosen(to.frames);
  int top = 0;
  for (const FaceRegion &r : step.regions) {
    const RgbaImage part = compose_gauge(gauge, bitmaps_, values, chosen, &to.angles, &r).image;
    for (int y = 0; y < part.height; ++y)
      std::copy_n(&part.rgba[part.offset(0, y)], std::size_t(part.width) * 4,
                  &step.image.rgba[step.image.offset(0, top + y)]);
    top += r.height;
  }
  return step;
}

const FaceRegion &FaceSteps::inked(std::uint32_t resource_id, const IndexedImage &image) {
  std::lock_guard lock(inked_mutex_);
  auto it = inked_.find(resource_id);
  if (it == inked_.end()) it = inked_.emplace(resource_id, inked_part(image)).first;
  return it->second;
}

// Pixels differ between two looks only where a needle or an icon that
// changed lay in either: every other layer is drawn alike in both. A turned
// needle is a thin slant across its square, so it is followed in bands of
// rows, each as wide as the needle there in either look; boxes that overlap
// are then made one, so each face pixel is sent once.
std::vector<FaceRegion> FaceSteps::moved_regions(const Gauge &gauge, const GaugeLook &from, const GaugeLook &to) {
  constexpr int band = 8;
  std::vector<FaceRegion> boxes;
  for (const Element &e : gauge.elements_in_order) {
    if (e.kind == ElementKind::needle) {
      const auto a = from.angles.find(e.address), b = to.angles.find(e.address);
      if (a == from.angles.end() || b == to.angles.end() || a->second == b->second) continue;
      const IndexedImage *image = bitmaps_.find(e.resource_id);
      if (!image) continue;  // compose_gauge says so
      const FaceRegion &part = inked(e.resource_id, *image);
      std::map<int, FaceRegion> rows;  // by band, both looks together
      for (const double angle : {a->second, b->second})
        for (const FaceRegion &r : turned_bands(*image, e.pivot, e.position, angle, &part, band)) {
          FaceRegion &row = rows[r.y >= 0 ? r.y / band : -((band - 1 - r.y) / band)];
          row = row.united(r);
        }
      for (const auto &[row, r] : rows) boxes.push_back(r);
    } else if (e.kind == ElementKind::icon) {
      const auto a = from.frames.find(e.address), b = to.frames.find(e.address);
      if (a == from.frames.end() || b == to.frames.end() || a->second == b->second) continue;
      FaceRegion moved;
      for (const std::uint32_t frame : {a->second, b->second}) {
        const IndexedImage *image = bitmaps_.find(e.resource_id + frame);
        if (!image) continue;
        const FaceRegion &part = inked(e.resource_id + frame, *image);
        // The face is at most 8192 pixels a side, so anything beyond this
        // lies off it whatever the record says.
        const std::int64_t left = std::int64_t{e.position.x} - e.pivot.x + part.x;
        const std::int64_t top = std::int64_t{e.position.y} - e.pivot.y + part.y;
        if (part.empty() || left < -16384 || top < -16384 || left > 16384 || top > 16384) continue;
        moved = moved.united({int(left), int(top), part.width, part.height});
      }
      if (!moved.empty()) boxes.push_back(moved);
    }
  }
  const auto overlap = [](const FaceRegion &a, const FaceRegion &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < boxes.size() && !merged; ++j)
        if (overlap(boxes[i], boxes[j])) {
          boxes[i] = boxes[i].united(boxes[j]);
          boxes.erase(boxes.begin() + std::ptrdiff_t(j));
          merged = true;
        }
  }
  return boxes;
}

}  // namespace gaugehost
