// The Vertical Speed Indicator's records in place.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(vertical_speed) {
  // Used for both the face and the needle, in this order.
  const std::vector<ExpectedFailure> list_a = {{20, 0}, {19, 1}};
  // The calibration rises in steps of 1300 from -3900 to 3900. The extra entries at -3901 and 3901
  // repeat the end points' pixels, so the table's last unit on either side involves no movement.
  // Zero lies at (37, 126), level with the needle's position and to its left.
  const ExpectedGauge want = {
      .name = "Vertical Speed Indicator",
      .table_index = 5,
      .chain =
          {
              {.type = element_static_image, .resource_id = 6400, .position = {0, 0},
               .pivot = {0, 0}, .failures = list_a},
              {.type = element_needle, .resource_id = 6403, .position = {126, 126},
               .pivot = {38, 8}, .failures = list_a, .token = 65,
               .calibration = {{215, 127, -3901.0},
                               {215, 127, -3900.0},
                               {189, 187, -2600.0},
                               {98, 209, -1300.0},
                               {37, 126, 0.0},
                               {98, 42, 1300.0},
                               {189, 64, 2600.0},
                               {215, 126, 3900.0},
                               {215, 126, 3901.0}},
               .max_degrees_per_tick = 6},
          },
      .mouse_areas = tooltip_only_mouse_areas(43272),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // Matching contents would also pass with two copies; this asks for one list used by both.
  check_failure_list_shared(probe, chain, 0, 1, true);
}
