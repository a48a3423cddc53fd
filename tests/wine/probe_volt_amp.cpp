// The Volt/Amp records in place: the needle's two-entry table and one-record
// failure list, and the knob icon over the cover with one frame, no token and
// no callback.
#include "probe.h"

using namespace gauge;

PROBE_GROUP(volt_amp) {
  const ExpectedGauge want = {
      .name = "Volt/Amp",
      .table_index = 9,
      .chain =
          {
              {.type = element_static_image, .resource_id = 6144, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_needle, .resource_id = 6147, .position = {126, 126},
               .pivot = {51, 13}, .failures = {{20, 0}}, .token = 752,
               .calibration = {{49, 82, 0.0}, {202, 170, 30.0}}, .max_degrees_per_tick = 6},
              {.type = element_static_image, .resource_id = 6153, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_icon, .resource_id = 6156, .position = {78, 202}, .pivot = {0, 0},
               .failures = {}, .token = 0, .frame_count = 1, .value_callback = nullptr},
          },
      .mouse_areas =
          {
              {.kind = mouse_group_begin, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0,
               .mouse_flags = 0},
              {.kind = mouse_group_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0,
               .mouse_flags = 0},
              {.kind = mouse_list_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0,
               .mouse_flags = 0},
          },
  };
  check_gauge(probe, want);
}
