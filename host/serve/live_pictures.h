// The live panel's pictures, each drawn and encoded once: a gauge's whole
// face at its newest revision, and the steps to it from the revisions that
// clients asked about. Whoever asks, and however many at once, the bytes are
// shared by every answer that sends them.
//
// Every public member may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "serve/live_state.h"
#include "serve/live_steps.h"

namespace gaugehost {

// What a client showing revision `from` of a gauge must draw over it to
// show revision `revision`: the PNG holds `regions` (which never overlap)
// one under another, each at its left edge. With `from` 0 it is the whole
// face, as one region.
struct GaugePatch {
  std::shared_ptr<const std::string> png;
  std::uint64_t revision = 0;
  std::uint64_t from = 0;        // 0: the whole face
  std::uint64_t asked_from = 0;  // what the client said it shows
  std::vector<FaceRegion> regions;
};

class PictureCache {
 public:
  // The module, state and steps must outlive the cache.
  PictureCache(const Module &module, const LiveState &state, FaceSteps &steps);

  // The step from revision `from` of gauge `index` to its newest; a
  // revision the state no longer remembers (or none) gets the whole face,
  // with `from` 0. RequestError 404 for a gauge the module lacks or cannot
  // draw.
  GaugePatch patch(unsigned index, std::uint64_t from);

 private:
  struct Cached {
    std::mutex mutex;  // held while this gauge is drawn and encoded
    std::uint64_t revision = 0;
    std::shared_ptr<const std::string> png;  // the whole face at `revision`
    std::vector<GaugePatch> patches;         // to the newest revision, from each revision asked
  };

  const Module &module_;
  const LiveState &state_;
  FaceSteps &steps_;
  std::vector<std::unique_ptr<Cached>> gauges_;  // one per gauge
};

}  // namespace gaugehost
