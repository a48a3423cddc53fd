// The gauge records as they lie in a module's image: 32-bit words (an
// address is one), packed to 4 as the module builds them, each size pinned
// by a static_assert. The decoder reads every field through ByteView at its
// offsetof here and the checker sizes the records by them; no record is
// ever copied into one of these types, so a hostile file cannot reach past
// what ByteView allows.
//
// These are the host's own reading of the format, apart from the module's
// record types (records/): the two sides read the same bytes independently.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaugehost::layout {

#pragma pack(push, 4)

// Linkage, up to its gauge table: the null-ended list of gauge header
// addresses follows it.
struct Linkage {
  std::uint32_t module_id;
  std::uint32_t module_init;
  std::uint32_t module_deinit;
  std::uint32_t reserved_0c[3];
};
static_assert(sizeof(Linkage) == 0x18);

// One ImportTable entry; service_id 0 ends the table.
struct ImportEntry {
  std::uint32_t service_id;
  std::uint32_t services;
};
static_assert(sizeof(ImportEntry) == 8);

struct GaugeHeader {
  std::uint32_t header_version;
  std::uint32_t name;
  std::uint32_t elements;
  std::uint32_t routines[7];
  std::uint32_t reserved_28;
  std::uint32_t default_size;
  std::uint32_t reserved_30[8];
  std::uint32_t mouse_areas;
  std::uint32_t reserved_54[9];
};
static_assert(sizeof(GaugeHeader) == 120);
static_assert(offsetof(GaugeHeader, default_size) == 0x2C && offsetof(GaugeHeader, mouse_areas) == 0x50);

// What every element begins with.
struct ElementHeader {
  std::uint32_t element_type;
  std::uint32_t resource_id;
  std::int32_t position_x, position_y;
  std::uint32_t reserved_10[2];
  std::int32_t pivot_x, pivot_y;
  std::uint32_t gauge;
  std::uint32_t reserved_24;
  std::uint32_t children;
  std::uint32_t failures;
  std::uint32_t draw_flags;
  std::uint32_t reserved_34[2];
};
static_assert(sizeof(ElementHeader) == 60);

// The ModuleVariable inside a needle or an icon.
struct Variable {
  std::uint32_t token;
  std::uint32_t reserved_04[2];
  std::uint8_t value[8];  // where the host writes
  std::uint32_t reserved_14[2];
};
static_assert(sizeof(Variable) == 28 && offsetof(Variable, value) == 0x0C);

struct StaticImage {
  ElementHeader header;
  std::uint32_t reserved_3c[9];
};
static_assert(sizeof(StaticImage) == 96);

struct Needle {
  ElementHeader header;
  Variable variable;
  std::uint32_t reserved_58[6];
  std::uint32_t calibration;
  std::uint32_t calibration_count;
  std::uint32_t max_degrees_per_tick;
  std::uint32_t reserved_7c[29];
};
static_assert(sizeof(Needle) == 240);
static_assert(offsetof(Needle, variable) == 0x3C && offsetof(Needle, calibration) == 0x70);

struct Icon {
  ElementHeader header;
  Variable variable;
  std::uint32_t reserved_58;
  std::uint32_t frame_mode;
  std::uint32_t reserved_60[4];
  std::uint32_t frame_count;
  std::uint32_t reserved_74[4];
  std::uint32_t value_callback;
};
static_assert(sizeof(Icon) == 136);
static_assert(offsetof(Icon, variable) == 0x3C && offsetof(Icon, frame_count) == 0x70);

// One entry of a needle's calibration table.
struct CalibrationEntry {
  std::int32_t x, y;
  double value;
  std::uint32_t reserved_10[2];
};
static_assert(sizeof(CalibrationEntry) == 24);

// One record of an element's failure list; failure_code 0 ends it.
struct Failure {
  std::uint32_t failure_code;
  std::uint32_t failure_action;
  std::uint32_t reserved;
};
static_assert(sizeof(Failure) == 12);

// One entry of a gauge's mouse-area list; kind 0 ends it.
struct MouseArea {
  std::uint32_t kind;
  std::int32_t box[4];  // x, y, width, height
  std::int32_t cursor;
  std::uint32_t help_id;
  std::uint32_t mouse_flags;
  std::uint32_t event_id;
  std::uint32_t handler;
  std::uint32_t handler_data;
};
static_assert(sizeof(MouseArea) == 44);

#pragma pack(pop)

// A record's size or a field's offset as the 32-bit number the decoder
// adds to an address.
template <class Record>
inline constexpr std::uint32_t size_of = sizeof(Record);

}  // namespace gaugehost::layout
