#include "format/dib.h"

#include "format/byte_view.h"
#include "format/errors.h"

namespace gaugehost {

namespace {
// Larger than any gauge face by far; refusing more keeps a hostile header
// from asking for gigabytes.
constexpr std::int64_t largest_side = 8192;
}  // namespace

IndexedImage decode_dib(std::span<const std::uint8_t> bytes, const std::string &what) {
  const ByteView v(bytes, 0, what + " offset");
  const Label name(what);  // each field's label is built only if its read fails
  const std::uint32_t header_size = v.u32(0, name + " header size");
  if (header_size < 40)
    v.fail(0, name + " header size",
           "header size " + std::to_string(header_size) + " is not a DIB information header (40 or more)");
  const std::int32_t width = v.i32(4, name + " width");
  const std::int32_t height = v.i32(8, name + " height");
  const std::uint16_t planes = v.u16(12, name + " planes");
  const std::uint16_t bits = v.u16(14, name + " bits per pixel");
  const std::uint32_t compression = v.u32(16, name + " compression");
  const std::uint32_t colours_used = v.u32(32, name + " colours used");

  if (bits != 8)
    v.fail(14, name + " bits per pixel", std::to_string(bits) + " bits per pixel; only 8 is supported");
  if (planes != 1) v.fail(12, name + " planes", std::to_string(planes) + " planes, not 1");
  if (compression != 0)
    v.fail(16, name + " compression", "compression " + std::to_string(compression) + " is not 0 (none)");
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  if (width <= 0 || width > largest_side || rows == 0 || rows > largest_side)
    v.fail(4, name + " size",
           std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to 8192 pixels a side");
  if (colours_used > 256)
    v.fail(32, name + " colours used", std::to_string(colours_used) + " colours for 8 bits per pixel");

  IndexedImage image;
  image.width = width;
  image.height = static_cast<int>(rows);
  const unsigned colours = colours_used ? colours_used : 256;
  // The colour table and the rows are each checked once as a whole and
  // then read directly: a label built per entry or per row cost more than
  // the decoding.
  const std::uint64_t table = header_size;
  const auto entries = v.span(table, 4ull * colours, name + " colour table");
  for (unsigned i = 0; i < colours; ++i)
    image.palette[i] = {entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]};

  const std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
  const std::uint64_t data = table + 4ull * colours;
  const auto stored_rows = v.span(data, stride * static_cast<std::uint64_t>(rows), name + " pixel rows");
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
  const bool bottom_up = height > 0;
  for (std::int64_t stored = 0; stored < rows; ++stored) {
    const std::int64_t y = bottom_up ? rows - 1 - stored : stored;
    const auto row = stored_rows.subspan(static_cast<std::size_t>(stride * static_cast<std::uint64_t>(stored)),
                                         static_cast<std::size_t>(width));
    std::copy(row.begin(), row.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(y * width));
  }
  return image;
}

}  // namespace gaugehost
