/*
 * Turns a position in a file or an image into an index into a span, once the range is known to lie
 * inside it. The numeric reads, copy() and span() go through require(), which tests the range with
 * contains(), has the view's ImagePages, if there is one, bring the bytes in, and throws by way of
 * fail() when the range does not fit. Positions count from origin_, so the same code serves file
 * offsets and image addresses. place() and sub() make the same check but load nothing.
 */
#include "format/byte_view.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "format/errors.h"
#include "format/image_pages.h"

namespace gaugehost {

ByteView::ByteView(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::string unit)
    : bytes_(bytes), origin_(origin), unit_(std::move(unit)) {}

ByteView::ByteView(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::string unit,
                   const ImagePages *pages)
    : bytes_(bytes), origin_(origin), unit_(std::move(unit)), pages_(pages) {}

bool ByteView::contains(std::uint64_t position, std::uint64_t length) const {
  // Refused first, because the subtraction below is unsigned and would wrap to a huge offset.
  if (position < origin_) return false;
  const std::uint64_t offset = position - origin_;
  // The length is compared with what is left after the offset, as adding the two could wrap. With
  // 100 bytes, offset 96 takes a length of 4 but not 5, and offset 100 takes a length of 0.
  return offset <= bytes_.size() && length <= bytes_.size() - offset;
}

// Each message is written into one string: the decoders that go on past
// what they cannot read make one for every problem they note, and joining
// it from temporaries cost an allocation a piece.
void ByteView::fail(std::uint64_t position, const Label &what, std::string_view problem) const {
  throw ModuleError(failure(position, what, problem));
}

std::string ByteView::failure(std::uint64_t position, const Label &what, std::string_view problem) const {
  std::string message;
  message.reserve(96 + problem.size());
  message += "reading ";
  message += what.str();
  message += " at ";
  message += unit_;
  message += ' ';
  message += hex(position);
  message += ": ";
  message += problem;
  return message;
}

void ByteView::require(std::uint64_t position, std::uint64_t length, const Label &what) const {
  if (contains(position, length)) {
    // ensure() indexes its page flags without a check of its own, so it may run only after
    // contains() has accepted the range.
    if (pages_) pages_->ensure(position, length);
    return;
  }
  std::string problem;
  problem.reserve(80);
  problem += std::to_string(length);
  problem += length == 1 ? " byte" : " bytes";
  problem += " needed, but the bytes run from ";
  problem += hex(origin_);
  problem += " to ";
  problem += hex(end());
  fail(position, what, problem);
}

std::uint8_t ByteView::u8(std::uint64_t position, const Label &what) const {
  require(position, 1, what);
  return bytes_[position - origin_];
}

std::uint16_t ByteView::u16(std::uint64_t position, const Label &what) const {
  require(position, 2, what);
  const std::size_t at = position - origin_;
  // The low byte comes first: 34 12 gives 0x1234.
  return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
}

std::uint32_t ByteView::u32(std::uint64_t position, const Label &what) const {
  require(position, 4, what);
  const std::size_t at = position - origin_;
  // Widened before the shift: a byte of 0x80 or more, promoted to int and shifted by 24, would run
  // into the sign bit.
  return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes_[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
}

std::int32_t ByteView::i32(std::uint64_t position, const Label &what) const {
  return static_cast<std::int32_t>(u32(position, what));
}

double ByteView::f64(std::uint64_t position, const Label &what) const {
  // Checked as one range, so a double cut short is reported at its own start as 8 bytes needed,
  // not as a bad second half.
  require(position, 8, what);
  const std::uint64_t low = u32(position, what);
  const std::uint64_t high = u32(position + 4, what);
  return std::bit_cast<double>(low | high << 32);
}

std::vector<std::uint8_t> ByteView::copy(std::uint64_t position, std::uint64_t length,
                                         const Label &what) const {
  require(position, length, what);
  const auto part = bytes_.subspan(position - origin_, length);
  return {part.begin(), part.end()};
}

std::span<const std::uint8_t> ByteView::span(std::uint64_t position, std::uint64_t length,
                                             const Label &what) const {
  require(position, length, what);
  return bytes_.subspan(position - origin_, length);
}

std::span<const std::uint8_t> ByteView::place(std::uint64_t position, std::uint64_t length,
                                              const Label &what) const {
  // On this path require() can do nothing but throw, since it loads pages only when contains()
  // holds.
  if (!contains(position, length)) require(position, length, what);
  return bytes_.subspan(position - origin_, length);
}

ByteView ByteView::sub(std::uint64_t position, std::uint64_t length, const Label &what) const {
  // A narrower view reads its bytes in as it reads them.
  return ByteView(place(position, length, what), position, unit_, pages_);
}

std::string ByteView::c_string(std::uint64_t position, std::uint64_t max_length,
                               const Label &what) const {
  // The loop below indexes bytes_ directly, so the pages must be in before it starts. The range is
  // cut at end() because fewer than max_length bytes may be left, and the test with length 0 keeps
  // end() - position from wrapping.
  if (pages_ && contains(position, 0)) pages_->ensure(position, std::min(max_length, end() - position));
  std::string text;
  for (std::uint64_t i = 0; i < max_length; ++i) {
    // Tested byte by byte, so a string whose NUL comes in time is accepted even where max_length
    // would pass the end.
    if (!contains(position + i, 1))
      fail(position, what, "no NUL before the end of the bytes at " + hex(end()));
    const std::uint8_t c = bytes_[position + i - origin_];
    if (c == 0) return text;
    text.push_back(static_cast<char>(c));
  }
  // The NUL counts towards max_length, so the longest text returned has max_length - 1 characters.
  fail(position, what, "no NUL within " + std::to_string(max_length) + " bytes");
}

}  // namespace gaugehost
