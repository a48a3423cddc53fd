// A tiny gauge module built in memory for the reader and decoder tests: a
// code section with one `ret`, and one data section holding the exports, a
// resource directory with two 8-bit bitmaps and a version block, Linkage,
// ImportTable and one gauge (a face and a needle, a failure list shared by
// both, three mouse areas). Tests break one thing in it and read it back.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <vector>

namespace tiny {

inline constexpr std::uint32_t image_base = 0x10000000;
inline constexpr std::uint32_t text_rva = 0x1000;
inline constexpr std::uint32_t data_rva = 0x2000;

// File offsets fixed by the layout below.
inline constexpr std::uint32_t nt_offset = 0x40;
inline constexpr std::uint32_t section_table = nt_offset + 4 + 20 + 224;

struct Module {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data;
  std::uint32_t export_rva = 0, export_size = 0;
  std::uint32_t resource_rva = 0, resource_size = 0;
  std::uint32_t relocation_rva = 0, relocation_size = 0;

  // Addresses of the records, for tests to patch.
  std::uint32_t import_table = 0, linkage = 0, gauge = 0, name = 0, face_list = 0, face = 0,
                needle_list = 0, needle = 0, calibration = 0, failures = 0, mouse_areas = 0,
                export_names = 0, export_ordinals = 0, export_directory = 0;
  // The gauge table's first slot: the one address the relocation block fixes.
  std::uint32_t gauge_table = 0;
  std::uint32_t relocation_block = 0;
  // In the resource tree: the root, the target word of the bitmap type's
  // entry, of the face bitmap's language entry, the three language
  // directories (face, needle, version) and the face's data entry.
  std::uint32_t resource_root = 0, bitmap_type_target = 0, face_language_target = 0,
                face_data_entry = 0;
  std::uint32_t language_directories[3] = {};
  std::uint32_t version_block = 0;
  std::uint32_t face_bitmap_id = 100, needle_bitmap_id = 101;

  std::uint32_t u32(std::uint32_t address) const;
  void set_u32(std::uint32_t address, std::uint32_t value);
  void set_f64(std::uint32_t address, double value);

  // The whole PE32 file.
  std::vector<std::uint8_t> file() const;
};

Module make();

// An 8-bit bottom-up DIB without file header; `rows` top row first, one
// palette index per pixel; palette entry i is (i, 2i, 3i) except 0, black.
std::vector<std::uint8_t> dib(const std::vector<std::vector<std::uint8_t>> &rows);

void put_u32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset);

// Writes `bytes` to a fresh file under the test's temporary folder.
std::string write_temp(const std::string &name, const std::vector<std::uint8_t> &bytes);

}  // namespace tiny
