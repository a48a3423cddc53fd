// The G-Force meter's records in place: no tooltip, and only the needle has
// a failure list.
#include "probe.h"

using namespace gauge;

// Passing means the live record agrees with this table down to its reserved words. check_gauge
// compares and reports, and the chain it returns is dropped because no further check here needs
// the record pointers.
PROBE_GROUP(g_force) {
  // The first two calibration points share (65, 187) and the last two (92, 205), with values one
  // apart. They are still separate records, so calibration_count must be 9, not 7.
  const ExpectedGauge want = {
      .name = "G-Force",
      .table_index = 3,
      .chain =
          {
              {.type = element_static_image, .resource_id = 5376, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_needle, .resource_id = 5379, .position = {126, 126},
               .pivot = {51, 12}, .failures = {{20, 0}, {10, 0}}, .token = 351,
               .calibration = {{65, 187, -3847.0},
                               {65, 187, -3846.0},
                               {38, 126, -2564.0},
                               {65, 64, -1282.0},
                               {126, 38, 0.0},
                               {206, 93, 1923.0},
                               {187, 187, 3846.0},
                               {92, 205, 5769.0},
                               {92, 205, 5770.0}},
               .max_degrees_per_tick = 6},
          },
      .mouse_areas = tooltip_only_mouse_areas(0),
  };
  check_gauge(probe, want);
}
