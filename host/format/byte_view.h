// The one way gaugehost reads bytes that came from a module file. Every read
// names what it is reading (a Label, joined into text only when the read
// fails); a read that would leave the bytes fails with a
// ModuleError saying what, where, and where the bytes end. Nothing else in
// the host indexes into module bytes, so a hostile file can cost us an error
// message but never an out-of-range read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/label.h"

namespace gaugehost {

class ImagePages;

class ByteView {
 public:
  ByteView() = default;
  // `origin` is the position of the first byte: 0 for a file, the image base
  // for a laid-out image. `unit` names positions in messages ("file offset",
  // "address").
  ByteView(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::string unit);
  // A view on an image read from its file as it is read: every read first
  // has `pages` bring in the bytes it covers.
  ByteView(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::string unit, const ImagePages *pages);

  std::uint64_t begin() const { return origin_; }
  std::uint64_t end() const { return origin_ + bytes_.size(); }
  std::uint64_t size() const { return bytes_.size(); }
  const std::string &unit() const { return unit_; }

  // True when [position, position + length) lies inside the bytes.
  bool contains(std::uint64_t position, std::uint64_t length) const;

  std::uint8_t u8(std::uint64_t position, const Label &what) const;
  std::uint16_t u16(std::uint64_t position, const Label &what) const;
  std::uint32_t u32(std::uint64_t position, const Label &what) const;
  std::int32_t i32(std::uint64_t position, const Label &what) const;
  double f64(std::uint64_t position, const Label &what) const;

  // A copy of `length` bytes, or a view on them that keeps this view's
  // positions (a sub-view of an image still speaks in addresses).
  std::vector<std::uint8_t> copy(std::uint64_t position, std::uint64_t length,
                                 const Label &what) const;
  ByteView sub(std::uint64_t position, std::uint64_t length, const Label &what) const;
  // The bytes themselves, to copy from without an intermediate buffer.
  std::span<const std::uint8_t> span(std::uint64_t position, std::uint64_t length,
                                     const Label &what) const;

  // Where those bytes lie, checked as a read would check them, without
  // reading them in: for a part of an image kept to be read later.
  std::span<const std::uint8_t> place(std::uint64_t position, std::uint64_t length, const Label &what) const;

  // A NUL-terminated 8-bit string starting at `position`; the NUL must come
  // within `max_length` bytes and before the end.
  std::string c_string(std::uint64_t position, std::uint64_t max_length,
                       const Label &what) const;

  // Throws the ModuleError a failed read would: for checks made by hand.
  [[noreturn]] void fail(std::uint64_t position, const Label &what,
                         std::string_view problem) const;
  // The message fail() throws, for a reader that notes a problem and goes on.
  std::string failure(std::uint64_t position, const Label &what, std::string_view problem) const;

 private:
  void require(std::uint64_t position, std::uint64_t length, const Label &what) const;

  std::span<const std::uint8_t> bytes_;
  std::uint64_t origin_ = 0;
  std::string unit_ = "offset";
  const ImagePages *pages_ = nullptr;
};

}  // namespace gaugehost
