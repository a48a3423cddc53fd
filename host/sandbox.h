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

namespace gaugehost {

struct SandboxSection {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;  // bytes mapped (virtual size)
  bool executable = false;
  bool writable = false;
  std::string name;  // for error messages; may be empty
};

// The module's image as its loader would lay it out at `base`.
struct SandboxImage {
  std::uint32_t base = 0;
  std::vector<std::uint8_t> bytes;  // the image from `base`, size = size of image
  std::vector<SandboxSection> sections;
  // Import address table ranges (rva, size): calls through them are faults,
  // since the sandbox provides no imported routines.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> import_ranges;
  // Ranges may overlap (a module's own table and the whole directory).
  // Optional: the name ("KERNEL32.dll!Sleep") of the import behind an entry,
  // by the entry's rva, so that a call into an import is named.
  std::map<std::uint32_t, std::string> import_names;
};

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
  explicit Sandbox(const SandboxImage &image, SandboxOptions options = {});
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
