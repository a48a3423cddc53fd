// The Fuel Quantity gauge's records in place.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(fuel_quantity) {
  const std::vector<ExpectedFailure> list_a = {{20, 2}, {10, 1}};
  const ExpectedGauge want = {
      .name = "Fuel Quantity",
      .table_index = 4,
      .chain =
          {
              {.type = element_static_image, .resource_id = 5120, .position = {0, 0},
               .pivot = {0, 0}, .failures = list_a},
              {.type = element_needle, .resource_id = 5123, .position = {126, 162},
               .pivot = {51, 12}, .failures = list_a, .token = 389,
               .calibration = {{49, 132, -0.1}, {49, 132, 0.0}, {126, 78, 0.5},
                               {202, 133, 0.99}, {202, 133, 1.0}},
               .max_degrees_per_tick = 3},
              // The cover lists no failures: its failures address is null.
              {.type = element_static_image, .resource_id = 5126, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
          },
      .mouse_areas = tooltip_only_mouse_areas(43583),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // Face and needle name one and the same list A.
  check_failure_list_shared(probe, chain, 0, 1, true);
}
