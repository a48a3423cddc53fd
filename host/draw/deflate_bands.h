// A zlib stream compressed in bands on a few threads at once: what the PNG
// writer puts in its IDAT. No library here can end a deflate stream short
// of its last block, which joining bands needs, so the compressor is our
// own: greedy hash matching over a 32 KiB window, also trying the pixel to
// the left and the one above, and one dynamic Huffman table a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gaugehost {

// Bytes of input a band holds; the last band takes what is left. Input of
// one band or less is compressed on the calling thread alone.
inline constexpr std::size_t deflate_band_bytes = 64 * 1024;

// Where a byte of a picture likeliest repeats: `pixel` bytes back (the
// pixel to its left) and `row` bytes back (the one above). Either may be 0
// for none.
struct RowLayout {
  std::size_t pixel = 0;
  std::size_t row = 0;
};

// What the bands are compressed from: size() bytes, of which each band's
// thread asks for the part it reads, [from, to), into a buffer of its own;
// or, for bytes already in memory, bytes() and nothing is copied. fill()
// is called from several threads at once.
class BandSource {
 public:
  virtual ~BandSource() = default;
  virtual std::size_t size() const = 0;
  virtual void fill(std::size_t from, std::size_t to, std::uint8_t *out) const = 0;
  virtual const std::uint8_t *bytes() const { return nullptr; }
};

// `size` bytes as one zlib stream (RFC 1950 around RFC 1951). Each band
// ends on a byte with an empty stored block, as a sync flush does, and the
// stream with one empty final block; a band's matches reach back into the
// 32 KiB before it, so joining costs little. The bytes depend on the input
// alone: the same whether the calling thread compresses every band
// (`helpers` false) or a few threads kept for the purpose help it, and
// whatever their timing.
std::vector<std::uint8_t> zlib_compress_bands(const std::uint8_t *data, std::size_t size, RowLayout layout,
                                              bool helpers = true);
// The same from a source laid out band by band, each band on the thread
// that compresses it. The bytes are those of the source laid out whole
// and compressed as above, except that a match at a band's start never
// reaches further back than the 8 KiB of history a band lays out.
std::vector<std::uint8_t> zlib_compress_bands(const BandSource &source, RowLayout layout, bool helpers = true);

// Starts the helper threads now if they have not started (the first call
// above with more than one band starts them otherwise): for a process
// whose threads are to be all there before its work begins. They block
// every signal and wait for work for the life of the process.
//
// With `warm_heap_bytes`, for a process that draws one picture and ends:
// the first helper touches that much of the calling thread's heap, which
// its next blocks (the canvas, the bitmaps, the PNG's bytes) then take
// instead of memory whose every page costs a fault on first touch (1 to
// 4 us on the machines measured). Large blocks then come from the heap
// rather than mapped apiece, and freed memory stays with the process. Only
// the call that starts the helpers warms the heap: once they run, a later
// call's `warm_heap_bytes` does nothing.
void start_deflate_helpers(std::size_t warm_heap_bytes = 0);

}  // namespace gaugehost
