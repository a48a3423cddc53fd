// gaugehost dump MODULE [--json]: every header and record of the module.
//
// The JSON form is what tests read, so its shape is kept stable. Numbers are
// plain JSON numbers (addresses too, absolute at the image base); objects keep
// the order below.
//
// {
//   "file": path, "file_size": bytes,
//   "headers": {machine, characteristics, time_stamp, image_base, image_size,
//               headers_size, entry_point (rva), section_alignment,
//               file_alignment, os_version "4.0", subsystem, subsystem_version
//               "4.0", dll_characteristics, checksum},
//   "sections": [{name, rva, virtual_size, raw_offset, raw_size,
//                 characteristics, executable, writable}],
//   "relocations": [rva, ...],                     32-bit fix-ups only
//   "exports": {module_name, ordinal_base,
//               symbols: [{name, ordinal, rva, address, forwarder?}]},
//   "imports": [{module, address_table, functions: [name or "#ordinal"]}],
//   "resources": [{type, id, language, size, code_page, type_name?, name?,
//                  bitmap?: {width, height, bits_per_pixel}}],
//   "version": null or {file_version "1.0.0.0", product_version,
//               fixed: {signature, structure_version, file_version_ms,
//                       file_version_ls, product_version_ms,
//                       product_version_ls, flags_mask, flags, os, type,
//                       subtype, date_ms, date_ls},
//               string_tables: [{key, strings: {name: text, ...}}],
//               translations: [[language, code_page]]},
//   "linkage": {address, module_id, module_init, module_deinit,
//               reserved_zero, reserved_nonzero, gauge_table: [address]},
//   "import_table": {address, entries: [{address, service_id, services}]},
//   "gauges": [{
//     index, address, name, name_address, header_version, default_size,
//     elements (address of the header's list), root_elements: [address],
//     routines: [7 addresses], reserved_zero, reserved_nonzero,
//     mouse_areas: {address, entries: [area], end: area},
//         area = {address, kind, kind_name, box [x, y, w, h], cursor,
//                 help_id, mouse_flags, event_id, handler, handler_data}
//     elements: [in drawing order: an element, then its children's subtrees] {
//       address, parent (0 for a root), depth, type, kind ("static image",
//       "needle", "icon"), resource_id, position [x, y], pivot [x, y], gauge,
//       children (list address or 0), child_elements: [address],
//       failures (list address or 0; equal addresses mean a shared list),
//       failure_list: [{address, code, action, reserved}], draw_flags,
//       reserved_zero, reserved_nonzero,
//       needles and icons: variable: {token, value_bytes [8],
//                                     reserved_zero, reserved_nonzero},
//       needles: calibration, calibration_count, max_degrees_per_tick,
//                calibration_table: [{address, x, y, value, direction,
//                                     reserved_zero, reserved_nonzero}],
//                (direction: dial degrees from position to (x, y))
//       icons:   frame_mode, frame_count, value_callback,
//                frames: [resource ids of frames 0 to frame_count - 1]
//     }]
//   }]
// }
//
// reserved_zero is true when every reserved word of that record is 0;
// otherwise reserved_nonzero lists them as {offset, value}, offsets counted
// from the start of the record (of the ModuleVariable for "variable").
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "sim/needle.h"
#include "format/text.h"

namespace gaugehost {

namespace {

using Json = nlohmann::ordered_json;

// The list holds just the reserved words that are not 0, so an empty list is what makes
// reserved_zero true. Both keys are written each time, and reserved_nonzero is an array even when
// it is empty. They go in after whatever j already holds, so the place of the call sets their
// place in the output.
void put_reserved(Json &j, const std::vector<ReservedWord> &words) {
  j["reserved_zero"] = words.empty();
  Json list = Json::array();
  // The JSON library turns a braced list of pairs that each start with a string into an object, so
  // each word becomes one object with offset and value. The records below are built the same way.
  for (const ReservedWord &w : words) list.push_back({{"offset", w.offset}, {"value", w.value}});
  j["reserved_nonzero"] = list;
}

// Serves both the entries of a list and the record that ends it, so the two have the same keys.
// The box is left, top, width and height, as the click verb reads it: 30, 50, 40, 40 covers x from
// 30 to 69 and y from 50 to 89.
Json area_json(const MouseAreaEntry &a) {
  return {{"address", a.address},
          {"kind", a.kind},
          {"kind_name", mouse_area_kind_name(a.kind)},
          {"box", {a.box[0], a.box[1], a.box[2], a.box[3]}},
          {"cursor", a.cursor},
          {"help_id", a.help_id},
          {"mouse_flags", a.mouse_flags},
          {"event_id", a.event_id},
          {"handler", a.handler},
          {"handler_data", a.handler_data}};
}

// Builds one element on its own, with its children given as addresses and not as nested objects;
// parent, depth and child_elements let a reader rebuild the tree. The keys up to the reserved
// words are the same for each kind, and what follows them depends on the kind.
Json element_json(const Element &e) {
  Json j;
  j["address"] = e.address;
  j["parent"] = e.parent;
  j["depth"] = e.depth;
  j["type"] = e.element_type;
  j["kind"] = element_kind_name(e.kind);
  j["resource_id"] = e.resource_id;
  j["position"] = {e.position.x, e.position.y};
  j["pivot"] = {e.pivot.x, e.pivot.y};
  j["gauge"] = e.gauge;
  j["children"] = e.children;
  j["child_elements"] = e.child_elements;
  j["failures"] = e.failures;
  // Starting from an explicit array makes an element without failures print [] and not null.
  // Elements that share a list each print it in full.
  Json failures = Json::array();
  for (const FailureEntry &f : e.failure_list)
    failures.push_back({{"address", f.address}, {"code", f.code}, {"action", f.action}, {"reserved", f.reserved}});
  j["failure_list"] = failures;
  j["draw_flags"] = e.draw_flags;
  put_reserved(j, e.reserved);
  // A static image gets no variable key at all, so a reader must test the kind before asking for
  // it.
  if (e.kind != ElementKind::static_image) {
    Json v;
    v["token"] = e.variable.token;
    v["value_bytes"] = Json::array();
    // The bytes go out as separate numbers from 0 to 255, without being read as a value of some
    // type.
    for (std::uint8_t b : e.variable.value) v["value_bytes"].push_back(b);
    put_reserved(v, e.variable.reserved);
    j["variable"] = v;
  }
  if (e.kind == ElementKind::needle) {
    j["calibration"] = e.calibration;
    // This is the count stored with the element, while the table below holds the entries that were
    // decoded, so a reader can compare the two.
    j["calibration_count"] = e.calibration_count;
    j["max_degrees_per_tick"] = e.max_degrees_per_tick;
    Json table = Json::array();
    for (const CalibrationEntry &c : e.calibration_table) {
      // The direction is not stored in the entry: it is worked out from the element's position and
      // the entry's point, so the raw x and y are kept beside it.
      Json entry = {{"address", c.address},
                    {"x", c.point.x},
                    {"y", c.point.y},
                    {"value", c.value},
                    {"direction", dial_direction(e.position.x, e.position.y, c.point.x, c.point.y)}};
      put_reserved(entry, c.reserved);
      table.push_back(entry);
    }
    j["calibration_table"] = table;
  }
  if (e.kind == ElementKind::icon) {
    j["frame_mode"] = e.frame_mode;
    j["frame_count"] = e.frame_count;
    j["value_callback"] = e.value_callback;
    Json frames = Json::array();
    // Frame ids run on from the element's own bitmap: resource_id 100 with frame_count 3 gives
    // 100, 101 and 102. The count comes from the module, so the limit of 256 keeps a huge one from
    // filling the output; frame_count above still shows the full number.
    for (std::uint32_t k = 0; k < e.frame_count && k < 256; ++k) frames.push_back(e.resource_id + k);
    j["frames"] = frames;
  }
  return j;
}

// Gathers the whole module into one value before anything is printed. The ordered JSON type keeps
// keys in the order they are first assigned, so moving an assignment changes the order readers
// see.
Json module_json(const Module &m) {
  const PeFile &pe = m.pe;
  const OptionalHeader &o = pe.optional_header();
  Json j;
  j["file"] = pe.name();
  j["file_size"] = pe.file_size();
  // The two versions are joined as text because a number would lose digits: major 4 and minor 10
  // must stay "4.10", not become 4.1.
  j["headers"] = {{"machine", pe.file_header().machine},
                  {"characteristics", pe.file_header().characteristics},
                  {"time_stamp", pe.file_header().time_stamp},
                  {"image_base", o.image_base},
                  {"image_size", o.image_size},
                  {"headers_size", o.headers_size},
                  {"entry_point", o.entry_point},
                  {"section_alignment", o.section_alignment},
                  {"file_alignment", o.file_alignment},
                  {"os_version", std::to_string(o.os_major) + "." + std::to_string(o.os_minor)},
                  {"subsystem", o.subsystem},
                  {"subsystem_version",
                   std::to_string(o.subsystem_major) + "." + std::to_string(o.subsystem_minor)},
                  {"dll_characteristics", o.dll_characteristics},
                  {"checksum", o.checksum}};
  Json sections = Json::array();
  // The executable and writable flags are given beside the raw characteristics, so a reader need
  // not know the bits.
  for (const SectionHeader &s : pe.sections())
    sections.push_back({{"name", s.name},
                        {"rva", s.rva},
                        {"virtual_size", s.virtual_size},
                        {"raw_offset", s.raw_offset},
                        {"raw_size", s.raw_size},
                        {"characteristics", s.characteristics},
                        {"executable", s.executable()},
                        {"writable", s.writable()}});
  j["sections"] = sections;
  // Each fix-up is reduced to its RVA, without the image base added.
  Json relocations = Json::array();
  for (const Relocation &r : pe.relocations()) relocations.push_back(r.rva);
  j["relocations"] = relocations;

  Json symbols = Json::array();
  for (const ExportSymbol &s : pe.exports().symbols) {
    // The address is the RVA moved to the image base: base 0x10000000 and RVA 0x1234 give
    // 0x10001234. It holds only for a module placed at that base.
    Json sym = {{"name", s.name}, {"ordinal", s.ordinal}, {"rva", s.rva}, {"address", o.image_base + s.rva}};
    // The key is left out for an ordinary export. In the PE format a forwarded export's RVA leads
    // to the forwarder text and not to code, so a reader should look for this key before using the
    // address.
    if (!s.forwarder.empty()) sym["forwarder"] = s.forwarder;
    symbols.push_back(sym);
  }
  j["exports"] = {{"module_name", pe.exports().module_name},
                  {"ordinal_base", pe.exports().ordinal_base},
                  {"symbols", symbols}};
  Json imports = Json::array();
  for (const ImportedModule &im : pe.imports()) {
    // A function imported by ordinal has no name to show, so it appears as its number after a '#',
    // such as "#12". The field holding that number is a hint when the import is by name, and is
    // then not printed.
    Json fns = Json::array();
    for (const ImportedFunction &f : im.functions)
      fns.push_back(f.by_ordinal ? "#" + std::to_string(f.ordinal_or_hint) : f.name);
    imports.push_back({{"module", im.name}, {"address_table", im.address_table}, {"functions", fns}});
  }
  j["imports"] = imports;

  Json resources = Json::array();
  for (const Resource &r : pe.resources()) {
    Json res = {{"type", r.key.type}, {"id", r.key.id}, {"language", r.key.language},
                {"size", r.size}, {"code_page", r.code_page}};
    if (!r.key.type_name.empty()) res["type_name"] = r.key.type_name;
    if (!r.key.name.empty()) res["name"] = r.key.name;
    // The last field read is the two-byte bit count at offset 14, which ends at byte 15, so 16
    // bytes are the least that will do. A shorter bitmap resource is still listed, just without
    // the bitmap key.
    if (r.key.type == resource_type_bitmap && r.bytes().size() >= 16) {
      const ByteView v(r.bytes(), 0, "bitmap offset");
      // Height is read as signed because a DIB stored top row first has a negative height; the
      // sign is kept in the output.
      res["bitmap"] = {{"width", v.i32(4, "bitmap width")},
                       {"height", v.i32(8, "bitmap height")},
                       {"bits_per_pixel", v.u16(14, "bitmap bits per pixel")}};
    }
    resources.push_back(res);
  }
  j["resources"] = resources;

  const VersionInfo &ver = pe.version();
  // null tells a module without version information from one whose version fields are all 0.
  if (!ver.present) {
    j["version"] = nullptr;
  } else {
    const VersionFixed &f = ver.fixed;
    Json tables = Json::array();
    for (const VersionStringTable &t : ver.string_tables) {
      // Started as an object so that a table with no strings gives {} and not null.
      Json strings = Json::object();
      for (const auto &[k, v] : t.strings) strings[k] = v;
      tables.push_back({{"key", t.key}, {"strings", strings}});
    }
    Json translations = Json::array();
    // Both items are numbers, so these braces make a two-element array such as [1033, 1200] and
    // not an object.
    for (const auto &[lang, cp] : ver.translations) translations.push_back({lang, cp});
    // The readable versions stand beside the raw halves they are made from, which are kept under
    // fixed.
    j["version"] = {{"file_version", version_text(f.file_version_ms, f.file_version_ls)},
                    {"product_version", version_text(f.product_version_ms, f.product_version_ls)},
                    {"fixed",
                     {{"signature", f.signature}, {"structure_version", f.structure_version},
                      {"file_version_ms", f.file_version_ms}, {"file_version_ls", f.file_version_ls},
                      {"product_version_ms", f.product_version_ms},
                      {"product_version_ls", f.product_version_ls}, {"flags_mask", f.flags_mask},
                      {"flags", f.flags}, {"os", f.os}, {"type", f.type}, {"subtype", f.subtype},
                      {"date_ms", f.date_ms}, {"date_ls", f.date_ls}}},
                    {"string_tables", tables},
                    {"translations", translations}};
  }

  const ModuleRecords &r = m.records;
  Json linkage = {{"address", r.linkage_address},
                  {"module_id", r.module_id},
                  {"module_init", r.module_init},
                  {"module_deinit", r.module_deinit}};
  // Called before gauge_table is added so that the reserved keys come ahead of it in the output.
  put_reserved(linkage, r.linkage_reserved);
  linkage["gauge_table"] = r.gauge_addresses;
  j["linkage"] = linkage;
  Json entries = Json::array();
  for (const ImportTableEntry &e : r.import_table)
    entries.push_back({{"address", e.address}, {"service_id", e.service_id}, {"services", e.services}});
  j["import_table"] = {{"address", r.import_table_address}, {"entries", entries}};

  Json gauges = Json::array();
  for (const Gauge &g : r.gauges) {
    Json gj;
    gj["index"] = g.index;
    gj["address"] = g.address;
    gj["name"] = g.name;
    gj["name_address"] = g.name_address;
    gj["header_version"] = g.header_version;
    gj["default_size"] = g.default_size;
    gj["elements"] = g.elements;
    gj["root_elements"] = g.root_elements;
    gj["routines"] = Json::array();
    // The position in the array is the routine's number less one, so zeros must stay in: routine 5
    // is at index 4. A 0 means the gauge names no such routine, which is how the call verb treats
    // it.
    for (std::uint32_t a : g.routines) gj["routines"].push_back(a);
    put_reserved(gj, g.reserved);
    Json areas = Json::array();
    for (const MouseAreaEntry &a : g.mouse_areas.entries) areas.push_back(area_json(a));
    // The closing record is kept apart from the entries, so their number is the number of real
    // areas. With list address 0 there is no list and so no closing record, and end is null.
    gj["mouse_areas"] = {{"address", g.mouse_areas.address},
                         {"entries", areas},
                         {"end", g.mouse_areas.address ? area_json(g.mouse_areas.end) : Json(nullptr)}};
    Json elements = Json::array();
    for (const Element &e : g.elements_in_order) elements.push_back(element_json(e));
    gj["elements"] = elements;
    gauges.push_back(gj);
  }
  j["gauges"] = gauges;
  return j;
}

// --- The text form: the same records, for reading --------------------------

std::string reserved_text(const std::vector<ReservedWord> &words) {
  if (words.empty()) return "reserved all 0";
  std::string s = "reserved NONZERO:";
  for (const ReservedWord &w : words) s += " +" + hex(w.offset) + "=" + hex(w.value);
  return s;
}

// Writes straight to the stream as it walks the records, where module_json builds its result
// first. Strings read from the module pass through printable on their way out. A field added here
// for readers has to be added to module_json separately, since the two share no list of fields.
void print_text(const Module &m, std::ostream &out) {
  const PeFile &pe = m.pe;
  const OptionalHeader &o = pe.optional_header();
  out << "file " << printable(pe.name()) << ": " << pe.file_size() << " bytes, machine "
      << hex(pe.file_header().machine) << ", characteristics " << hex(pe.file_header().characteristics)
      << ", time stamp " << pe.file_header().time_stamp << '\n';
  out << "image base " << hex(o.image_base) << ", size " << hex(o.image_size) << ", headers "
      << hex(o.headers_size) << ", entry point rva " << hex(o.entry_point) << ", subsystem "
      << o.subsystem << " " << o.subsystem_major << "." << o.subsystem_minor << ", OS " << o.os_major
      << "." << o.os_minor << ", DLL characteristics " << hex(o.dll_characteristics) << '\n';
  // The three letters stand for read, write and execute, with a dash for a right the section
  // lacks: r-x is readable code that cannot be written.
  for (const SectionHeader &s : pe.sections())
    out << "section " << printable(s.name) << ": rva " << hex(s.rva) << " size " << hex(s.virtual_size)
        << ", file " << hex(s.raw_offset) << " + " << hex(s.raw_size) << ", "
        << (s.readable() ? "r" : "-") << (s.writable() ? "w" : "-") << (s.executable() ? "x" : "-")
        << " (" << hex(s.characteristics) << ")\n";
  // Just the number is given, as a list of fix-ups would bury the rest; the JSON form has each
  // RVA.
  out << "relocations: " << pe.relocations().size() << " 32-bit fix-ups\n";
  out << "exports of " << printable(pe.exports().module_name) << " (ordinal base "
      << pe.exports().ordinal_base << "):\n";
  // An export may have an ordinal and no name, and is then marked as such. The arrow and forwarder
  // text appear only for a forwarded export.
  for (const ExportSymbol &s : pe.exports().symbols)
    out << "  @" << s.ordinal << " " << (s.name.empty() ? "(by ordinal)" : printable(s.name)) << " rva "
        << hex(s.rva) << " = " << hex(o.image_base + s.rva)
        << (s.forwarder.empty() ? "" : " -> " + printable(s.forwarder)) << '\n';
  for (const ImportedModule &im : pe.imports()) {
    out << "imports from " << printable(im.name) << ":";
    for (const ImportedFunction &f : im.functions)
      out << ' ' << (f.by_ordinal ? "#" + std::to_string(f.ordinal_or_hint) : printable(f.name));
    out << '\n';
  }
  out << "resources: " << pe.resources().size() << '\n';
  for (const Resource &r : pe.resources()) {
    out << "  type " << r.key.type << printable(r.key.type_name) << " id " << r.key.id
        << printable(r.key.name) << " language " << r.key.language << ": " << r.size << " bytes";
    // The same 16-byte minimum as in module_json, for the same three fields; a shorter resource
    // ends its line after the size.
    if (r.key.type == resource_type_bitmap && r.bytes().size() >= 16) {
      const ByteView v(r.bytes(), 0, "bitmap offset");
      out << ", bitmap " << v.i32(4, "bitmap width") << " x " << v.i32(8, "bitmap height") << ", "
          << v.u16(14, "bitmap bits per pixel") << " bits";
    }
    out << '\n';
  }
  const VersionInfo &ver = pe.version();
  if (ver.present) {
    const VersionFixed &f = ver.fixed;
    out << "version: file " << version_text(f.file_version_ms, f.file_version_ls) << ", product "
        << version_text(f.product_version_ms, f.product_version_ls) << ", signature "
        << hex(f.signature) << ", structure " << hex(f.structure_version) << ", flags "
        << hex(f.flags) << " mask " << hex(f.flags_mask) << ", OS " << hex(f.os) << ", type "
        << f.type << ", subtype " << f.subtype << ", date " << f.date_ms << "." << f.date_ls << '\n';
    // Tables are flattened to one line per string with the table's key repeated on each, so a
    // table without strings prints nothing here.
    for (const VersionStringTable &t : ver.string_tables)
      for (const auto &[k, v] : t.strings)
        out << "  " << printable(t.key) << " " << printable(k) << " = \"" << printable(v) << "\"\n";
    for (const auto &[lang, cp] : ver.translations)
      out << "  translation language " << hex(lang) << " code page " << cp << '\n';
  }

  const ModuleRecords &r = m.records;
  // The number of gauges is the length of the gauge table, taken from its addresses and not from
  // the decoded gauges listed below.
  out << "Linkage at " << hex(r.linkage_address) << ": module_id " << hex(r.module_id) << ", init "
      << hex(r.module_init) << ", deinit " << hex(r.module_deinit) << ", "
      << reserved_text(r.linkage_reserved) << ", " << r.gauge_addresses.size() << " gauges\n";
  out << "ImportTable at " << hex(r.import_table_address) << ":";
  for (const ImportTableEntry &e : r.import_table)
    out << " service " << e.service_id << " -> " << hex(e.services);
  out << '\n';

  for (const Gauge &g : r.gauges) {
    out << "gauge " << g.index << " \"" << printable(g.name) << "\" at " << hex(g.address)
        << ": header_version " << g.header_version << ", default_size " << g.default_size
        << ", name at " << hex(g.name_address) << ", element list " << hex(g.elements) << ", "
        << reserved_text(g.reserved) << '\n';
    out << "  routines:";
    for (std::uint32_t a : g.routines) out << ' ' << hex(a);
    out << '\n';
    for (const Element &e : g.elements_in_order) {
      // Two spaces for each level show the tree, since the elements come as one flat list in
      // drawing order: depth 0 is indented by 2 and depth 3 by 8. The limit of 20 stops the indent
      // at 42 however deep the nesting goes.
      const std::string indent(2 + 2 * std::min(e.depth, 20u), ' ');
      out << indent << "- " << element_kind_name(e.kind) << " at " << hex(e.address) << ": bitmap "
          << e.resource_id << ", position (" << e.position.x << ", " << e.position.y << "), pivot ("
          << e.pivot.x << ", " << e.pivot.y << "), draw_flags " << hex(e.draw_flags) << ", gauge "
          << hex(e.gauge) << ", children " << hex(e.children) << ", " << reserved_text(e.reserved)
          << '\n';
      out << indent << "  failures " << hex(e.failures) << ":";
      // Each failure is a pair of code and action; the reserved word is added as a third item only
      // when it is not 0.
      for (const FailureEntry &f : e.failure_list)
        out << " (" << f.code << ", " << f.action << (f.reserved ? ", " + hex(f.reserved) : "") << ")";
      out << '\n';
      if (e.kind != ElementKind::static_image) {
        out << indent << "  token " << e.variable.token << ", value bytes";
        // hex is needed here and not just for looks: a stream would write a std::uint8_t as a
        // character.
        for (std::uint8_t b : e.variable.value) out << ' ' << hex(b);
        out << ", " << reserved_text(e.variable.reserved) << '\n';
      }
      if (e.kind == ElementKind::needle) {
        out << indent << "  calibration " << hex(e.calibration) << ", " << e.calibration_count
            << " entries, max_degrees_per_tick " << e.max_degrees_per_tick << '\n';
        // The angle comes from the same calculation as direction in the JSON form, but is rounded
        // to three decimals here, so compare exact values there. Reserved words are mentioned only
        // when one is not 0.
        for (const CalibrationEntry &c : e.calibration_table)
          out << indent << "    (" << c.point.x << ", " << c.point.y << ") for " << number_text(c.value)
              << ": "
              << fixed(dial_direction(e.position.x, e.position.y, c.point.x, c.point.y), 3)
              << " degrees" << (c.reserved.empty() ? "" : ", " + reserved_text(c.reserved)) << '\n';
      }
      // The frame ids are not listed, as they follow on from the bitmap id printed above.
      if (e.kind == ElementKind::icon)
        out << indent << "  frame_mode " << e.frame_mode << ", frame_count " << e.frame_count
            << ", value_callback " << hex(e.value_callback) << '\n';
    }
    out << "  mouse areas at " << hex(g.mouse_areas.address) << ":\n";
    // One lambda prints the entries and the closing record alike, so the two can be compared field
    // by field.
    auto area = [&](const MouseAreaEntry &a) {
      out << "    " << mouse_area_kind_name(a.kind) << " (" << a.kind << "): box (" << a.box[0] << ", "
          << a.box[1] << ", " << a.box[2] << ", " << a.box[3] << "), cursor " << a.cursor << ", help_id "
          << a.help_id << ", mouse_flags " << hex(a.mouse_flags) << ", event_id " << a.event_id
          << ", handler " << hex(a.handler) << ", handler_data " << a.handler_data << '\n';
    };
    for (const MouseAreaEntry &a : g.mouse_areas.entries) area(a);
    // With address 0 there is no list, so no closing record is printed under the heading.
    if (g.mouse_areas.address) area(g.mouse_areas.end);
  }
}

struct DumpOptions {
  std::string module;
  bool json = false;
};

}  // namespace

// Only registers the verb: nothing is opened until the command line has been parsed and the
// callback runs. The callback catches nothing, so a module that cannot be read ends in the
// handlers of run in main.cpp, which choose the exit status.
void add_dump_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("dump", "Print every header and record of the module, decoded");
  // Parsing writes into these options after this function has returned, so they cannot be locals.
  // The callback's copy of the shared pointer keeps them alive for as long as the verb exists.
  auto o = std::make_shared<DumpOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_flag("--json", o->json, "print one JSON object (its shape is documented in verb_dump.cpp)");
  verb->callback([o] {
    // The click and call verbs ask for on-demand reading; this one takes the default of
    // open_module.
    const Module m = open_module(o->module);
    // Names go into the JSON as raw bytes and may not be valid UTF-8. The library's default is to
    // throw on such bytes, so the replace handler is passed to put a replacement character there
    // and still print the report. The first argument indents by one space per level.
    if (o->json)
      std::cout << module_json(m).dump(1, ' ', false, Json::error_handler_t::replace) << '\n';
    else
      print_text(m, std::cout);
  });
}

}  // namespace gaugehost
