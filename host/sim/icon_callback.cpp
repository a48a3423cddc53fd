/*
 * Gets an icon's frame index by running its value callback in a Sandbox holding the module's
 * image. Once use_sandbox_for_icon_frames has installed the factory, a source made here keeps one
 * sandbox for its callbacks, and each request writes the icon's value before calling.
 */
#include "sim/icon_callback.h"

#include <cmath>

#include "format/errors.h"

namespace gaugehost {

std::unique_ptr<Sandbox> open_module_sandbox(const Module &module, SandboxOptions options) {
  std::unique_ptr<Sandbox> box;
  try {
    box = std::make_unique<Sandbox>(module.pe.mapped_image(), options);
  } catch (const SandboxError &e) {
    throw ModuleError(module.pe.name() + ": the image cannot be mapped for its routines: " + e.what());
  }
  // Matching entries get the sandbox's services address four bytes in; this must precede the first
  // callback run.
  for (const ImportTableEntry &entry : module.records.import_table)
    if (entry.service_id == panel_services_service_id) box->write_u32(entry.address + 4, box->services_address());
  return box;
}

// Gives the rounded value as a signed 64-bit pattern: 2.5 becomes 3, -1 becomes all one bits. NaN
// and out-of-range values are settled before the cast, which would be undefined for them.
std::uint64_t value_field_word(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is the first double past the range; -2^63 is the last inside it.
  if (rounded >= 9223372036854775808.0) return 0x7FFFFFFFFFFFFFFFull;
  if (rounded < -9223372036854775808.0) return 0x8000000000000000ull;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded));
}

void write_icon_value(Sandbox &box, const Element &icon, double value) {
  const std::uint64_t word = value_field_word(value);
  // Low half first, the little-endian order of a 64-bit integer.
  box.write_u32(icon.value_address(), static_cast<std::uint32_t>(word));
  box.write_u32(icon.value_address() + 4, static_cast<std::uint32_t>(word >> 32));
}

SandboxFrameSource::SandboxFrameSource(const Module &module) : box_(open_module_sandbox(module)) {}

double SandboxFrameSource::frame_index(const Element &icon, double value) {
  // Cleared first, so an icon answered by value or a failed call does not keep the previous count.
  last_instructions_ = 0;
  if (icon.value_callback == 0) return icon.variable.token != 0 ? value : 0.0;
  if (icon.variable.token != 0) write_icon_value(*box_, icon, value);
  try {
    const SandboxResult r = box_->call(icon.value_callback, {icon.address}, true);
    last_instructions_ = r.instructions;
    return *r.st0;
  } catch (const SandboxError &e) {
    throw ModuleError("the value callback of the icon at " + hex(icon.address) + " failed: " + e.what());
  }
}

void use_sandbox_for_icon_frames() {
  set_icon_frame_source_factory(
      [](const Module &module) -> std::unique_ptr<IconFrameSource> { return std::make_unique<SandboxFrameSource>(module); });
}

}  // namespace gaugehost
