#include "draw/png_io.h"

#include <libdeflate.h>
#include <png.h>

#include "draw/deflate_bands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugehost {

namespace {

void put_u32_be(std::string &out, std::uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

// One chunk: its length, its type and data, and the CRC of type and data.
void put_chunk(std::string &out, const char type[4], const std::uint8_t *data, std::size_t size) {
  put_u32_be(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char *>(data), size);
  put_u32_be(out, static_cast<std::uint32_t>(
                      libdeflate_crc32(0, out.data() + type_at, size + 4)));
}

// The picture's rows as the IDAT holds them before compression: each row
// its filter-type byte (0, none) and its pixels, as RGBA or as RGB.
class PngRows final : public BandSource {
 public:
  PngRows(const RgbaImage &image, std::size_t channels)
      : image_(image), channels_(channels), row_(static_cast<std::size_t>(image.width) * channels + 1) {}

  std::size_t row_bytes() const { return row_; }
  std::size_t size() const override { return static_cast<std::size_t>(image_.height) * row_; }

  void fill(std::size_t from, std::size_t to, std::uint8_t *out) const override {
    while (from < to) {
      const std::size_t y = from / row_, at = from % row_, n = std::min(to - from, row_ - at);
      if (at == 0 && n == row_) {
        write_row(y, out);
      } else {
        // A row the range cuts: whole into a scratch row, then the part asked for.
        thread_local std::vector<std::uint8_t> scratch;
        scratch.resize(row_);
        write_row(y, scratch.data());
        std::copy_n(scratch.data() + at, n, out);
      }
      from += n;
      out += n;
    }
  }

 private:
  void write_row(std::size_t y, std::uint8_t *to) const {
    to[0] = 0;
    const std::uint8_t *from = &image_.rgba[image_.offset(0, static_cast<int>(y))];
    if (channels_ == 4) {
      std::memcpy(to + 1, from, row_ - 1);
      return;
    }
    for (int x = 0; x < image_.width; ++x, from += 4) {
      to[1 + x * 3] = from[0];
      to[2 + x * 3] = from[1];
      to[3 + x * 3] = from[2];
    }
  }

  const RgbaImage &image_;
  std::size_t channels_;
  std::size_t row_;
};

}  // namespace

std::string encode_png(const RgbaImage &image, bool opaque_as_rgb) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    throw std::runtime_error("cannot encode a PNG: an image of " + std::to_string(image.width) + " x " +
                             std::to_string(image.height) + " pixels holding " + std::to_string(image.rgba.size()) +
                             " bytes");
  // Every row unfiltered, behind its filter-type byte. Previews are written
  // once and looked at, the live panel sends them many times a second: on
  // grained dials round a black surround, unfiltered rows at the fastest
  // level compress both fastest and smallest of the cheap choices.
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  bool rgb = opaque_as_rgb;
  for (std::size_t i = 0; rgb && i < pixels; ++i) rgb = image.rgba[i * 4 + 3] == 255;
  const std::size_t channels = rgb ? 3 : 4;
  // Laid out row by row as each band's thread needs them, not all at
  // once before the bands start: that copy of the picture was a fifth of
  // its encoding on the calling thread alone.
  const PngRows rows(image, channels);
  // Compressed in bands on a few threads (draw/deflate_bands): on this
  // kind of picture within some 6 % of libdeflate's level 1 in size, in a
  // fraction of its wall time.
  const std::vector<std::uint8_t> idat = zlib_compress_bands(rows, {channels, rows.row_bytes()});

  // 8 bits a channel, RGBA (or RGB), deflate, no interlace.
  const std::uint32_t w = static_cast<std::uint32_t>(image.width), h = static_cast<std::uint32_t>(image.height);
  const std::uint8_t header[13] = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                                   std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
                                   8, std::uint8_t(rgb ? 2 : 6), 0, 0, 0};
  std::string out;
  out.reserve(8 + 25 + 12 + idat.size() + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  put_chunk(out, "IHDR", header, sizeof header);
  put_chunk(out, "IDAT", idat.data(), idat.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

// The file is written over where it stands and then cut to the picture's
// length, rather than emptied first: emptying a file that holds a picture
// frees its blocks and has the file system start writing it out at close,
// which took half a millisecond here, more than encoding the picture. A
// write that fails leaves no file behind either way.
void write_png(const RgbaImage &image, const std::string &path) {
  const std::string bytes = encode_png(image);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw UsageError("cannot write " + path + ": " + std::strerror(errno));
  int reason = 0;
  for (std::size_t done = 0; done < bytes.size() && !reason;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      reason = n == 0 ? EIO : errno;
  }
  // Only a regular file has a length to cut (the output may be a device or
  // a pipe), and only a longer one needs it.
  struct stat st {};
  if (!reason && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(bytes.size()) &&
      ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    reason = errno;
  if (::close(fd) != 0 && !reason) reason = errno;
  if (reason) {
    remove_unfinished_output(path);
    throw UsageError("cannot write " + path + ": " + std::strerror(reason));
  }
}

void remove_unfinished_output(const std::string &path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) std::remove(path.c_str());
}

RgbaImage read_png(const std::string &path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw UsageError("cannot read " + path + ": " + png.message);
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    throw UsageError("cannot read " + path + ": " + reason);
  }
  return image;
}

}  // namespace gaugehost
