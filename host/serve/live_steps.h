// What moved on a gauge's face between two of its looks, and the pictures
// that show it: the whole face at one look, or only the parts that moved
// between two, one under another.
//
// Gauges are drawn one beside another: every member may be called from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "draw/compose.h"
#include "serve/live_state.h"

namespace gaugehost {

// Each face's size as the pictures will draw it at `start`; a gauge whose
// bitmaps are missing is a placeholder, with the reason.
std::vector<FaceSize> face_sizes(const Module &module, ModuleBitmaps &bitmaps, const VariableValues &start);

class FaceSteps {
 public:
  explicit FaceSteps(ModuleBitmaps &bitmaps) : bitmaps_(bitmaps) {}

  // The whole face as `look` has it: its needles at the look's angles, its
  // icons at the look's frames.
  RgbaImage whole(const Gauge &gauge, const VariableValues &values, const GaugeLook &look);

  // What a client showing `from` must draw over it to show `to`: regions of
  // a `face_width` x `face_height` face that never overlap (one pixel when
  // nothing that shows moved), and an image holding them one under
  // another, each at its left edge, in that order.
  struct Step {
    std::vector<FaceRegion> regions;
    RgbaImage image;
  };
  Step step(const Gauge &gauge, int face_width, int face_height, const VariableValues &values,
            const GaugeLook &from, const GaugeLook &to);

 private:
  // The parts of the face that differ between the two looks, unclipped.
  std::vector<FaceRegion> moved_regions(const Gauge &gauge, const GaugeLook &from, const GaugeLook &to);
  const FaceRegion &inked(std::uint32_t resource_id, const IndexedImage &image);

  ModuleBitmaps &bitmaps_;
  std::mutex inked_mutex_;
  std::map<std::uint32_t, FaceRegion> inked_;  // by bitmap id, as inked_part finds it
};

}  // namespace gaugehost
