// Boundary and Writable records: the module's exports, imports, relocations,
// ImportTable and Linkage, and where the records the host writes into lie.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "check/rules.h"
#include "format/record_layout.h"
#include "format/text.h"
#include "sim/icon_callback.h"

namespace gaugehost {

namespace {

// Libraries that every Windows the simulator runs on carries; a module that
// imports anything else may not load on a pilot's machine.
constexpr std::array<std::string_view, 14> system_libraries = {
    "kernel32.dll", "user32.dll",   "gdi32.dll",   "advapi32.dll", "msvcrt.dll",  "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "winmm.dll",   "version.dll", "wsock32.dll", "winspool.drv"};

// Takes its text by value, so the caller's name keeps its spelling for the messages.
std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

}  // namespace

// Each block tests one part of the module on its own and records findings instead of returning, so
// one broken part does not hide the next. Blocks that rest on decoded records run only if the
// decoder reported no problem with them.
void check_boundary(Checker &c) {
  const PeFile &pe = c.pe();
  const ModuleRecords &m = c.records();

  for (const ExportSymbol &s : pe.exports().symbols) {
    if (s.name == "ImportTable" || s.name == "Linkage") continue;
    // An export without a name is shown by its ordinal: ordinal 7 becomes "#7".
    const std::string name = s.name.empty() ? "#" + std::to_string(s.ordinal) : printable(s.name);
    c.module_finding(Severity::error, Rule::boundary, "exports", name, 0,
                     "the module exports " + name + "; a gauge module exports ImportTable and Linkage and nothing else");
  }

  if (!c.has_problem(DecodePart::import_table_export) && !c.has_problem(DecodePart::import_table)) {
    // check_routines returns early on this same test, so the suffix about routines not being run
    // appears exactly when it skips them.
    const bool services = has_panel_services_entry(m);
    const std::string not_run = services ? "" : "; no routine was run, since none could reach the host's services";
    // The empty case must come first, since the next branch reads entry 0.
    if (m.import_table.empty()) {
      c.module_finding(Severity::error, Rule::boundary, "ImportTable", "entries[0]", m.import_table_address,
                       "the table holds only its end entry; the host's panel services (service_id 15) have no "
                       "entry to be written into" + not_run);
    } else if (m.import_table[0].service_id != panel_services_service_id) {
      c.module_finding(Severity::error, Rule::boundary, "ImportTable", "entries[0].service_id",
                       m.import_table[0].address,
                       "service_id " + std::to_string(m.import_table[0].service_id) +
                           ", not 15 (the host's panel services)" + not_run);
    }
    // Starts at 1 because entry 0 has been judged above; with an empty table or a single entry the
    // loop does nothing.
    for (std::size_t i = 1; i < m.import_table.size(); ++i)
      c.module_finding(Severity::warning, Rule::boundary, "ImportTable",
                       "entries[" + std::to_string(i) + "].service_id", m.import_table[i].address,
                       "service_id " + std::to_string(m.import_table[i].service_id) +
                           " before the end entry; the table holds the panel services (15) and then its end");
  }

  // The gauge table belongs to Linkage: its null must come before the
  // section that holds the record ends, not somewhere in what follows it.
  if (!c.has_problem(DecodePart::linkage_export) && !c.has_problem(DecodePart::linkage)) {
    // The record, then four bytes for each gauge address and four for the closing null: three
    // gauges add 16 bytes. The 4ull keeps the sum in 64 bits.
    const std::uint64_t size = sizeof(layout::Linkage) + 4ull * (m.gauge_addresses.size() + 1);
    if (!c.section_holding(m.linkage_address, size))
      c.module_finding(Severity::error, Rule::boundary, "Linkage", "gauges", m.linkage_address,
                       "the gauge table's null lies past the end of the section that holds Linkage (" +
                           c.where(m.linkage_address) + ")");
  }

  for (const ImportedModule &lib : pe.imports()) {
    // The list is in lower case and Windows ignores case in library names, so "KERNEL32.dll" has
    // to match too.
    if (std::find(system_libraries.begin(), system_libraries.end(), lower(lib.name)) != system_libraries.end())
      continue;
    c.module_finding(Severity::warning, Rule::boundary, "imports", printable(lib.name), 0,
                     "the module imports from " + printable(lib.name) +
                         ", which not every Windows has; the simulator does not load a module whose libraries "
                         "are missing");
  }

  // Bit 0x0001 of the PE characteristics says that relocations were stripped from the file.
  const bool stripped = (pe.file_header().characteristics & 0x0001) != 0;
  // Either sign is enough: an empty relocation list, or the flag even when a list was read.
  if (pe.relocations().empty() || stripped)
    c.module_finding(Severity::warning, Rule::boundary, "relocations", "", 0,
                     "the module carries no base relocations; the simulator loads many modules that ask for the "
                     "same base, and one that cannot move fails to load");
}

void check_writable_records(Checker &c) {
  const ModuleRecords &m = c.records();
  // The whole range must fit one section, not just its first byte; a null answer counts as not
  // writable.
  auto writable = [&](std::uint64_t address, std::uint64_t size) {
    const SectionHeader *s = c.section_holding(address, size);
    return s && s->writable();
  };
  auto says = [&](const std::string &what, std::uint32_t address) {
    return what + " at " + hex(address) + " lies in " + c.where(address) +
           ", not in writable data; the host writes into it, and a write there crashes it";
  };

  // The extra entry is the table's end entry, so a table of one service needs room for two. The
  // decoder tests come first, so size and address are used only after a good read.
  if (!c.has_problem(DecodePart::import_table_export) && !c.has_problem(DecodePart::import_table) &&
      !writable(m.import_table_address, sizeof(layout::ImportEntry) * (m.import_table.size() + 1)))
    c.module_finding(Severity::error, Rule::writable_records, "ImportTable", "", m.import_table_address,
                     says("ImportTable", m.import_table_address));

  for (const Gauge &g : m.gauges) {
    if (!writable(g.address, sizeof(layout::GaugeHeader)))
      c.gauge_finding(Severity::error, Rule::writable_records, g, "header", "", g.address,
                      says("the gauge header", g.address));
    // The index is the element's place in drawing order, which is how a finding identifies it.
    for (std::size_t i = 0; i < g.elements_in_order.size(); ++i) {
      const Element &e = g.elements_in_order[i];
      // The size depends on the element's kind, so a longer record must be writable to its own
      // end.
      if (!writable(e.address, element_record_size(e.kind)))
        c.element_finding(Severity::error, Rule::writable_records, g, i, "", e.address,
                          says(std::string("the ") + element_kind_name(e.kind) + " element", e.address));
    }
  }
}

}  // namespace gaugehost
