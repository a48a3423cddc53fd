#include "draw/gif_writer.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "format/errors.h"
#include "draw/output_file.h"

namespace gaugehost {

namespace {

std::string gif_reason(int error) {
  const char *text = GifErrorString(error);
  return text ? text : "giflib error " + std::to_string(error);
}

// Index 255 never holds a colour: later frames use it for "as before".
constexpr int unchanged_index = 255;
// Colours then take indices 0 to 254 at most, out of the 256 a GIF table can hold.
constexpr int colours_at_most = 255;

// The frame laid over the background, opaque, one 0xRRGGBB word a pixel.
void flatten(const RgbaImage &image, Rgb background, std::vector<std::uint32_t> &out) {
  out.resize(std::size_t(image.width) * std::size_t(image.height));
  const std::uint32_t bg = std::uint32_t{background.r} << 16 | std::uint32_t{background.g} << 8 | background.b;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t *p = &image.rgba[4 * i];
    const unsigned a = p[3];
    if (a == 255) {
      out[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    } else if (a == 0) {
      out[i] = bg;
    } else {
      // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 is (25600 + 12700 + 127)
      // / 255 = 150. The result cannot pass 255, so the shifts below never spill into the next
      // channel.
      auto over = [a](unsigned c, unsigned under) { return (c * a + under * (255 - a) + 127) / 255; };
      out[i] = over(p[0], background.r) << 16 | over(p[1], background.g) << 8 | over(p[2], background.b);
    }
  }
}

// Each colour to its nearest palette entry, remembered: the frames of a
// sweep share almost all their colours, and the same colour must map to the
// same index in every frame or still pixels would flicker.
class Remapper {
 public:
  explicit Remapper(std::vector<Rgb> palette) : palette_(std::move(palette)) {}

  // A linear search on first sight of a colour, a hash lookup after that. On a tie the lowest
  // index wins, since only a strictly smaller distance replaces the best.
  std::uint8_t index(std::uint32_t key) {
    const long r = key >> 16 & 0xFF, g = key >> 8 & 0xFF, b = key & 0xFF;
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    int best = 0;
    // Negative means no entry has been tried yet, so the first one is taken whatever its distance.
    long best_distance = -1;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      const long dr = r - palette_[i].r, dg = g - palette_[i].g, db = b - palette_[i].b;
      // Weighted towards green, as the eye is.
      const long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (best_distance < 0 || d < best_distance) best = int(i), best_distance = d;
    }
    cache_.emplace(key, std::uint8_t(best));
    return std::uint8_t(best);
  }

 private:
  std::vector<Rgb> palette_;
  std::unordered_map<std::uint32_t, std::uint8_t> cache_;
};

// One colour table for all the frames. The colours are counted here rather
// than by libimagequant frame by frame: a sweep changes a few thousand pixels
// a frame, so frame 0 is counted as lasting the whole animation and each
// later frame adds the pixels that changed.
std::vector<Rgb> choose_palette(int frame_count, const std::function<RgbaImage(int)> &frame,
                                const GifOptions &options, int &width, int &height) {
  // Keyed by packed colour, weighted by pixels. Over 10 frames, a colour on 500 pixels of frame 0
  // starts at 5000, and each later pixel that turns to it adds 1.
  std::unordered_map<std::uint32_t, unsigned> counts;
  std::vector<std::uint32_t> previous, current;
  for (int i = 0; i < frame_count; ++i) {
    const RgbaImage image = frame(i);
    if (i == 0) {
      width = image.width;
      height = image.height;
      // GIF stores width and height as 16-bit numbers.
      if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        throw UsageError("a GIF frame of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels cannot be written");
    } else if (image.width != width || image.height != height) {
      throw UsageError("GIF frame " + std::to_string(i) + " is " + std::to_string(image.width) +
                       " x " + std::to_string(image.height) + ", frame 0 " + std::to_string(width) +
                       " x " + std::to_string(height));
    }
    flatten(image, options.background, current);
    for (std::size_t k = 0; k < current.size(); ++k) {
      if (i == 0)
        counts[current[k]] += unsigned(frame_count);
      else if (current[k] != previous[k])
        ++counts[current[k]];
    }
    // Swapping keeps both buffers allocated; flatten() overwrites the older one on the next round.
    std::swap(previous, current);
  }

  std::vector<liq_histogram_entry> entries;
  entries.reserve(counts.size());
  for (const auto &[colour, count] : counts)
    entries.push_back({{std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour), 255}, count});
  // Sorted, so that one set of frames always gives one colour table.
  std::sort(entries.begin(), entries.end(), [](const liq_histogram_entry &a, const liq_histogram_entry &b) {
    // Alpha is left out of the key because it is 255 throughout. The map holds each colour once,
    // so no two entries compare equal and the order is fully settled.
    auto key = [](const liq_color &c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; };
    return key(a.color) < key(b.color);
  });

  // libimagequant shares its work out over OpenMP threads. On a table of a
  // few thousand colours they cost more than they save, spinning while they
  // wait for work, and the preview runs sweeps side by side; so one thread.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  // Puts the caller's thread count back on every way out, the throws below included.
  struct RestoreThreads {
    int n;
    ~RestoreThreads() { omp_set_num_threads(n); }
  } restore{threads};

  liq_attr *attr = liq_attr_create();
  if (!attr) throw std::bad_alloc();
  liq_set_max_colors(attr, colours_at_most);
  liq_histogram *histogram = liq_histogram_create(attr);
  liq_result *result = nullptr;
  // A failed step makes the later ones be skipped, so success and failure share the one cleanup
  // below and the throw waits until it is done.
  liq_error status = histogram ? LIQ_OK : LIQ_OUT_OF_MEMORY;
  if (status == LIQ_OK)
    status = liq_histogram_add_colors(histogram, attr, entries.data(), int(entries.size()), 0.45455);
  if (status == LIQ_OK) status = liq_histogram_quantize(histogram, attr, &result);
  std::vector<Rgb> palette;
  if (status == LIQ_OK && result) {
    const liq_palette *p = liq_get_palette(result);
    // The entries are copied out because they belong to the result, which is destroyed next. The
    // cap keeps index 255 free.
    for (unsigned i = 0; i < p->count && i < unsigned(colours_at_most); ++i)
      palette.push_back({p->entries[i].r, p->entries[i].g, p->entries[i].b});
    liq_result_destroy(result);
  }
  if (histogram) liq_histogram_destroy(histogram);
  liq_attr_destroy(attr);
  if (status != LIQ_OK)
    throw std::runtime_error("cannot choose the GIF's colours (libimagequant error " +
                             std::to_string(int(status)) + ")");
  // At least one entry, so the index 0 that Remapper falls back on is a real colour.
  if (palette.empty()) palette.push_back(options.background);
  return palette;
}

// giflib writing through an OutputFile: the sweep's GIF replaces the old
// one only once every frame is written.
class GifOut {
 public:
  explicit GifOut(const std::string &path) : file_(path) {
    int error = 0;
    gif_ = EGifOpen(&file_, put_bytes, &error);
    if (!gif_) throw UsageError("cannot write " + path + ": " + reason(error));
    EGifSetGifVersion(gif_, true);
  }
  ~GifOut() {
    if (gif_) {
      int error = 0;
      EGifCloseFile(gif_, &error);
    }
  }
  GifFileType *get() { return gif_; }
  void check(int status) {
    if (status != GIF_ERROR) return;
    fail(gif_->Error);
  }
  void close() {
    int error = 0;
    GifFileType *g = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(g, &error) == GIF_ERROR) fail(error);
    file_.finish();
  }

 private:
  static int put_bytes(GifFileType *gif, const GifByteType *bytes, int size) {
    return static_cast<OutputFile *>(gif->UserData)->write(bytes, static_cast<std::size_t>(size)) ? size : 0;
  }
  // The system's reason when a write failed (a full disk), else giflib's.
  [[noreturn]] void fail(int gif_error) {
    if (file_.write_error()) file_.finish();  // throws, naming the system's reason
    throw UsageError("cannot write " + file_.path() + ": " + reason(gif_error));
  }
  static std::string reason(int error) { return gif_reason(error); }
  OutputFile file_;
  GifFileType *gif_ = nullptr;
};

// Has to come right before the image it describes. DISPOSE_DO_NOT leaves the picture on screen,
// which the see-through pixels of the next frame rely on.
void put_frame_control(GifOut &out, int delay, int transparent) {
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay;
  gcb.TransparentColor = transparent;
  GifByteType bytes[4];
  const std::size_t length = EGifGCBToExtension(&gcb, bytes);
  out.check(EGifPutExtension(out.get(), GRAPHICS_EXT_FUNC_CODE, int(length), bytes));
}

}  // namespace

void write_animated_gif(const std::string &path, int frame_count,
                        const std::function<RgbaImage(int)> &frame, const GifOptions &options) {
  if (frame_count < 1) throw UsageError("a GIF needs at least one frame");
  int width = 0, height = 0;
  std::vector<Rgb> palette = choose_palette(frame_count, frame, options, width, height);

  // The file first: an output that cannot be opened throws before there is
  // a colour map to free.
  GifOut out(path);
  // giflib takes only powers of two as the table size, so the full 256 are made and the unused
  // ones filled with the background. With 40 colours, entries 40 to 255 are filler.
  ColorMapObject *map = GifMakeMapObject(256, nullptr);
  if (!map) throw std::bad_alloc();
  for (int i = 0; i < 256; ++i) {
    const Rgb c = i < int(palette.size()) ? palette[std::size_t(i)] : options.background;
    map->Colors[i] = {c.r, c.g, c.b};
  }
  // The status is checked only after the map is freed, since check() may throw.
  const int screen = EGifPutScreenDesc(out.get(), width, height, 8, 0, map);
  GifFreeMapObject(map);
  out.check(screen);

  // Loop for ever.
  static const GifByteType netscape[] = "NETSCAPE2.0";
  // A 1, then the loop count as two bytes, low byte first; a count of 0 means without end.
  const GifByteType loop[] = {1, 0, 0};
  out.check(EGifPutExtensionLeader(out.get(), APPLICATION_EXT_FUNC_CODE));
  out.check(EGifPutExtensionBlock(out.get(), 11, netscape));
  out.check(EGifPutExtensionBlock(out.get(), 3, loop));
  out.check(EGifPutExtensionTrailer(out.get()));

  Remapper remap(std::move(palette));
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  // `shown` holds the indices on screen after the last frame written. Its starting zeros are never
  // compared, because frame 0 is written whole.
  std::vector<std::uint8_t> shown(pixels), indices(pixels), rect;
  std::vector<std::uint32_t> previous, current;
  for (int f = 0; f < frame_count; ++f) {
    const RgbaImage image = frame(f);
    if (image.width != width || image.height != height)
      throw UsageError("GIF frame " + std::to_string(f) + " changed its size between passes");
    flatten(image, options.background, current);
    // A pixel whose colour did not change keeps its index from the frame before, which saves the
    // lookup.
    for (std::size_t i = 0; i < pixels; ++i)
      if (f == 0 || current[i] != previous[i]) indices[i] = remap.index(current[i]);
    std::swap(previous, current);

    int left = 0, top = 0, w = width, h = height;
    if (f > 0) {
      // Only the rectangle that changed; inside it, pixels as before are
      // see-through so the picture beneath stays.
      int x0 = width, y0 = height, x1 = -1, y1 = -1;
      // Indices are compared, not colours: two colours that share a palette entry look the same on
      // screen and do not widen the rectangle.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (const std::size_t i = std::size_t(y) * width + x; indices[i] != shown[i]) {
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
          }
      if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // nothing changed: one see-through pixel
      // Both corners are inclusive, hence the + 1: columns 10 to 19 give left 10 and width 10.
      left = x0, top = y0, w = x1 - x0 + 1, h = y1 - y0 + 1;
    }
    rect.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // From rectangle to screen: with left 10, top 5 and a screen 100 wide, x 2, y 1 is pixel 6
        // * 100 + 12 = 612.
        const std::size_t i = std::size_t(top + y) * width + (left + x);
        rect[std::size_t(y) * w + x] =
            f > 0 && indices[i] == shown[i] ? std::uint8_t(unchanged_index) : indices[i];
      }
    // Only after the rectangle is built, which still needed the old screen. A copy, not a swap,
    // because `indices` carries over to the next frame.
    shown = indices;
    put_frame_control(out, options.delay_centiseconds, f > 0 ? unchanged_index : NO_TRANSPARENT_COLOR);
    out.check(EGifPutImageDesc(out.get(), left, top, w, h, false, nullptr));
    out.check(EGifPutLine(out.get(), rect.data(), w * h));
  }
  out.close();
}

// The frames returned are full-screen pictures, whatever rectangle the file stored for each.
GifAnimation read_animated_gif(const std::string &path) {
  int error = 0;
  GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) throw UsageError("cannot read " + path + ": " + gif_reason(error));
  struct Closer {
    GifFileType *g;
    ~Closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } closer{gif};
  if (DGifSlurp(gif) == GIF_ERROR) throw UsageError("cannot read " + path + ": " + gif_reason(gif->Error));

  GifAnimation a;
  a.width = gif->SWidth;
  a.height = gif->SHeight;
  RgbaImage canvas(a.width, a.height);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage &s = gif->SavedImages[i];
    // The loop count sits in the block after the one with the name, so blocks are looked at in
    // pairs. Bytes 1, 5, 0 give 5, and 1, 0, 1 give 256.
    for (int k = 0; k + 1 < s.ExtensionBlockCount; ++k) {
      const ExtensionBlock &b = s.ExtensionBlocks[k];
      const ExtensionBlock &next = s.ExtensionBlocks[k + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount >= 3 && next.Bytes[0] == 1)
        a.loop_count = next.Bytes[1] | next.Bytes[2] << 8;
    }
    GraphicsControlBlock gcb{};
    // Set beforehand for frames with no control block: a zeroed field would make index 0
    // see-through.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const GifImageDesc &d = s.ImageDesc;
    // A frame's own colour table goes before the shared one.
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Left < 0 || d.Top < 0 || d.Left + d.Width > a.width || d.Top + d.Height > a.height)
      throw UsageError(path + ": frame " + std::to_string(i) + " lies outside the screen or has no colours");
    // Taken before drawing, for a frame that asks to be undone afterwards.
    const RgbaImage before = canvas;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int index = s.RasterBits[std::size_t(y) * d.Width + x];
        // An index past the end of the table has no colour to show, so it is treated like a
        // see-through pixel.
        if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
        std::uint8_t *p = &canvas.rgba[canvas.offset(d.Left + x, d.Top + y)];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    // Stored before disposal, which only prepares the canvas for the next frame.
    a.frames.push_back(canvas);
    a.delays_centiseconds.push_back(gcb.DelayTime);
    // Clears just this frame's rectangle, to fully transparent rather than to the file's
    // background colour.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x)
          std::fill_n(&canvas.rgba[canvas.offset(d.Left + x, d.Top + y)], 4, std::uint8_t{0});
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
  return a;
}

}  // namespace gaugehost
