// The Manifold Pressure gauge's records in place.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(manifold_pressure) {
  // Using one vector for both elements only states that the two lists have equal contents. It says
  // nothing about their addresses.
  const std::vector<ExpectedFailure> failures = {{20, 0}, {10, 0}};
  const ExpectedGauge want = {
      .name = "Manifold Pressure",
      .table_index = 1,
      .chain =
          {
              {.type = element_static_image, .resource_id = 4864, .position = {0, 0},
               .pivot = {0, 0}, .failures = failures},
              {.type = element_needle, .resource_id = 4867, .position = {126, 126},
               .pivot = {38, 8}, .failures = failures, .token = 391,
               .calibration = {{45, 161, 822.0}, {45, 161, 823.0}, {68, 193, 4410.0},
                               {68, 193, 4411.0}},
               .max_degrees_per_tick = 6},
          },
      .mouse_areas = tooltip_only_mouse_areas(43846),
  };
  // The chain is kept here because check_gauge follows each failures pointer and compares
  // contents, so two equal copies would pass it. Only the element pointers can show that both name
  // the same address.
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // Face and needle name one and the same list.
  check_failure_list_shared(probe, chain, 0, 1, true);
}
