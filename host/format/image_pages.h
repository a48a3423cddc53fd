// A module image whose sections are read from the file a page at a time, as
// the bytes are first read, rather than all at once when the file is opened.
// `gaugehost list` reads a few kilobytes of records and `render` three
// bitmaps of a 1.5 MB file; reading and faulting in the rest cost them more
// than everything else they do.
//
// Every read of the image goes through a ByteView that asks for its range
// first, so what is read is what the whole file would have given: the same
// bytes, the same errors. Reading the file again can only fail if it
// changed or vanished since it was opened; that is a ModuleError too.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace gaugehost {

class ImagePages {
 public:
  // A run of the file laid at `rva` in the image.
  struct Piece {
    std::uint64_t rva = 0;
    std::uint64_t file_offset = 0;
    std::uint64_t length = 0;
  };

  // `file` is the module file, open at `path`; `image` (image_size bytes,
  // zero or the headers where no piece lies) outlives this; `origin` is the
  // address of its first byte, as ByteView positions count. Each piece lies
  // in the image and in the file.
  ImagePages(std::ifstream file, const std::string &path, std::uint8_t *image, std::uint64_t image_size,
             std::uint64_t origin, std::vector<Piece> pieces);

  // Makes [address, address + length) hold the file's bytes; the range lies
  // in the image (the caller's bounds check came first).
  void ensure(std::uint64_t address, std::uint64_t length) const {
    const std::uint64_t first = (address - origin_) / page, last = (address - origin_ + length + page - 1) / page;
    for (std::uint64_t p = first; p < last; ++p)
      if (!loaded_[p].load(std::memory_order_acquire)) return load(first, last);
  }
  // The same for bytes of the image itself.
  void ensure(std::span<const std::uint8_t> bytes) const {
    ensure(origin_ + static_cast<std::uint64_t>(bytes.data() - image_), bytes.size());
  }
  void ensure_all() const { ensure(origin_, image_size_); }

 private:
  static constexpr std::uint64_t page = 4096;
  void load(std::uint64_t first_page, std::uint64_t end_page) const;

  std::string path_;
  std::uint8_t *image_;
  std::uint64_t image_size_;
  std::uint64_t origin_;
  std::uint64_t page_count_;
  std::vector<Piece> pieces_;  // in rva order
  std::unique_ptr<std::atomic<bool>[]> loaded_;  // page_count_ flags
  mutable std::mutex mutex_;
  mutable std::ifstream file_;
};

}  // namespace gaugehost
