// libFuzzer target for the record decoder: an image of gauge records.
#include <cstddef>
#include <cstdint>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::decode_records_input({data, size});
  return 0;
}
