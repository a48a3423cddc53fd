// libFuzzer target for the BMP reader: one window background file.
#include <cstddef>
#include <cstdint>

#include "fuzz_panel_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::decode_bmp_input({data, size});
  return 0;
}
