// The records in memory against the module's file: every byte as built,
// except that where the file lists a base relocation the loaded word is the
// file's word moved by exactly as far as the loader moved the module. At the
// preferred base that distance is 0; in the --moved runs it is not.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"
#include "record_snapshot.h"

namespace {

// The module's file, read whole, with its headers and section table.
class ModuleFile {
 public:
  explicit ModuleFile(HMODULE module) {
    char name[MAX_PATH];
    if (!GetModuleFileNameA(module, name, sizeof name)) return;
    std::FILE *f = std::fopen(name, "rb");
    if (!f) return;
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
      bytes_.insert(bytes_.end(), chunk, chunk + n);
    std::fclose(f);
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes_.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        bytes_.size() < static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32))
      return;
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(bytes_.data() + dos->e_lfanew);
    const std::size_t table = static_cast<std::size_t>(dos->e_lfanew) + sizeof(std::uint32_t) +
                              sizeof(IMAGE_FILE_HEADER) + nt_->FileHeader.SizeOfOptionalHeader;
    const std::size_t count = nt_->FileHeader.NumberOfSections;
    if (nt_->Signature != IMAGE_NT_SIGNATURE ||
        bytes_.size() < table + count * sizeof(IMAGE_SECTION_HEADER)) {
      nt_ = nullptr;
      return;
    }
    const auto *first = reinterpret_cast<const IMAGE_SECTION_HEADER *>(bytes_.data() + table);
    sections_.assign(first, first + count);
  }

  bool ok() const { return nt_ != nullptr; }
  const IMAGE_NT_HEADERS32 &nt() const { return *nt_; }

  // The byte the file puts at `rva` of the image: from a section's raw data,
  // or 0 past it (where the loader fills zeros).
  std::uint8_t byte_at(std::uint32_t rva) const {
    for (const IMAGE_SECTION_HEADER &s : sections_) {
      if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.Misc.VirtualSize) continue;
      const std::uint32_t into = rva - s.VirtualAddress;
      if (into >= s.SizeOfRawData || s.PointerToRawData + into >= bytes_.size()) return 0;
      return bytes_[s.PointerToRawData + into];
    }
    return 0;
  }

  std::uint32_t u32_at(std::uint32_t rva) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | byte_at(rva + i);
    return v;
  }

  // The RVAs of the 32-bit words the base relocation table names. False, and
  // `bad_type` set, for an entry of any other kind than a whole 32-bit word.
  bool relocation_sites(std::vector<std::uint32_t> &sites, int &bad_type) const {
    const IMAGE_DATA_DIRECTORY &dir =
        nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    for (std::uint32_t at = dir.VirtualAddress; at + 8 <= dir.VirtualAddress + dir.Size;) {
      const std::uint32_t page = u32_at(at);
      const std::uint32_t block = u32_at(at + 4);
      if (block < 8) break;
      for (std::uint32_t e = at + 8; e + 2 <= at + block; e += 2) {
        const std::uint16_t entry = static_cast<std::uint16_t>(byte_at(e) | byte_at(e + 1) << 8);
        const int type = entry >> 12;
        if (type == IMAGE_REL_BASED_ABSOLUTE) continue;  // padding
        if (type != IMAGE_REL_BASED_HIGHLOW) {
          bad_type = type;
          return false;
        }
        sites.push_back(page + (entry & 0xFFF));
      }
      at += block;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  const IMAGE_NT_HEADERS32 *nt_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

}  // namespace

PROBE_GROUP(as_built) {
  const ModuleFile file(probe.module);
  if (!probe.check(file.ok(), "cannot read the module's file")) return;
  std::vector<std::uint32_t> sites;
  int bad_type = 0;
  if (!probe.check(file.relocation_sites(sites, bad_type), "a base relocation of type %d",
                   bad_type))
    return;
  probe.check(!sites.empty(), "the file lists no base relocations");
  const std::uint32_t moved_by = address_of(probe.module) - file.nt().OptionalHeader.ImageBase;

  int pointers = 0;
  for (const RecordSpan &span : record_spans(probe.linkage, probe.imports)) {
    if (!probe.check(in_module_image(probe.module, span.start, span.size),
                     "%s at %s lies outside the module", span.what,
                     Probe::show(span.start).c_str()))
      continue;
    const std::uint32_t rva = address_of(span.start) - address_of(probe.module);
    std::vector<std::uint8_t> want(span.size);
    for (std::uint32_t i = 0; i < span.size; ++i) want[i] = file.byte_at(rva + i);
    for (std::uint32_t site : sites) {
      if (site < rva || site - rva + 4 > span.size) continue;
      const std::uint32_t word = file.u32_at(site) + moved_by;
      std::memcpy(&want[site - rva], &word, 4);
      ++pointers;
    }
    for (std::uint32_t i = 0; i < span.size; ++i) {
      if (span.start[i] == want[i]) continue;
      probe.check(false, "%s at %s: byte 0x%x is 0x%02x, the file moved by 0x%08x gives 0x%02x",
                  span.what, Probe::show(span.start).c_str(), i, span.start[i], moved_by, want[i]);
      break;
    }
  }
  // Linkage alone names the two routines and twelve headers.
  probe.check(pointers >= 14, "only %d base relocations fall inside the records", pointers);
}
