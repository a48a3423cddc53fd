// libFuzzer target for the panel.cfg reader and editor: one file.
#include <cstddef>
#include <cstdint>

#include "fuzz_panel_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::parse_panel_cfg_input({data, size});
  return 0;
}
