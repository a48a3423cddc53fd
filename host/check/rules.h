// What the rule files share: the module being checked, what the decoder
// could not read, the bitmaps decoded once, and one way to add a finding.
// Each rule lives in its own check_<rule>.cpp and reports through Checker.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "format/dib.h"
#include "format/records.h"

namespace gaugehost {

class Checker {
 public:
  Checker(const Module &module, const std::vector<DecodeProblem> &problems, std::vector<Finding> &findings)
      : module_(module), problems_(problems), findings_(findings) {}

  const Module &module() const { return module_; }
  const PeFile &pe() const { return module_.pe; }
  const ModuleRecords &records() const { return module_.records; }
  const std::vector<DecodeProblem> &problems() const { return problems_; }

  // True when the decoder stopped in that part of that gauge and element.
  bool has_problem(DecodePart part, int gauge = -1, int element = -1) const;

  // The section that holds [address, address + size) whole, or null.
  const SectionHeader *section_holding(std::uint64_t address, std::uint64_t size = 1) const;
  bool in_code(std::uint32_t address) const;
  // "data section .data", "read-only section .rdata", "no section": where
  // an address lies, for messages.
  std::string where(std::uint32_t address) const;

  // The bitmap resource `id` decoded, or null when there is none or it is
  // not an 8-bit DIB (the Bitmaps rule says which).
  const IndexedImage *bitmap(std::uint32_t id);
  // Why bitmap(id) is null: "" when it decoded.
  const std::string &bitmap_problem(std::uint32_t id);
  // The gauge's face: the bitmap of its first element, when that is a static image.
  const IndexedImage *face(const Gauge &gauge);

  // A finding about the module's own records, a gauge, or an element of it.
  void module_finding(Severity s, Rule r, std::string record, std::string field, std::uint32_t address,
                      std::string message);
  void gauge_finding(Severity s, Rule r, const Gauge &g, std::string record, std::string field,
                     std::uint32_t address, std::string message);
  void element_finding(Severity s, Rule r, const Gauge &g, std::size_t element, std::string field,
                       std::uint32_t address, std::string message);
  void add(Finding finding) { findings_.push_back(std::move(finding)); }

 private:
  struct Decoded {
    std::optional<IndexedImage> image;
    std::string problem;
  };
  const Decoded &decoded(std::uint32_t id);

  const Module &module_;
  const std::vector<DecodeProblem> &problems_;
  std::vector<Finding> &findings_;
  std::map<std::uint32_t, Decoded> bitmaps_;
};

// One function per rule, run in Rule order.
void check_boundary(Checker &c);
void check_writable_records(Checker &c);
void check_headers(Checker &c);
void check_element_chains(Checker &c);
void check_bitmaps(Checker &c);
void check_calibration(Checker &c);
void check_failures_and_mouse_areas(Checker &c);
void check_routines(Checker &c);

// The panel-services entry every routine reaches the host through; without
// it the routines are not run (Boundary says why).
bool has_panel_services_entry(const ModuleRecords &records);

}  // namespace gaugehost
