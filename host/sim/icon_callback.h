// Icon frames from the module's own value callbacks, run in the sandbox, and
// the one way every verb gets a sandbox ready for a module: its image mapped,
// its import table pointed at the recording services.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/elements.h"
#include "format/records.h"
#include "sim/sandbox.h"

namespace gaugehost {

inline constexpr std::uint32_t panel_services_service_id = 0x0F;

// A sandbox holding the module's image, with the address of its recording
// services table written into every import-table entry that asks for the
// panel services. A module whose image cannot be mapped is a ModuleError.
std::unique_ptr<Sandbox> open_module_sandbox(const Module &module, SandboxOptions options = {});

// The variable's value as the host writes it into an element's 8-byte
// value field: a little-endian 64-bit integer, rounded to the nearest whole
// number and held to that range (NaN writes 0), so that a callback reading
// the first 32 bits sees the value as a 32-bit integer, -1 as 0xFFFFFFFF.
std::uint64_t value_field_word(double value);

// Writes the variable's value into the icon's value field, as the host does
// before it calls the icon's value callback.
void write_icon_value(Sandbox &box, const Element &icon, double value);

// Chooses an icon's frame by running its value callback in the sandbox:
// writes the variable's value into the element (when the icon names a
// token), calls the callback with the element's address and reads the
// double it leaves in ST0. Icons without a callback fall back to the
// variable's value, or 0 without a token. A callback that faults ends in
// the sandbox's error.
class SandboxFrameSource final : public IconFrameSource {
 public:
  explicit SandboxFrameSource(const Module &module);
  double frame_index(const Element &icon, double value) override;

  // The instructions the last callback executed (0 if none ran).
  std::uint64_t last_instructions() const { return last_instructions_; }

 private:
  std::unique_ptr<Sandbox> box_;
  std::uint64_t last_instructions_ = 0;
};

// Makes every verb's icons use SandboxFrameSource; main() calls it once.
void use_sandbox_for_icon_frames();

}  // namespace gaugehost
