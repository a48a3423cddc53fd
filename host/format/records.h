// The gauge records of a module, decoded from the laid-out image by their
// byte offsets, starting at the exported Linkage. The host never includes the
// module's own record types: reading the same bytes independently is how each
// side checks the other.
//
// Every address the decoder follows must lie inside the image, every list
// must end inside it, and every walk is bounded, so a module whose lists
// point into themselves ends in a ModuleError instead of a hang.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/byte_view.h"
#include "format/pe_reader.h"
#include "format/record_layout.h"

namespace gaugehost {

// A reserved word that was not zero: where it sits inside its record and
// what it holds. The module keeps every reserved word zero; the host owns them.
struct ReservedWord {
  std::uint32_t offset = 0;
  std::uint32_t value = 0;
};

struct FacePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct FailureEntry {
  std::uint32_t address = 0;
  std::uint32_t code = 0;
  std::uint32_t action = 0;
  std::uint32_t reserved = 0;
};

struct CalibrationEntry {
  std::uint32_t address = 0;
  FacePoint point;
  double value = 0;
  std::vector<ReservedWord> reserved;  // nonzero ones only
};

// The ModuleVariable inside a needle or an icon.
struct ElementVariable {
  std::uint32_t token = 0;
  std::uint8_t value[8] = {};  // as stored: zero in a module at rest
  std::vector<ReservedWord> reserved;
};

enum class ElementKind { static_image, needle, icon };

inline constexpr std::uint32_t element_type_static_image = 0;
inline constexpr std::uint32_t element_type_needle = 1;
inline constexpr std::uint32_t element_type_icon = 4;

struct Element {
  std::uint32_t address = 0;
  std::uint32_t parent = 0;  // the element whose children list holds this one; 0 for a root
  unsigned depth = 0;        // 0 for the elements of the header's list
  std::uint32_t element_type = 0;
  ElementKind kind = ElementKind::static_image;
  std::uint32_t resource_id = 0;
  FacePoint position;
  FacePoint pivot;
  std::uint32_t gauge = 0;
  std::uint32_t children = 0;              // address of the children list, or 0
  std::vector<std::uint32_t> child_elements;  // that list's elements
  std::uint32_t failures = 0;              // address of the failure list, or 0
  std::vector<FailureEntry> failure_list;  // without the terminating record
  std::uint32_t draw_flags = 0;

  // Needles and icons.
  ElementVariable variable;

  // Needles.
  std::uint32_t calibration = 0;
  std::uint32_t calibration_count = 0;
  std::uint32_t max_degrees_per_tick = 0;
  std::vector<CalibrationEntry> calibration_table;

  // Icons.
  std::uint32_t frame_mode = 0;
  std::uint32_t frame_count = 0;
  std::uint32_t value_callback = 0;

  std::vector<ReservedWord> reserved;  // nonzero reserved words of the element record

  // The address of the ModuleVariable's value field, where the host writes.
  std::uint32_t value_address() const {
    return address + offsetof(layout::Needle, variable) + offsetof(layout::Variable, value);
  }
};

struct MouseAreaEntry {
  std::uint32_t address = 0;
  std::uint32_t kind = 0;  // 1 group begin, 2 click area, 3 group end; 0 (the end) is not kept
  std::int32_t box[4] = {};  // x, y, width, height
  std::int32_t cursor = 0;
  std::uint32_t help_id = 0;
  std::uint32_t mouse_flags = 0;
  std::uint32_t event_id = 0;
  std::uint32_t handler = 0;
  std::uint32_t handler_data = 0;
};

struct MouseAreaList {
  std::uint32_t address = 0;
  std::vector<MouseAreaEntry> entries;  // without the list end
  MouseAreaEntry end;                   // the list end as stored
};

inline constexpr unsigned gauge_routine_count = 7;

struct Gauge {
  unsigned index = 0;
  std::uint32_t address = 0;
  std::uint32_t header_version = 0;
  std::uint32_t name_address = 0;
  std::string name;
  std::uint32_t elements = 0;  // address of the header's element list
  std::vector<std::uint32_t> root_elements;
  std::uint32_t routines[gauge_routine_count] = {};
  std::uint32_t default_size = 0;
  std::uint32_t mouse_areas_address = 0;
  MouseAreaList mouse_areas;
  std::vector<ReservedWord> reserved;
  // Every element, in drawing order: an element, then its children's
  // subtrees in list order, so later elements lie over earlier ones.
  std::vector<Element> elements_in_order;

  std::vector<const Element *> needles() const;
};

struct ImportTableEntry {
  std::uint32_t address = 0;
  std::uint32_t service_id = 0;
  std::uint32_t services = 0;
};

struct ModuleRecords {
  std::uint32_t linkage_address = 0;
  std::uint32_t module_id = 0;
  std::uint32_t module_init = 0;
  std::uint32_t module_deinit = 0;
  std::vector<ReservedWord> linkage_reserved;
  std::vector<std::uint32_t> gauge_addresses;  // the gauge table, without its null
  std::uint32_t import_table_address = 0;
  std::vector<ImportTableEntry> import_table;  // without its end entry
  std::vector<Gauge> gauges;

  // Null if the module has no gauge of that name.
  const Gauge *find_gauge(const std::string &name) const;
};

// Walks from the exported Linkage and ImportTable through every record.
ModuleRecords decode_records(const PeFile &pe);

// The part of the records a problem stopped the decoder in.
enum class DecodePart {
  linkage_export,      // no Linkage to start from: nothing else is read
  import_table_export,
  linkage,             // the Linkage record or its gauge table
  import_table,
  gauge_header,        // the whole gauge is left out
  gauge_name,
  element_list,        // the header's element list
  element,             // the element (and what hangs below it) is left out
  children_list,
  failure_list,
  calibration_table,
  mouse_area_list,
  gave_up,             // too many problems: the rest was not read
};

// What the decoder could not read and went on past.
struct DecodeProblem {
  DecodePart part = DecodePart::linkage;
  int gauge = -1;    // index in the gauge table, or -1
  int element = -1;  // the element's index in its gauge's drawing order, or -1
  std::string message;  // what decode_records would have thrown
};

// The same walk, going on past what it cannot read, for a tool that reports
// every fault of a module rather than the first: each part that fails is
// left out of the records and described in `problems`. A failure list, a
// mouse-area list or the ImportTable that does not end keeps the entries
// read before its end was missed; an element list that does not end is
// left empty.
ModuleRecords decode_records(const PeFile &pe, std::vector<DecodeProblem> &problems);

// The module file, its image and its records, read once.
struct Module {
  PeFile pe;
  ModuleRecords records;
};

// Opened on demand, the bitmaps a verb never draws are never read.
Module open_module(const std::string &path, Reading reading = Reading::whole);
Module decode_module(PeFile pe);

// The bytes of an element's record: the element header and what its kind
// adds (record_layout.h).
std::uint32_t element_record_size(ElementKind kind);
const char *element_kind_name(ElementKind kind);
const char *mouse_area_kind_name(std::uint32_t kind);

}  // namespace gaugehost
