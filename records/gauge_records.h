// The record types of the gauge format, exactly as the host reads them in
// place: little-endian, 32-bit addresses, packed on 4-byte boundaries. Every
// size and offset the host depends on is pinned below, so a stray field or a
// compiler's idea of alignment can never move a record under the host's feet.
//
// These types describe a 32-bit module. The host side (gaugehost) never
// includes them: it decodes the same bytes by offset, so each checks the other.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32) || defined(_WIN64)
#error "gauge records describe a 32-bit Windows module"
#endif

#pragma pack(push, 4)

namespace gauge {

struct GaugeHeader;
struct ElementHeader;
struct IconElement;

// --- Host panel services ----------------------------------------------------

// Results of the gauge services are the host's own; the module hands them back
// unexamined, so a plain 32-bit word (EAX) is all it needs to carry.
using ServiceResult = std::uint32_t;
using GaugeService = ServiceResult(__stdcall *)(ElementHeader *face);
using GaugeServiceWithWord = ServiceResult(__stdcall *)(ElementHeader *face,
                                                        std::uint32_t word);
using SendEvent = ServiceResult(__stdcall *)(std::uint32_t event_id,
                                             std::uint32_t value);

// The host's table of service routines; slot n lies at byte offset 4 * n.
// Only the slots the module calls are named.
struct PanelServices {
  const void *slots_0_to_23[24];
  GaugeService slot_24;
  GaugeServiceWithWord slot_25;
  GaugeService slot_26;
  GaugeService slot_27;
  GaugeServiceWithWord slot_28;
  GaugeService slot_29;
  const void *slot_30;
  GaugeService slot_31;
  const void *slots_32_to_35[4];
  SendEvent send_event;
};

// --- Module boundary -------------------------------------------------------

using ModuleRoutine = void(__stdcall *)();

struct ImportEntry {
  std::uint32_t service_id;
  PanelServices *services;  // written by the host
};

inline constexpr std::uint32_t panel_services_id = 0x0F;

struct ModuleLinkage {
  std::uint32_t module_id;
  ModuleRoutine module_init;
  ModuleRoutine module_deinit;
  std::uint32_t reserved_0c;
  std::uint32_t reserved_10;
  std::uint32_t reserved_14;
  GaugeHeader *gauges[13];  // twelve gauges, then null
};

// --- Gauge header -----------------------------------------------------------

using GaugeRoutine = ServiceResult(__stdcall *)();
using GaugeRoutineWithWord = ServiceResult(__stdcall *)(std::uint32_t word);

struct GaugeRoutines {
  GaugeRoutine routine_1;
  GaugeRoutineWithWord routine_2;
  GaugeRoutine routine_3;
  GaugeRoutine routine_4;
  GaugeRoutineWithWord routine_5;
  GaugeRoutine routine_6;
  GaugeRoutine routine_7;
};

struct ElementList {
  ElementHeader *elements[2];  // this module's lists hold one element, then null
};

struct MouseArea;

inline constexpr std::uint32_t gauge_header_version = 700;
inline constexpr std::uint32_t gauge_default_size = 100;

struct GaugeHeader {
  std::uint32_t header_version;
  const char *name;
  ElementList *elements;
  GaugeRoutines routines;
  std::uint32_t reserved_28;
  std::uint32_t default_size;
  std::uint32_t reserved_30[8];
  MouseArea *mouse_areas;
  std::uint32_t reserved_54[9];
};

// --- Elements ---------------------------------------------------------------

enum ElementType : std::uint32_t {
  element_static_image = 0,
  element_needle = 1,
  element_icon = 4,
};

inline constexpr std::uint32_t draw_flags_static_image = 0x01;
inline constexpr std::uint32_t draw_flags_needle = 0x83;
inline constexpr std::uint32_t draw_flags_icon = 0x03;

struct Point {
  std::int32_t x;
  std::int32_t y;
};

struct FailureRecord {
  std::uint32_t failure_code;  // 0 ends a list
  std::uint32_t failure_action;
  std::uint32_t reserved_08;
};

struct ElementHeader {
  ElementType element_type;
  std::uint32_t resource_id;
  Point position;
  Point reserved_10;
  Point pivot;
  GaugeHeader *gauge;
  const void *reserved_24;
  ElementList *children;
  FailureRecord *failures;
  std::uint32_t draw_flags;
  std::uint32_t reserved_34;
  std::uint32_t reserved_38;
};

struct StaticImageElement {
  ElementHeader header;
  std::uint32_t reserved_3c[9];
};

// The host writes a variable's current value here. The only reader in the
// module is an icon's value callback, which takes the low 32 bits as an
// integer; the union lets it say so without casting bytes about.
union VariableValue {
  std::uint32_t u32;
  std::int32_t i32;
  double f64;
  std::uint8_t bytes[8];
};

struct ModuleVariable {
  std::uint32_t token;  // 0 = none
  std::uint32_t reserved_04;
  std::uint32_t reserved_08;
  VariableValue value;
  std::uint32_t reserved_14[2];
};

struct CalibrationPoint {
  std::int32_t x;
  std::int32_t y;
  double value;
  std::uint32_t reserved_10[2];
};

struct NeedleElement {
  ElementHeader header;
  ModuleVariable variable;
  std::uint32_t reserved_58[6];
  CalibrationPoint *calibration;
  std::uint32_t calibration_count;
  std::uint32_t max_degrees_per_tick;
  std::uint32_t reserved_7c[29];
};

// Takes the icon element, returns the frame index in ST0.
using IconValueCallback = double(__stdcall *)(IconElement *icon);

inline constexpr std::uint32_t icon_frame_mode_by_value = 3;

struct IconElement {
  ElementHeader header;
  ModuleVariable variable;
  std::uint32_t reserved_58;
  std::uint32_t frame_mode;
  std::uint32_t reserved_60[4];
  std::uint32_t frame_count;
  std::uint32_t reserved_74[4];
  IconValueCallback value_callback;
};

// --- Mouse areas ------------------------------------------------------------

enum MouseAreaKind : std::uint32_t {
  mouse_list_end = 0,
  mouse_group_begin = 1,
  mouse_click_area = 2,
  mouse_group_end = 3,
};

struct Box {
  std::int32_t x;
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
};

inline constexpr std::int32_t cursor_none = -1;
inline constexpr std::int32_t cursor_hand = 5;
inline constexpr std::uint32_t mouse_flags_click = 0x20000000;

// Two 32-bit words from the host, which this module's handlers ignore; 1 back.
using ClickHandler = std::uint32_t(__stdcall *)(std::uint32_t, std::uint32_t);

struct MouseArea {
  MouseAreaKind kind;
  Box box;
  std::int32_t cursor;
  std::uint32_t help_id;
  std::uint32_t mouse_flags;
  std::uint32_t event_id;
  ClickHandler handler;
  std::uint32_t handler_data;
};

// --- Pinned layout ------------------------------------------------------------

#define GAUGE_AT(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field)

static_assert(sizeof(void *) == 4);
static_assert(sizeof(PanelServices) == 0x94);
GAUGE_AT(PanelServices, slot_24, 0x60);
GAUGE_AT(PanelServices, slot_25, 0x64);
GAUGE_AT(PanelServices, slot_26, 0x68);
GAUGE_AT(PanelServices, slot_27, 0x6C);
GAUGE_AT(PanelServices, slot_28, 0x70);
GAUGE_AT(PanelServices, slot_29, 0x74);
GAUGE_AT(PanelServices, slot_31, 0x7C);
GAUGE_AT(PanelServices, send_event, 0x90);

static_assert(sizeof(ImportEntry) == 8);
GAUGE_AT(ImportEntry, services, 0x04);

static_assert(sizeof(ModuleLinkage) == 76);
GAUGE_AT(ModuleLinkage, module_init, 0x04);
GAUGE_AT(ModuleLinkage, module_deinit, 0x08);
GAUGE_AT(ModuleLinkage, reserved_0c, 0x0C);
GAUGE_AT(ModuleLinkage, reserved_14, 0x14);
GAUGE_AT(ModuleLinkage, gauges, 0x18);

static_assert(sizeof(GaugeRoutines) == 28);
static_assert(sizeof(ElementList) == 8);
static_assert(sizeof(GaugeHeader) == 120);
GAUGE_AT(GaugeHeader, name, 0x04);
GAUGE_AT(GaugeHeader, elements, 0x08);
GAUGE_AT(GaugeHeader, routines, 0x0C);
GAUGE_AT(GaugeHeader, reserved_28, 0x28);
GAUGE_AT(GaugeHeader, default_size, 0x2C);
GAUGE_AT(GaugeHeader, reserved_30, 0x30);
GAUGE_AT(GaugeHeader, mouse_areas, 0x50);
GAUGE_AT(GaugeHeader, reserved_54, 0x54);

static_assert(sizeof(ElementHeader) == 60);
GAUGE_AT(ElementHeader, resource_id, 0x04);
GAUGE_AT(ElementHeader, position, 0x08);
GAUGE_AT(ElementHeader, reserved_10, 0x10);
GAUGE_AT(ElementHeader, pivot, 0x18);
GAUGE_AT(ElementHeader, gauge, 0x20);
GAUGE_AT(ElementHeader, reserved_24, 0x24);
GAUGE_AT(ElementHeader, children, 0x28);
GAUGE_AT(ElementHeader, failures, 0x2C);
GAUGE_AT(ElementHeader, draw_flags, 0x30);
GAUGE_AT(ElementHeader, reserved_34, 0x34);
GAUGE_AT(ElementHeader, reserved_38, 0x38);

static_assert(sizeof(StaticImageElement) == 96);
GAUGE_AT(StaticImageElement, reserved_3c, 0x3C);

static_assert(sizeof(VariableValue) == 8);
static_assert(sizeof(ModuleVariable) == 28);
GAUGE_AT(ModuleVariable, value, 0x0C);
GAUGE_AT(ModuleVariable, reserved_14, 0x14);

static_assert(sizeof(CalibrationPoint) == 24);
GAUGE_AT(CalibrationPoint, y, 0x04);
GAUGE_AT(CalibrationPoint, value, 0x08);
GAUGE_AT(CalibrationPoint, reserved_10, 0x10);

static_assert(sizeof(NeedleElement) == 240);
GAUGE_AT(NeedleElement, variable, 0x3C);
GAUGE_AT(NeedleElement, variable.value, 0x48);
GAUGE_AT(NeedleElement, reserved_58, 0x58);
GAUGE_AT(NeedleElement, calibration, 0x70);
GAUGE_AT(NeedleElement, calibration_count, 0x74);
GAUGE_AT(NeedleElement, max_degrees_per_tick, 0x78);
GAUGE_AT(NeedleElement, reserved_7c, 0x7C);

static_assert(sizeof(FailureRecord) == 12);

static_assert(sizeof(IconElement) == 136);
GAUGE_AT(IconElement, variable, 0x3C);
GAUGE_AT(IconElement, variable.value, 0x48);
GAUGE_AT(IconElement, reserved_58, 0x58);
GAUGE_AT(IconElement, frame_mode, 0x5C);
GAUGE_AT(IconElement, reserved_60, 0x60);
GAUGE_AT(IconElement, frame_count, 0x70);
GAUGE_AT(IconElement, reserved_74, 0x74);
GAUGE_AT(IconElement, value_callback, 0x84);

static_assert(sizeof(Box) == 16);
static_assert(sizeof(MouseArea) == 44);
GAUGE_AT(MouseArea, box, 0x04);
GAUGE_AT(MouseArea, cursor, 0x14);
GAUGE_AT(MouseArea, help_id, 0x18);
GAUGE_AT(MouseArea, mouse_flags, 0x1C);
GAUGE_AT(MouseArea, event_id, 0x20);
GAUGE_AT(MouseArea, handler, 0x24);
GAUGE_AT(MouseArea, handler_data, 0x28);

#undef GAUGE_AT

}  // namespace gauge

#pragma pack(pop)
