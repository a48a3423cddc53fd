// The PNG writer, judged by two decoders of its own: every picture read
// back through libpng is the picture that went in, and its IDAT inflated by
// zlib is the rows that went in (filter byte 0, then the pixels as RGBA, or
// RGB for an opaque picture asked to be), with zlib's own checks of the
// stream's end and Adler-32. The table holds every gauge of the built
// module as the host draws it and the awkward shapes and contents; every
// encode is the same bytes twice, and bytes that do not compress cost
// hardly more than themselves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "draw/png_io.h"
#include "gauge_checks.h"

using namespace gaugehost;

namespace {

std::uint32_t be32(const std::string &s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

struct Chunks {
  std::string ihdr, idat;
};

// The PNG's IHDR and its IDAT data joined, its chunks walked by length.
Chunks chunks_of(const std::string &png) {
  Chunks c;
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    EXPECT_LE(at + 12 + length, png.size());
    if (type == "IHDR") c.ihdr = png.substr(at + 8, length);
    if (type == "IDAT") c.idat += png.substr(at + 8, length);
    at += 12 + length;
  }
  return c;
}

// zlib's inflate of a whole stream, which must end exactly at the end of
// the data with a good Adler-32; empty with a message otherwise.
std::vector<std::uint8_t> inflated(const std::uint8_t *data, std::size_t size, std::size_t expect,
                                   std::string &error) {
  std::vector<std::uint8_t> out(expect + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return error = "inflateInit failed", std::vector<std::uint8_t>{};
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::size_t got = z.total_out, left = z.avail_in;
  const std::string message = z.msg ? z.msg : "";
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return error = "inflate: " + std::to_string(rc) + " " + message, std::vector<std::uint8_t>{};
  if (left != 0) return error = std::to_string(left) + " bytes after the stream's end", std::vector<std::uint8_t>{};
  out.resize(got);
  return out;
}

// The picture's pixels as the IDAT must give them back: each row behind
// its filter byte, unfiltered.
std::vector<std::uint8_t> rows_of(const RgbaImage &image, bool rgb) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < image.width; ++x)
      for (int ch = 0; ch < (rgb ? 3 : 4); ++ch) rows.push_back(image.rgba[image.offset(x, y) + ch]);
  }
  return rows;
}

// The inflated IDAT with each row's filter undone, its filter byte then 0;
// the writer uses none (0) and Up (2), and `error` names any other.
std::vector<std::uint8_t> unfiltered(std::vector<std::uint8_t> rows, std::size_t row_bytes, std::string &error) {
  for (std::size_t at = 0; at + row_bytes <= rows.size(); at += row_bytes) {
    const std::uint8_t type = rows[at];
    rows[at] = 0;
    if (type == 0) continue;
    if (type != 2 || at == 0) {
      error = "filter " + std::to_string(type) + " on row " + std::to_string(at / row_bytes);
      break;
    }
    for (std::size_t i = 1; i < row_bytes; ++i) rows[at + i] = std::uint8_t(rows[at + i] + rows[at - row_bytes + i]);
  }
  return rows;
}

struct Picture {
  std::string what;
  RgbaImage image;
  bool opaque_as_rgb = false;
};

RgbaImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage image(w, h);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = r, image.rgba[i + 1] = g, image.rgba[i + 2] = b, image.rgba[i + 3] = a;
  }
  return image;
}

RgbaImage noise(int w, int h, unsigned seed, bool opaque) {
  RgbaImage image(w, h);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.rgba.size(); ++i)
    image.rgba[i] = (opaque && i % 4 == 3) ? 255 : static_cast<std::uint8_t>(random());
  return image;
}

// Runs, edges and noise mixed as on a dial, larger than any one block of
// the compressor's.
RgbaImage dial_like(int w, int h) {
  RgbaImage image(w, h);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = image.offset(x, y);
      const int dx = x - w / 2, dy = y - h / 2;
      const bool inside = dx * dx + dy * dy < (w / 2) * (w / 2);
      if (!inside) continue;  // see-through surround
      const std::uint8_t grain = static_cast<std::uint8_t>(20 + random() % 4);
      const bool mark = (x / 7 + y / 11) % 9 == 0;
      image.rgba[at] = mark ? 235 : grain;
      image.rgba[at + 1] = mark ? 235 : grain;
      image.rgba[at + 2] = mark ? 225 : grain;
      image.rgba[at + 3] = 255;
    }
  return image;
}

std::vector<Picture> pictures() {
  std::vector<Picture> table;
  for (const Gauge &g : gaugecheck::module().records.gauges)
    table.push_back({"gauge " + g.name, gaugecheck::drawn(g.name, {}).image});
  table.push_back({"1 x 1", filled(1, 1, 10, 20, 30, 40)});
  table.push_back({"one row", noise(3000, 1, 1, false)});
  table.push_back({"one column", noise(1, 3000, 2, false)});
  table.push_back({"all see-through", RgbaImage(640, 480)});
  table.push_back({"noise", noise(400, 300, 3, false)});
  table.push_back({"opaque, as RGB", noise(300, 200, 4, true), true});
  table.push_back({"opaque flat, as RGB", filled(700, 500, 200, 10, 10, 255), true});
  table.push_back({"large", dial_like(1500, 1400)});
  // Rows longer than the compressor's 32 KiB window.
  table.push_back({"wide", dial_like(9000, 40)});
  // Rows repeated, as a picture drawn larger has them (sent as Up), and
  // rows that repeat the one above but for their last pixel, or their first.
  table.push_back({"scaled up", scale_up(dial_like(200, 150), 3)});
  table.push_back({"scaled up, as RGB", scale_up(noise(90, 60, 5, true), 2), true});
  RgbaImage nearly = filled(64, 40, 9, 9, 9, 255);
  for (int y = 1; y < nearly.height; y += 2) nearly.rgba[nearly.offset(y % 4 == 1 ? 63 : 0, y)] = 10;
  table.push_back({"rows nearly repeated", nearly});
  return table;
}

TEST(PngEncode, EveryPictureReadsBackThroughLibpngAndZlib) {
  const auto file = (std::filesystem::temp_directory_path() / "gaugehost-png-encode-test.png").string();
  for (const Picture &p : pictures()) {
    SCOPED_TRACE(p.what);
    const std::string png = encode_png(p.image, p.opaque_as_rgb);
    EXPECT_EQ(png, encode_png(p.image, p.opaque_as_rgb)) << "two encodes differ";

    const Chunks c = chunks_of(png);
    ASSERT_EQ(c.ihdr.size(), 13u);
    EXPECT_EQ(be32(c.ihdr, 0), static_cast<std::uint32_t>(p.image.width));
    EXPECT_EQ(be32(c.ihdr, 4), static_cast<std::uint32_t>(p.image.height));
    EXPECT_EQ(c.ihdr[9], p.opaque_as_rgb ? 2 : 6);
    const std::vector<std::uint8_t> rows = rows_of(p.image, p.opaque_as_rgb);
    std::string error;
    const auto back = unfiltered(
        inflated(reinterpret_cast<const std::uint8_t *>(c.idat.data()), c.idat.size(), rows.size(), error),
        rows.size() / static_cast<std::size_t>(p.image.height), error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(back == rows) << "zlib inflates other rows";
    EXPECT_LE(c.idat.size(), rows.size() + rows.size() / 500 + 64) << "larger than the rows stored as they are";

    write_png(p.image, file);
    const RgbaImage read = read_png(file);
    EXPECT_EQ(read.width, p.image.width);
    EXPECT_EQ(read.height, p.image.height);
    EXPECT_TRUE(read.rgba == p.image.rgba) << "libpng reads other pixels";
  }
  std::filesystem::remove(file);
}

}  // namespace
