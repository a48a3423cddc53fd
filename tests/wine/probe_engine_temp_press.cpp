// The Engine Temp/Press records in place: three needles on one bitmap, the
// falling lower-left table, lists T and P, and the cover last in the chain.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(engine_temp_press) {
  const std::vector<ExpectedFailure> list_t = {{20, 2}, {10, 0}};
  const std::vector<ExpectedFailure> list_p = {{20, 0}, {10, 0}};
  const ExpectedGauge want = {
      .name = "Engine Temp/Press",
      .table_index = 7,
      .chain =
          {
              {.type = element_static_image, .resource_id = 4096, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_needle, .resource_id = 4099, .position = {126, 100},
               .pivot = {10, 10}, .failures = list_t, .token = 416,
               .calibration = {{70, 62, 491.0},
                               {70, 62, 492.0},
                               {105, 35, 582.0},
                               {147, 34, 672.0},
                               {182, 62, 762.0},
                               {182, 62, 763.0}},
               .max_degrees_per_tick = 6},
              {.type = element_needle, .resource_id = 4099, .position = {194, 181},
               .pivot = {10, 10}, .failures = list_p, .token = 418,
               .calibration = {{156, 213, 0.0}, {47, 52, 34963.0}, {47, 52, 34964.0}},
               .max_degrees_per_tick = 6},
              {.type = element_needle, .resource_id = 4099, .position = {57, 181},
               .pivot = {10, 10}, .failures = list_p, .token = 425,
               .calibration = {{67, 130, 6291.0}, {96, 214, 0.0}},
               .max_degrees_per_tick = 6},
              {.type = element_static_image, .resource_id = 4102, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
          },
      .mouse_areas = tooltip_only_mouse_areas(43266),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // List P is one list named by both pressure needles; list T is its own.
  check_failure_list_shared(probe, chain, 2, 3, true);
  check_failure_list_shared(probe, chain, 1, 2, false);
}
