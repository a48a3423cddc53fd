// libFuzzer target for the module reader: a whole module file.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::read_module_input({data, size});
  return 0;
}
