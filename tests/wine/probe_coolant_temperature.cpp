// The Coolant Temperature gauge's records in place.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(coolant_temperature) {
  const std::vector<ExpectedFailure> list_a = {{20, 2}, {10, 0}};
  const ExpectedGauge want = {
      .name = "Coolant Temperature",
      .table_index = 2,
      .chain =
          {
              {.type = element_static_image, .resource_id = 5632, .position = {0, 0},
               .pivot = {0, 0}, .failures = list_a},
              {.type = element_needle, .resource_id = 5635, .position = {126, 162},
               .pivot = {51, 12}, .failures = list_a, .token = 417,
               .calibration = {{46, 144, 366.0}, {46, 144, 367.0}, {49, 132, 402.0},
                               {80, 92, 492.0}, {126, 78, 582.0}, {174, 94, 672.0},
                               {202, 133, 762.0}, {202, 133, 763.0}},
               .max_degrees_per_tick = 6},
              // The cover lists no failures: its failures address is null.
              {.type = element_static_image, .resource_id = 5638, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
          },
      .mouse_areas = tooltip_only_mouse_areas(43168),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // Face and needle name one and the same list A.
  check_failure_list_shared(probe, chain, 0, 1, true);
}
