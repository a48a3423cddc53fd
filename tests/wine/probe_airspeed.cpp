// The Airspeed indicator's records in place.
#include "probe.h"

using namespace gauge;

// Registers a check group that describes one gauge as expected data, has check_gauge compare it
// with the loaded module's records, and uses the returned chain to test failure-list sharing.
PROBE_GROUP(airspeed) {
  const std::vector<ExpectedFailure> list_a = {{20, 0}, {6, 1}};
  // Calibration entries are x, y, value. 69.4 and 69.5 both sit at (158, 33), so the repeated
  // points are separate entries, not duplicates.
  const ExpectedGauge want = {
      .name = "Airspeed",
      .table_index = 8,
      .chain =
          {
              {.type = element_static_image, .resource_id = 4608, .position = {0, 0},
               .pivot = {0, 0}, .failures = list_a},
              {.type = element_needle, .resource_id = 4611, .position = {126, 126},
               .pivot = {38, 8}, .failures = list_a, .token = 61,
               .calibration = {{158, 33, 69.4},
                               {158, 33, 69.5},
                               {151, 213, 261.0},
                               {77, 50, 695.0},
                               {77, 50, 696.0}},
               .max_degrees_per_tick = 6},
          },
      .mouse_areas = tooltip_only_mouse_areas(43115),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // List A serves the face and the needle: one list, not two copies.
  check_failure_list_shared(probe, chain, 0, 1, true);
}
