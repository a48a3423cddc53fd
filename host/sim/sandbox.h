// Runs a module's routines inside an x86 emulator, never natively. The image
// is mapped at its preferred base with each section's own rights (code
// executable, data writable, nothing else), beside a stack and a table of
// panel-service stubs that record every call the routine makes.
//
// Any fault ends the call with a SandboxError naming what happened: a runaway
// routine (instruction budget), a write to code or outside the image, a jump
// to an unmapped address or into an import, a callee that did not pop its
// arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/mapped_image.h"

namespace gaugehost {

struct ServiceCallRecord {
  int slot = 0;
  std::vector<std::uint32_t> args;
};

struct SandboxResult {
  std::uint32_t eax = 0;
  std::optional<double> st0;  // set when the caller asked for a double result
  std::uint64_t instructions = 0;
  std::vector<ServiceCallRecord> service_calls;
};

class SandboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SandboxOptions {
  std::uint64_t instruction_budget = 1'000'000;
  // What every service slot answers, for the gauge services' results.
  std::uint32_t service_result = 0;
  // Wall-clock limit of one call, behind the instruction budget; 0: none.
  std::uint64_t time_limit_us = 5'000'000;
};

// Words of arguments a panel-service slot takes (__stdcall, so its stub pops
// them): two for slots 25, 28 and 36 (send_event), one for every other.
int panel_service_argument_words(int slot);

class Sandbox {
 public:
  explicit Sandbox(const MappedImage &image, SandboxOptions options = {});
  ~Sandbox();
  Sandbox(const Sandbox &) = delete;
  Sandbox &operator=(const Sandbox &) = delete;

  // Address of the recording PanelServices table inside the emulator; the
  // host writes it into the module's ImportTable with write_u32.
  std::uint32_t services_address() const;
  std::uint32_t image_base() const;

  // Changes what every service slot answers from the next call on.
  void set_service_result(std::uint32_t result);

  // Reads and writes emulator memory (image or stack), bounds-checked.
  std::uint32_t read_u32(std::uint32_t address) const;
  void write_u32(std::uint32_t address, std::uint32_t value);
  void write_bytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes);
  std::vector<std::uint8_t> read_bytes(std::uint32_t address, std::uint32_t size) const;

  // Calls `routine` (an absolute address) __stdcall with `args` pushed right
  // to left. `want_double` reads the result from ST0.
  SandboxResult call(std::uint32_t routine, const std::vector<std::uint32_t> &args,
                     bool want_double = false);

  // The emulator and its bookkeeping; named here so its hooks can reach it.
  struct State;

 private:
  State *state_;
};

}  // namespace gaugehost
