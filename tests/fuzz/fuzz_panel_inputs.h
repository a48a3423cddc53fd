// What the panel fuzz targets do with one input, apart from libFuzzer like
// fuzz_inputs.h: a panel.cfg read, written back and edited, and a window
// background read. A broken invariant aborts; a refused input is expected.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

// The bytes as a panel.cfg: parsed, written back (which must give the same
// bytes), in one window or virtual cockpit (picked by the input) one gauge
// moved and one added (each edit must change that one line and read back
// with the new numbers, its parameter and form kept), every window and
// virtual cockpit laid out, its gauges' numbers within their lines, its
// problems among the file's, its names printed as UTF-8.
// Returns the number of problems found in the file.
std::size_t parse_panel_cfg_input(std::span<const std::uint8_t> bytes);

// The bytes as a whole .bmp file. Returns the ModuleError's message, or ""
// when the bitmap was read.
std::string decode_bmp_input(std::span<const std::uint8_t> bytes);

}  // namespace fuzz
