// A module's image as its loader would lay it out: the bytes from the base,
// each section with its rights, and where the import address tables lie.
// The reader makes it (PeFile::mapped_image); the emulator maps it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gaugehost {

struct MappedSection {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;  // bytes mapped (virtual size)
  bool executable = false;
  bool writable = false;
  std::string name;  // for error messages (".text"); may be empty
};

// The module's image as its loader would lay it out at `base`.
struct MappedImage {
  std::uint32_t base = 0;
  std::vector<std::uint8_t> bytes;  // the image from `base`, size = size of image
  std::vector<MappedSection> sections;
  // Import address table ranges (rva, size): calls through them are faults,
  // since the sandbox provides no imported routines.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> import_ranges;
  // Ranges may overlap (a module's own table and the whole directory).
  // Optional: the name ("KERNEL32.dll!Sleep") of the import behind an entry,
  // by the entry's rva, so that a call into an import is named.
  std::map<std::uint32_t, std::string> import_names;
};

}  // namespace gaugehost
