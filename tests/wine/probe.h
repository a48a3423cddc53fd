// A small check harness for the real-loader probe. Each group of checks is a
// function registered by name; the probe runs one group per invocation so
// that ctest reports them separately.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "gauge_records.h"

struct Probe {
  HMODULE module = nullptr;
  gauge::ModuleLinkage *linkage = nullptr;
  gauge::ImportEntry *imports = nullptr;
  int checks = 0;
  int failures = 0;

  // Records a check; prints the message only when it fails.
  bool check(bool ok, const char *format, ...) __attribute__((format(gnu_printf, 3, 4)));

  template <typename T>
  bool check_eq(const char *what, T got, T want) {
    return check(got == want, "%s: got %s, want %s", what, show(got).c_str(), show(want).c_str());
  }

  // The gauge whose name is `name`, or null (and a failed check).
  gauge::GaugeHeader *gauge_named(const char *name);

  static std::string show(std::int64_t v) { return std::to_string(v); }
  static std::string show(std::uint64_t v) { return std::to_string(v); }
  static std::string show(std::int32_t v) { return std::to_string(v); }
  static std::string show(std::uint32_t v) { return std::to_string(v); }
  static std::string show(double v) { return std::to_string(v); }
  static std::string show(const void *v);
};

using ProbeGroup = void (*)(Probe &);

struct ProbeGroupRegistration {
  ProbeGroupRegistration(const char *name, ProbeGroup group);
};

#define PROBE_GROUP(name)                                                      \
  static void probe_group_##name(Probe &);                                     \
  static ProbeGroupRegistration probe_registration_##name(#name, probe_group_##name); \
  static void probe_group_##name(Probe &probe)

// --- Calling the module as the host does ---------------------------------

// The outcome of one __stdcall call: EAX and how far the stack pointer moved
// across it (0 when the callee popped exactly its arguments).
struct StdcallResult {
  std::uint32_t eax;
  std::int32_t esp_moved;
};

StdcallResult call_stdcall(const void *routine, const std::uint32_t *args, std::uint32_t count);

// The same for a routine that returns a double in ST0.
struct StdcallDouble {
  double st0;
  std::int32_t esp_moved;
};

StdcallDouble call_stdcall_double(const void *routine, const std::uint32_t *args,
                                  std::uint32_t count);

inline std::uint32_t address_of(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// --- Where the module lies -------------------------------------------------

// True when `code` is inside the loaded module and in an executable page:
// a routine named by the records must be the module's own code.
inline bool in_module_code(HMODULE module, const void *code) {
  MEMORY_BASIC_INFORMATION info{};
  if (!code || VirtualQuery(code, &info, sizeof info) != sizeof info) return false;
  const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                           PAGE_EXECUTE_WRITECOPY;
  return info.AllocationBase == module && (info.Protect & executable) != 0;
}

// True when the `size` bytes at `p` lie inside the module's loaded image.
bool in_module_image(HMODULE module, const void *p, std::uint32_t size);

// --- A recording PanelServices table ------------------------------------

struct ServiceCall {
  int table;  // which recording table answered
  int slot;
  std::uint32_t args[2];
  int arg_count;
};

// Every call made to any recording table since the last clear.
std::vector<ServiceCall> &service_calls();

// A full table of distinct recorders: slots 25 and 28 and send_event (36)
// take two words, every other slot one. Each answers 0x10000 * (table + 1) +
// slot, so a result handed back shows which table and slot produced it.
gauge::PanelServices *recording_services(int table);

inline std::uint32_t recorded_result(int table, int slot) {
  return 0x10000u * static_cast<std::uint32_t>(table + 1) + static_cast<std::uint32_t>(slot);
}

// --- Record expectations, shared by every gauge's checks -----------------

struct ExpectedCalibration {
  std::int32_t x, y;
  double value;
};

struct ExpectedFailure {
  std::uint32_t code, action;
};

struct ExpectedElement {
  gauge::ElementType type;
  std::uint32_t resource_id;
  gauge::Point position;
  gauge::Point pivot;
  std::vector<ExpectedFailure> failures;  // empty: the element's failures is null
  // needles and icons
  std::uint32_t token = 0;
  // needles
  std::vector<ExpectedCalibration> calibration = {};
  std::uint32_t max_degrees_per_tick = 0;
  // icons
  std::uint32_t frame_count = 0;
  const void *value_callback = nullptr;
};

struct ExpectedMouseArea {
  gauge::MouseAreaKind kind;
  gauge::Box box;
  std::int32_t cursor;
  std::uint32_t help_id;
  std::uint32_t mouse_flags;
  bool has_handler = false;
};

// The mouse-area list of a gauge without click areas: a group carrying the
// gauge's tooltip (0 = none), the group end and the list end.
inline std::vector<ExpectedMouseArea> tooltip_only_mouse_areas(std::uint32_t help_id) {
  return {
      {.kind = gauge::mouse_group_begin, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = help_id,
       .mouse_flags = 0},
      {.kind = gauge::mouse_group_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .mouse_flags = 0},
      {.kind = gauge::mouse_list_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .mouse_flags = 0},
  };
}

struct ExpectedGauge {
  const char *name;
  int table_index;
  std::vector<ExpectedElement> chain;  // drawing order, face first
  std::vector<ExpectedMouseArea> mouse_areas;
};

// Checks a gauge's header, element chain, calibration tables, failure lists
// and mouse areas in place, field by field, reserved words included. Returns
// the elements of its chain in drawing order.
std::vector<gauge::ElementHeader *> check_gauge(Probe &probe, const ExpectedGauge &want);

// Which failure lists of a gauge are one and the same list, by chain index.
void check_failure_list_shared(Probe &probe, const std::vector<gauge::ElementHeader *> &chain,
                               int a, int b, bool shared);
