/*
 * Decodes one module, runs the rule checks over it and returns the findings as a sorted report,
 * with helpers that turn a finding into text. check_module gets the records and a list of decode
 * problems, wraps both in one Checker and passes that to report_problems and then to the check
 * functions. The Checker answers their questions about sections and bitmaps, keeps each decoded
 * bitmap for later checks, and fills in a finding's location before adding it. A last sort puts
 * the findings in order by rule, gauge and element.
 */
#include "check/check.h"

#include <algorithm>

#include "check/rules.h"
#include "format/errors.h"
#include "format/text.h"
#include "sim/icon_callback.h"

namespace gaugehost {

// The switch has no default, so a compiler can warn when a new Rule lacks a name here; the "?" is
// reached only by a value outside the enum.
const char *rule_name(Rule rule) {
  switch (rule) {
    case Rule::boundary: return "Boundary";
    case Rule::writable_records: return "Writable records";
    case Rule::headers: return "Headers";
    case Rule::element_chains: return "Element chains";
    case Rule::bitmaps: return "Bitmaps";
    case Rule::calibration: return "Calibration";
    case Rule::failures_and_mouse_areas: return "Failures and mouse areas";
    case Rule::routines: return "Routines";
  }
  return "?";
}

const char *severity_name(Severity severity) { return severity == Severity::error ? "error" : "warning"; }

// Goes from the widest place to the narrowest and leaves out whatever is unset. A gauge without a
// readable name appears by its index, as "gauge 3", and an element that could not be read as plain
// "element 2", without kind or bitmap. With nothing set at all the location is "module".
std::string finding_location(const Finding &f) {
  static const std::string separator = " \u203a ";
  std::vector<std::string> parts;
  if (f.gauge >= 0)
    parts.push_back(f.gauge_name.empty() ? "gauge " + std::to_string(f.gauge) : printable(f.gauge_name));
  if (f.element >= 0) {
    std::string e = "element " + std::to_string(f.element);
    if (!f.element_kind.empty()) e += " (" + f.element_kind + ", bitmap " + std::to_string(f.resource_id) + ")";
    parts.push_back(e);
  }
  if (!f.record.empty()) parts.push_back(f.record);
  if (!f.field.empty()) parts.push_back(f.field);
  if (parts.empty()) parts.push_back("module");
  std::string out;
  // The separator goes in front of each part except the first, which is recognised by the text
  // still being empty.
  for (const std::string &p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

std::string finding_line(const Finding &f) {
  return std::string(severity_name(f.severity)) + ": " + finding_location(f) + ": " + rule_name(f.rule) + ": " +
         printable(f.message);
}

std::size_t CheckReport::count(Severity severity) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [&](const Finding &f) { return f.severity == severity; }));
}

// --- Checker ------------------------------------------------------------------

bool Checker::has_problem(DecodePart part, int gauge, int element) const {
  // All three must match exactly, so a problem recorded for one element does not count for its
  // gauge as a whole, which is asked about with element -1.
  return std::any_of(problems_.begin(), problems_.end(), [&](const DecodeProblem &p) {
    return p.part == part && p.gauge == gauge && p.element == element;
  });
}

// Finds the section that contains the whole span, not just its first byte; a span that runs over a
// section's end gives null, as does an address below the image base. The sums are 64-bit so that a
// section close to the top of the 32-bit range does not wrap round to a small end.
const SectionHeader *Checker::section_holding(std::uint64_t address, std::uint64_t size) const {
  const std::uint64_t base = pe().image_base();
  if (address < base) return nullptr;
  const std::uint64_t rva = address - base;
  for (const SectionHeader &s : pe().sections())
    if (rva >= s.rva && rva + size <= std::uint64_t(s.rva) + s.mapped_size()) return &s;
  return nullptr;
}

bool Checker::in_code(std::uint32_t address) const {
  const SectionHeader *s = section_holding(address);
  return s && s->executable();
}

std::string Checker::where(std::uint32_t address) const {
  const SectionHeader *s = section_holding(address);
  if (!s) return "no section";
  // Execute is tested before write, so a section with both rights is described as code.
  const std::string kind = s->executable() ? "code" : s->writable() ? "data" : "read-only";
  return kind + " section " + (s->name.empty() ? hex(s->rva) : printable(s->name));
}

// Looks the bitmap up and decodes it on the first request, then serves the stored result. Failures
// are stored as well: the entry then has no image and its problem text says why, so asking again
// costs nothing and gives the same message. Only a ModuleError becomes such an entry; other
// exceptions pass through to the caller.
const Checker::Decoded &Checker::decoded(std::uint32_t id) {
  auto it = bitmaps_.find(id);
  if (it != bitmaps_.end()) return it->second;
  Decoded d;
  if (const Resource *r = pe().find_resource(resource_type_bitmap, id)) {
    try {
      d.image = decode_dib(r->bytes(), "bitmap " + std::to_string(id));
    } catch (const ModuleError &e) {
      d.problem = e.what();
    }
  } else {
    d.problem = "bitmap " + std::to_string(id) + " does not exist in the module's resources";
  }
  return bitmaps_.emplace(id, std::move(d)).first->second;
}

// Null means the bitmap is missing or could not be decoded; bitmap_problem then gives the reason.
const IndexedImage *Checker::bitmap(std::uint32_t id) {
  const Decoded &d = decoded(id);
  return d.image ? &*d.image : nullptr;
}

const std::string &Checker::bitmap_problem(std::uint32_t id) { return decoded(id).problem; }

// The face is the first element in drawing order, and only if it is a static image. Null also
// covers a face whose bitmap cannot be decoded, so callers have to skip their comparisons with the
// face in that case.
const IndexedImage *Checker::face(const Gauge &g) {
  if (g.elements_in_order.empty() || g.elements_in_order[0].kind != ElementKind::static_image) return nullptr;
  return bitmap(g.elements_in_order[0].resource_id);
}

namespace {

// What every finding says: how bad, which rule, where in the image, and why.
Finding finding(Severity s, Rule r, std::string field, std::uint32_t address, std::string message) {
  Finding f;
  f.severity = s;
  f.rule = r;
  f.field = std::move(field);
  f.address = address;
  f.message = std::move(message);
  return f;
}

Finding gauge_part(Finding f, const Gauge &g) {
  f.gauge = static_cast<int>(g.index);
  f.gauge_name = g.name;
  return f;
}

}  // namespace

void Checker::module_finding(Severity s, Rule r, std::string record, std::string field, std::uint32_t address,
                             std::string message) {
  Finding f = finding(s, r, std::move(field), address, std::move(message));
  f.record = std::move(record);
  add(std::move(f));
}

void Checker::gauge_finding(Severity s, Rule r, const Gauge &g, std::string record, std::string field,
                            std::uint32_t address, std::string message) {
  Finding f = gauge_part(finding(s, r, std::move(field), address, std::move(message)), g);
  f.record = std::move(record);
  add(std::move(f));
}

// The element is its place in elements_in_order, and at() throws on an index past the end. Kind
// and bitmap id are copied into the finding, which therefore stays valid after the records are
// gone.
void Checker::element_finding(Severity s, Rule r, const Gauge &g, std::size_t element, std::string field,
                              std::uint32_t address, std::string message) {
  const Element &e = g.elements_in_order.at(element);
  Finding f = gauge_part(finding(s, r, std::move(field), address, std::move(message)), g);
  f.element = static_cast<int>(element);
  f.element_kind = element_kind_name(e.kind);
  f.resource_id = e.resource_id;
  add(std::move(f));
}

bool has_panel_services_entry(const ModuleRecords &records) {
  return std::any_of(records.import_table.begin(), records.import_table.end(),
                     [](const ImportTableEntry &e) { return e.service_id == panel_services_service_id; });
}

// --- What the decoder could not read --------------------------------------------

namespace {

// Each part the decoder stopped in becomes one error of the rule that part
// belongs to; the rules themselves leave those parts alone, so that one
// fault is said once.
void report_problems(Checker &c) {
  // Holds the rule of the problem reported before, for a gave_up entry, which has no rule of its
  // own. The starting value serves when gave_up comes first.
  Rule last = Rule::element_chains;
  for (const DecodeProblem &p : c.problems()) {
    Finding f;
    f.severity = Severity::error;
    f.message = p.message;
    f.gauge = p.gauge;
    f.element = p.element;
    const Gauge *g = nullptr;
    // Gauges are matched by their stored index, not by their place in this list, because a gauge
    // whose header could not be read may be absent from it. Without a match the name stays empty
    // and the location falls back to the number.
    for (const Gauge &each : c.records().gauges)
      if (static_cast<int>(each.index) == p.gauge) g = &each;
    if (g) f.gauge_name = g->name;
    // The problem may concern an element that never made it into the list, or no element at all
    // (-1), so the index is checked before kind and bitmap id are taken from it.
    if (g && p.element >= 0 && static_cast<std::size_t>(p.element) < g->elements_in_order.size()) {
      const Element &e = g->elements_in_order[static_cast<std::size_t>(p.element)];
      f.element_kind = element_kind_name(e.kind);
      f.resource_id = e.resource_id;
    }
    switch (p.part) {
      case DecodePart::linkage_export:
      case DecodePart::import_table_export: f.rule = Rule::boundary; f.record = "exports"; break;
      case DecodePart::linkage: f.rule = Rule::boundary; f.record = "Linkage"; break;
      case DecodePart::import_table: f.rule = Rule::boundary; f.record = "ImportTable"; break;
      case DecodePart::gauge_header: f.rule = Rule::headers; f.record = "header"; break;
      case DecodePart::gauge_name: f.rule = Rule::headers; f.record = "header"; f.field = "name"; break;
      case DecodePart::element_list: f.rule = Rule::element_chains; f.record = "header"; f.field = "elements"; break;
      case DecodePart::element: f.rule = Rule::element_chains; break;
      case DecodePart::children_list: f.rule = Rule::element_chains; f.field = "children"; break;
      case DecodePart::failure_list: f.rule = Rule::failures_and_mouse_areas; f.field = "failures"; break;
      case DecodePart::calibration_table: f.rule = Rule::calibration; f.field = "calibration"; break;
      case DecodePart::mouse_area_list: f.rule = Rule::failures_and_mouse_areas; f.field = "mouse_areas"; break;
      case DecodePart::gave_up: f.rule = last; break;
    }
    last = f.rule;
    c.add(std::move(f));
  }
}

}  // namespace

// The order at the start matters: the records are decoded while pe still holds the file, and only
// then are both moved into the module. The Checker gets report.findings to write to, so the report
// has to exist before it does.
CheckReport check_module(PeFile pe) {
  std::vector<DecodeProblem> problems;
  ModuleRecords records = decode_records(pe, problems);
  const Module module{std::move(pe), std::move(records)};

  CheckReport report;
  report.file = module.pe.name();
  report.gauges = module.records.gauges.size();
  Checker c(module, problems, report.findings);
  report_problems(c);
  check_boundary(c);
  check_writable_records(c);
  check_headers(c);
  check_element_chains(c);
  check_bitmaps(c);
  check_calibration(c);
  check_failures_and_mouse_areas(c);
  check_routines(c);

  // Rule by rule, then the module's own records before the gauges, gauge by
  // gauge, element by element; within that, in the order found.
  std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding &a, const Finding &b) {
    if (a.rule != b.rule) return a.rule < b.rule;
    if (a.gauge != b.gauge) return a.gauge < b.gauge;
    return a.element < b.element;
  });
  return report;
}

}  // namespace gaugehost
