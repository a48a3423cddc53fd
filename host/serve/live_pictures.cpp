#include "serve/live_pictures.h"

#include "draw/png_io.h"

namespace gaugehost {

namespace {

// Clients a revision or two apart ask from different ones; a few kept.
constexpr std::size_t patches_kept = 8;

}  // namespace

PictureCache::PictureCache(const Module &module, const LiveState &state, FaceSteps &steps)
    : module_(module), state_(state), steps_(steps) {
  for (std::size_t i = 0; i < state.gauge_count(); ++i) gauges_.push_back(std::make_unique<Cached>());
}

GaugePatch PictureCache::patch(unsigned index, std::uint64_t from) {
  state_.require_drawable(index);
  Cached &cache = *gauges_[index];
  std::lock_guard cache_lock(cache.mutex);
  const LiveState::Shown shown = state_.shown(index, from);
  std::erase_if(cache.patches, [&](const GaugePatch &p) { return p.revision != shown.newest.revision; });
  for (const GaugePatch &p : cache.patches)
    if (p.asked_from == from) return p;

  const Gauge &gauge = module_.records.gauges[index];
  const FaceSize &face = state_.face(index);
  GaugePatch patch{.revision = shown.newest.revision, .asked_from = from, .regions = {{0, 0, face.width, face.height}}};
  if (!shown.from && cache.png && cache.revision == shown.newest.revision) {
    patch.png = cache.png;
    return patch;
  }
  RgbaImage image;
  if (!shown.from) {
    image = steps_.whole(gauge, shown.values, shown.newest);
  } else {
    FaceSteps::Step step = steps_.step(gauge, face.width, face.height, shown.values, *shown.from, shown.newest);
    patch.from = from;
    patch.regions = std::move(step.regions);
    image = std::move(step.image);
  }
  // A step, mostly inside a dial, goes as RGB when it can; the whole face
  // keeps one form, as /api/gauge/N.png has always sent it.
  patch.png = std::make_shared<const std::string>(encode_png(image, /*opaque_as_rgb=*/shown.from.has_value()));
  if (!shown.from) {
    cache.png = patch.png;
    cache.revision = patch.revision;
  }
  if (cache.patches.size() == patches_kept) cache.patches.erase(cache.patches.begin());
  cache.patches.push_back(patch);
  return patch;
}

}  // namespace gaugehost
