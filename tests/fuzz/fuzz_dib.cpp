// libFuzzer target for the DIB decoder: one bitmap resource.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::decode_dib_input({data, size});
  return 0;
}
