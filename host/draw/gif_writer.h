// Animated GIF files through giflib: every frame on one colour table chosen
// by libimagequant from all the frames together, each frame after the first
// stored as the rectangle that changed, its unchanged pixels see-through, so
// a needle turning over a still face costs little.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/compose.h"

namespace gaugehost {

struct GifOptions {
  int delay_centiseconds = 4;  // between frames
  // What shows through see-through pixels of the frames: GIF has no partial
  // transparency, so frames are laid over this colour.
  Rgb background{43, 48, 46};
};

// Writes `frame_count` frames, each asked of `frame` twice (once to choose
// the colours, once to write), so it must give the same image both times.
// All frames have the size of frame 0. A UsageError when the file cannot be
// written or a frame's size differs.
void write_animated_gif(const std::string &path, int frame_count,
                        const std::function<RgbaImage(int)> &frame, const GifOptions &options = {});

// For tests: the frames of a GIF file as they show, each laid over the last
// as its disposal says, and each frame's delay.
struct GifAnimation {
  int width = 0, height = 0;
  std::vector<RgbaImage> frames;
  std::vector<int> delays_centiseconds;
  int loop_count = -1;  // -1 when the file has no loop extension; 0 loops for ever
};
GifAnimation read_animated_gif(const std::string &path);

}  // namespace gaugehost
