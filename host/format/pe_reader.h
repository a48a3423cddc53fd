// Reads a 32-bit Windows module file (PE32) without loading it: its headers,
// sections, the image as the loader would lay it out at its preferred base,
// base relocations, exports, imports, resources and the version block.
//
// One small type per structure on disk, named after what it holds. Every byte
// comes through ByteView, so a truncated, overlapping or looping file ends in
// a ModuleError that names what was being read and where.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/byte_view.h"
#include "format/mapped_image.h"

namespace gaugehost {

struct DosHeader {
  std::uint16_t magic = 0;      // "MZ"
  std::uint32_t nt_offset = 0;  // e_lfanew: file offset of the "PE\0\0" signature
};

struct FileHeader {
  std::uint16_t machine = 0;
  std::uint16_t section_count = 0;
  std::uint32_t time_stamp = 0;
  std::uint32_t symbol_table = 0;
  std::uint32_t symbol_count = 0;
  std::uint16_t optional_header_size = 0;
  std::uint16_t characteristics = 0;
};

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

enum DirectoryIndex : unsigned {
  directory_export = 0,
  directory_import = 1,
  directory_resource = 2,
  directory_base_relocation = 5,
  directory_import_address_table = 12,
};

struct OptionalHeader {
  std::uint16_t magic = 0;  // 0x10B for PE32
  std::uint8_t linker_major = 0, linker_minor = 0;
  std::uint32_t code_size = 0, initialized_data_size = 0, uninitialized_data_size = 0;
  std::uint32_t entry_point = 0;  // rva
  std::uint32_t code_base = 0, data_base = 0;
  std::uint32_t image_base = 0;
  std::uint32_t section_alignment = 0, file_alignment = 0;
  std::uint16_t os_major = 0, os_minor = 0;
  std::uint16_t image_major = 0, image_minor = 0;
  std::uint16_t subsystem_major = 0, subsystem_minor = 0;
  std::uint32_t win32_version = 0;
  std::uint32_t image_size = 0, headers_size = 0;
  std::uint32_t checksum = 0;
  std::uint16_t subsystem = 0, dll_characteristics = 0;
  std::uint32_t stack_reserve = 0, stack_commit = 0, heap_reserve = 0, heap_commit = 0;
  std::uint32_t loader_flags = 0;
  std::uint32_t directory_count = 0;
  std::array<DataDirectory, 16> directories{};
};

struct SectionHeader {
  std::string name;  // up to 8 bytes, NUL-padded on disk
  std::uint32_t virtual_size = 0;
  std::uint32_t rva = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t relocations_offset = 0, line_numbers_offset = 0;
  std::uint16_t relocation_count = 0, line_number_count = 0;
  std::uint32_t characteristics = 0;

  // What the loader maps: the virtual size, or the raw size when a linker
  // left the virtual size 0.
  std::uint32_t mapped_size() const { return virtual_size ? virtual_size : raw_size; }
  bool executable() const { return characteristics & 0x20000000u; }
  bool readable() const { return characteristics & 0x40000000u; }
  bool writable() const { return characteristics & 0x80000000u; }
};

// One 32-bit address the loader would fix up (type 3, HIGHLOW); the padding
// entries (type 0) are not kept.
struct Relocation {
  std::uint32_t rva = 0;
  std::uint16_t type = 0;
};

struct ExportSymbol {
  std::string name;  // empty when exported by ordinal only
  std::uint32_t ordinal = 0;
  std::uint32_t rva = 0;
  std::string forwarder;  // set when the rva points into the export directory
};

struct ExportDirectory {
  bool present = false;
  std::string module_name;
  std::uint32_t ordinal_base = 0;
  std::vector<ExportSymbol> symbols;  // in ordinal order
};

struct ImportedFunction {
  std::string name;            // empty when imported by ordinal
  std::uint16_t ordinal_or_hint = 0;
  bool by_ordinal = false;
};

struct ImportedModule {
  std::string name;
  std::uint32_t address_table = 0;  // rva of its import address table
  std::vector<ImportedFunction> functions;
};

// A resource's place in the directory tree. Names are kept as UTF-8; a
// resource named by number has an empty name.
struct ResourceKey {
  std::uint32_t type = 0;
  std::string type_name;
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t language = 0;
};

class ImagePages;

struct Resource {
  ResourceKey key;
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  std::uint32_t code_page = 0;
  // Its bytes where they lie in the image, not a copy: the bitmaps are
  // nearly the whole file. Valid while the PeFile, or a copy of it, lives.
  // From a file opened to be read on demand, they are read now if they
  // have not been (a ModuleError if the file changed since).
  std::span<const std::uint8_t> bytes() const;

  // Where they lie, and what reads them in (null when read already).
  std::span<const std::uint8_t> place;
  const ImagePages *pages = nullptr;
};

inline constexpr std::uint32_t resource_type_bitmap = 2;
inline constexpr std::uint32_t resource_type_version = 16;

struct VersionFixed {
  std::uint32_t signature = 0;  // 0xFEEF04BD
  std::uint32_t structure_version = 0;
  std::uint32_t file_version_ms = 0, file_version_ls = 0;
  std::uint32_t product_version_ms = 0, product_version_ls = 0;
  std::uint32_t flags_mask = 0, flags = 0;
  std::uint32_t os = 0, type = 0, subtype = 0;
  std::uint32_t date_ms = 0, date_ls = 0;
};

struct VersionStringTable {
  std::string key;  // "040904B0": language and code page in hex
  std::vector<std::pair<std::string, std::string>> strings;  // in file order
};

struct VersionInfo {
  bool present = false;
  VersionFixed fixed;
  std::vector<VersionStringTable> string_tables;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
};

// How PeFile::open reads the sections: all of them at once, or each page
// of the image when something first reads it (what a short-lived verb that
// looks at a few bitmaps wants; the file stays open for it). Either way a
// file reads to the same PeFile, or to the same ModuleError.
enum class Reading { whole, on_demand };

class PeFile {
 public:
  // Reads `bytes`; `name` (the path) only appears in messages.
  static PeFile parse(std::vector<std::uint8_t> bytes, std::string name);
  static PeFile open(const std::string &path, Reading reading = Reading::whole);

  const std::string &name() const { return name_; }
  std::uint64_t file_size() const { return file_size_; }
  const DosHeader &dos() const { return dos_; }
  const FileHeader &file_header() const { return file_header_; }
  const OptionalHeader &optional_header() const { return optional_; }
  const std::vector<SectionHeader> &sections() const { return sections_; }
  const std::vector<Relocation> &relocations() const { return relocations_; }
  const ExportDirectory &exports() const { return exports_; }
  const std::vector<ImportedModule> &imports() const { return imports_; }
  const std::vector<Resource> &resources() const { return resources_; }
  const VersionInfo &version() const { return version_; }

  std::uint32_t image_base() const { return optional_.image_base; }
  // The image laid out at its preferred base; positions are addresses.
  ByteView image() const;
  // All of it (read in now, if the file was opened to be read on demand).
  std::span<const std::uint8_t> image_bytes() const;

  // The export's absolute address at the preferred base; a ModuleError when
  // the module does not export it.
  std::uint32_t export_address(const std::string &name) const;
  std::uint32_t export_address(std::uint32_t ordinal) const;

  // The first resource of that type and id, in any language; null if none.
  const Resource *find_resource(std::uint32_t type, std::uint32_t id) const;

  // The image as it would lie at `base`: every HIGHLOW relocation moved by
  // the difference. Returns the bytes only.
  std::vector<std::uint8_t> image_at(std::uint32_t base) const;

  // The image as mapped: sections with their rights and the ranges of the
  // import address tables, for whoever maps it (the emulator).
  MappedImage mapped_image() const;

 private:
  // Reads `length` bytes at file offset `offset` into `to`, the image at
  // `rva`; a ModuleError when the file holds fewer.
  using RawReader =
      std::function<void(std::uint64_t offset, std::uint64_t length, std::uint64_t rva, std::uint8_t *to)>;
  static std::optional<PeFile> read_in_place(std::ifstream &in, std::uint64_t size, const std::string &path,
                                             Reading reading);
  void read_headers();
  // A file too short for what its headers say is truncated, and told so
  // before the read that fails: `need` is the size they say it has, and
  // [at, at + length) the part being read, named `what`.
  void require_in_file(std::uint64_t at, std::uint64_t length, const Label &what, std::uint64_t need) const;
  // A file that does not start with "MZ": named, with what it looks like.
  [[noreturn]] void refuse_as_no_module() const;
  void lay_out_image(const RawReader &read_raw);
  void read_directories();
  void read_relocations();
  void read_exports();
  void read_imports();
  void read_resources();
  void read_version();
  ByteView file() const;
  ByteView directory_view(DirectoryIndex index, const char *what) const;

  std::string name_;
  std::vector<std::uint8_t> file_;  // the file, or its headers when read in place
  std::uint64_t file_size_ = 0;
  // Never changed once laid out, so copies of a PeFile share it and the
  // resources' bytes stay where they point. Zeroed by calloc, whose fresh
  // pages are zero already: the gaps between sections cost no pass over
  // the image's 1.5 MB, and a page nothing is read into is never touched.
  std::shared_ptr<const std::uint8_t[]> image_;
  // Set when the sections are read as they are first read.
  std::shared_ptr<const ImagePages> pages_;
  DosHeader dos_;
  FileHeader file_header_;
  OptionalHeader optional_;
  std::vector<SectionHeader> sections_;
  std::vector<Relocation> relocations_;
  ExportDirectory exports_;
  std::vector<ImportedModule> imports_;
  std::vector<Resource> resources_;
  VersionInfo version_;
};

// "1.0.0.0" from the two words of a version.
std::string version_text(std::uint32_t most_significant, std::uint32_t least_significant);

}  // namespace gaugehost
