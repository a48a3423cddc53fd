// The Tachometer's records in place.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(tachometer) {
  // All three elements expect these contents, so comparing contents can't tell list A from list B.
  const std::vector<ExpectedFailure> list_ab = {{20, 0}, {10, 0}};
  // Both needles read token 390 through the same two points, one pixel apart; only the top value
  // differs, 10000 for the first and 1000 for the second.
  const ExpectedGauge want = {
      .name = "Tachometer",
      .table_index = 0,
      .chain =
          {
              {.type = element_static_image, .resource_id = 5888, .position = {0, 0},
               .pivot = {0, 0}, .failures = list_ab},
              {.type = element_needle, .resource_id = 5891, .position = {126, 126},
               .pivot = {25, 9}, .failures = list_ab, .token = 390,
               .calibration = {{126, 14, 0.0}, {125, 14, 10000.0}}, .max_degrees_per_tick = 6},
              {.type = element_needle, .resource_id = 5894, .position = {126, 126},
               .pivot = {38, 8}, .failures = list_ab, .token = 390,
               .calibration = {{126, 14, 0.0}, {125, 14, 1000.0}}, .max_degrees_per_tick = 6},
          },
      .mouse_areas = tooltip_only_mouse_areas(43880),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // Lists A (face, long hand) and B (short hand): same records, two lists.
  check_failure_list_shared(probe, chain, 0, 2, true);
  // Equal records are not enough here: the face and the first needle must point to separate lists.
  check_failure_list_shared(probe, chain, 0, 1, false);
}
