// What each fuzz target does with one input, kept apart from libFuzzer so
// that the native tests can replay every input the fuzzers ever found, under
// the ordinary build and the sanitizer build alike.
//
// Each function feeds the bytes to one part of gaugehost's reading code and
// goes on with whatever it got back, the way the verbs would. A ModuleError
// is the expected answer to a broken input and is swallowed; anything else
// (another exception, a broken invariant, a sanitizer report) is a finding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gaugehost {
class PeFile;
}

namespace fuzz {

// The bytes as a whole module file: headers, sections, relocations,
// exports, imports, resources, the version block, then the records.
// Returns the ModuleError's message, or "" when the file was read whole.
std::string read_module_input(std::span<const std::uint8_t> bytes);

// The bytes as a laid-out image holding gauge records (see record_input
// below), decoded from Linkage on and every gauge composed.
std::string decode_records_input(std::span<const std::uint8_t> bytes);

// The bytes as one bitmap resource: an 8-bit DIB without its file header.
std::string decode_dib_input(std::span<const std::uint8_t> bytes);

// The records target's input:
//   u32 image base, u32 rva of Linkage, u32 rva of ImportTable,
//   then the image from rva 0x1000 on.
// record_module_file wraps it in a module file whose only section holds
// those bytes and whose export directory names Linkage and ImportTable at
// the given rvas; record_input is the reverse, for seeds taken from a real
// module: only the sections its records lie in (not the code before them,
// the exports and imports after them, nor the resources, which the decoder
// never reads), the base raised by the pages left out before them.
inline constexpr std::uint32_t record_image_rva = 0x1000;
std::vector<std::uint8_t> record_module_file(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> record_input(const gaugehost::PeFile &module);

}  // namespace fuzz
