/*
 * Fills an image buffer owned elsewhere from the module file, in pages of 4096 bytes, as ranges
 * are first asked for. The constructor flags the pages that still await file bytes, ensure() tests
 * those flags without a lock, and load() reads what is lacking under the mutex. A flag is set
 * after its page's bytes are in place, and the release store paired with ensure()'s acquire load
 * makes them visible to other threads.
 */
#include "format/image_pages.h"

#include <algorithm>

#include "format/errors.h"

namespace gaugehost {

ImagePages::ImagePages(std::ifstream file, const std::string &path, std::uint8_t *image, std::uint64_t image_size,
                       std::uint64_t origin, std::vector<Piece> pieces)
    : path_(path),
      image_(image),
      image_size_(image_size),
      origin_(origin),
      page_count_((image_size + page - 1) / page),
      pieces_(std::move(pieces)),
      loaded_(new std::atomic<bool>[page_count_]),
      file_(std::move(file)) {
  std::vector<bool> covered(page_count_, false);
  // The end is rounded up so that a partly covered page counts: a piece at rva 0x1800 of 0x1000
  // bytes marks pages 1 and 2.
  for (const Piece &p : pieces_)
    for (std::uint64_t k = p.rva / page; k < (p.rva + p.length + page - 1) / page; ++k) covered[k] = true;
  // A page no section lies on holds its zeros, or the headers, already.
  for (std::uint64_t k = 0; k < page_count_; ++k) loaded_[k].store(!covered[k], std::memory_order_relaxed);
}

void ImagePages::load(std::uint64_t first_page, std::uint64_t end_page) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  std::uint64_t k = first_page;
  while (k < end_page) {
    // Tested again under the lock, as another thread may have loaded the page since ensure()
    // looked.
    if (loaded_[k].load(std::memory_order_relaxed)) {
      ++k;
      continue;
    }
    // One read per piece for the whole run of pages not yet read.
    std::uint64_t run_end = k + 1;
    while (run_end < end_page && !loaded_[run_end].load(std::memory_order_relaxed)) ++run_end;
    // The last page may be partial: in an image of 5000 bytes, page 1 stops at 5000 and not at
    // 8192.
    const std::uint64_t from = k * page, to = std::min(run_end * page, image_size_);
    for (const Piece &p : pieces_) {
      const std::uint64_t begin = std::max(from, p.rva), end = std::min(to, p.rva + p.length);
      if (begin >= end) continue;
      file_.seekg(static_cast<std::streamoff>(p.file_offset + (begin - p.rva)));
      if (!file_.read(reinterpret_cast<char *>(image_ + begin), static_cast<std::streamsize>(end - begin)))
        throw ModuleError("cannot read module file " + path_ + ": it changed or went away after it was opened");
    }
    for (std::uint64_t j = k; j < run_end; ++j) loaded_[j].store(true, std::memory_order_release);
    k = run_end;
  }
}

}  // namespace gaugehost
