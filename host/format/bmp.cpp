/*
 * Decodes an uncompressed BMP of 8 or 24 bits per pixel into rows of red, green and blue bytes,
 * top row first. The header fields are checked before sizes are computed from them, then the
 * palette is read for 8 bits, and last the pixel rows are copied. The copying loop has no bounds
 * checks of its own: it depends on the size, palette and pixel range checks made before it.
 */
#include "format/bmp.h"

#include "format/byte_view.h"
#include "format/errors.h"

namespace gaugehost {

namespace {
// The DIB header follows directly, so its field offsets below are counted from byte 14.
constexpr std::uint64_t file_header_size = 14;
}  // namespace

RgbImage decode_bmp(std::span<const std::uint8_t> bytes, const std::string &what) {
  const ByteView v(bytes, 0, what + " offset");
  const Label name(what);  // each field's label is built only if its read fails
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
    throw ModuleError(what + " is not a BMP file: it does not start with \"BM\"");
  const std::uint32_t declared_size = v.u32(2, name + " file size");
  const std::uint32_t pixel_offset = v.u32(10, name + " pixel offset");
  // Some writers leave the size 0, and some count a byte or two short; a
  // size beyond the end is a file cut off or a header that lies.
  if (declared_size > bytes.size())
    v.fail(2, name + " file size",
           "the header says the file is " + std::to_string(declared_size) + " bytes, but it is " +
               std::to_string(bytes.size()));

  const std::uint64_t dib = file_header_size;
  const std::uint32_t header_size = v.u32(dib, name + " DIB header size");
  // Longer Windows headers keep the layout of the first 40 bytes, so the fields below lie at the
  // same places in them. The older 12-byte header has 16-bit sizes and would be misread.
  if (header_size < 40)
    v.fail(dib, name + " DIB header size",
           "header size " + std::to_string(header_size) + " is not a Windows DIB header (40 or more)");
  const std::int32_t width = v.i32(dib + 4, name + " width");
  const std::int32_t height = v.i32(dib + 8, name + " height");
  const std::uint16_t planes = v.u16(dib + 12, name + " planes");
  const std::uint16_t bits = v.u16(dib + 14, name + " bits per pixel");
  const std::uint32_t compression = v.u32(dib + 16, name + " compression");
  const std::uint32_t colours_used = v.u32(dib + 32, name + " colours used");

  if (bits != 8 && bits != 24)
    v.fail(dib + 14, name + " bits per pixel", std::to_string(bits) + " bits per pixel; only 8 and 24 are read");
  if (planes != 1) v.fail(dib + 12, name + " planes", std::to_string(planes) + " planes, not 1");
  if (compression != 0)
    v.fail(dib + 16, name + " compression", "compression " + std::to_string(compression) + " is not 0 (none)");
  // A negative height marks rows stored top first. It is widened before the minus sign because the
  // lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  if (width <= 0 || width > largest_bitmap_side || rows == 0 || rows > largest_bitmap_side)
    v.fail(dib + 4, name + " size",
           std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to " +
               std::to_string(largest_bitmap_side) + " pixels a side");

  std::vector<std::uint8_t> palette;  // 3 bytes an entry, red first
  if (bits == 8) {
    if (colours_used > 256)
      v.fail(dib + 32, name + " colours used", std::to_string(colours_used) + " colours for 8 bits per pixel");
    // A count of 0 means the full 256 colours.
    const unsigned colours = colours_used ? colours_used : 256;
    // Placed by the header's own declared size, in 64 bits so that a huge size cannot wrap round.
    // With a 40-byte header and 256 colours the table runs from 54 to 1078, the lowest pixel
    // offset accepted for it.
    const std::uint64_t table = dib + header_size;
    if (table + 4ull * colours > pixel_offset)
      v.fail(dib + 32, name + " colour table",
             "the colour table of " + std::to_string(colours) + " entries runs past the pixel offset " +
                 std::to_string(pixel_offset));
    // Sized for all 256 indices whatever the table holds, so a pixel whose index lies past the
    // stored colours comes out black instead of reading beyond the palette.
    palette.assign(256 * 3, 0);
    const Label table_what = name + " colour table";
    if (v.contains(table, 4ull * colours)) {
      const std::span<const std::uint8_t> entries = v.span(table, 4ull * colours, table_what);
      for (unsigned i = 0; i < colours; ++i) {
        // Stored entries are blue, green, red and an unused byte; the palette is kept red first.
        palette[3 * i] = entries[4 * i + 2];
        palette[3 * i + 1] = entries[4 * i + 1];
        palette[3 * i + 2] = entries[4 * i];
      }
    } else {
      // Entry by entry, so that a table cut short fails at the first byte
      // missing (and one that lacks only its last entry's unused fourth
      // byte still reads).
      for (unsigned i = 0; i < colours; ++i) {
        const std::uint64_t at = table + 4ull * i;
        palette[3 * i] = v.u8(at + 2, table_what);
        palette[3 * i + 1] = v.u8(at + 1, table_what);
        palette[3 * i + 2] = v.u8(at, table_what);
      }
    }
  } else if (pixel_offset < dib + header_size) {
    v.fail(10, name + " pixel offset",
           "the pixels would start at " + std::to_string(pixel_offset) + ", inside the headers");
  }

  const std::uint64_t bytes_per_pixel = bits / 8;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16, while 4 pixels take 12 and need no padding.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bytes_per_pixel + 3) & ~std::uint64_t{3};
  const std::uint64_t needed = stride * static_cast<std::uint64_t>(rows);
  // The padding of the last row counts too, so a file that ends before it is refused.
  if (!v.contains(pixel_offset, needed))
    v.fail(pixel_offset, name + " pixel rows",
           "the header's " + std::to_string(width) + " x " + std::to_string(rows) + " pixels need " +
               std::to_string(needed) + " bytes from offset " + std::to_string(pixel_offset) +
               ", but the file ends at " + std::to_string(bytes.size()));
  const std::span<const std::uint8_t> pixels = v.span(pixel_offset, needed, name + " pixel rows");

  RgbImage image;
  image.width = width;
  image.height = static_cast<int>(rows);
  image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 3);
  const bool bottom_up = height > 0;
  for (std::int64_t stored = 0; stored < rows; ++stored) {
    // With 3 rows stored bottom-up, stored row 0 goes to y = 2 and stored row 2 to y = 0.
    const std::int64_t y = bottom_up ? rows - 1 - stored : stored;
    const std::span<const std::uint8_t> row = pixels.subspan(stride * static_cast<std::uint64_t>(stored), stride);
    // The output has no row padding, so its offset comes from the width, not from the stride.
    std::size_t out = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x, out += 3) {
      if (bits == 8) {
        // The index is at most 255, so c + 2 is at most 767, the palette's last byte.
        const std::size_t c = 3u * row[x];
        image.rgb[out] = palette[c], image.rgb[out + 1] = palette[c + 1], image.rgb[out + 2] = palette[c + 2];
      } else {
        // Pixels of 24 bits are stored blue first, hence the reversed order.
        image.rgb[out] = row[3 * x + 2], image.rgb[out + 1] = row[3 * x + 1], image.rgb[out + 2] = row[3 * x];
      }
    }
  }
  return image;
}

}  // namespace gaugehost
