// "G-Force": load factor on a dial with 0 at the top, one needle on token
// 351. Positive loads count clockwise to +9 just past the bottom, negative
// ones anticlockwise to -6 at the lower left; both ends are stops. The gauge
// names no tooltip, and only its needle carries a failure list.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t load_factor = 351;

// Each value is the load factor of its mark times 641; one g is 22.5 degrees
// of the dial throughout, with an entry every 2 g below zero and every 3 g
// above. The doubled points at both ends are the stops on -6 and +9.
CalibrationPoint g_force_scale[9] = {
    {.x = 65, .y = 187, .value = -3847.0},  // -6
    {.x = 65, .y = 187, .value = -3846.0},  // -6
    {.x = 38, .y = 126, .value = -2564.0},  // -4
    {.x = 65, .y = 64, .value = -1282.0},   // -2
    {.x = 126, .y = 38, .value = 0.0},      // 0
    {.x = 206, .y = 93, .value = 1923.0},   // +3
    {.x = 187, .y = 187, .value = 3846.0},  // +6
    {.x = 92, .y = 205, .value = 5769.0},   // +9
    {.x = 92, .y = 205, .value = 5770.0},   // +9
};

// The needle's list; the face has none.
FailureRecord failures_a[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 10, .failure_action = 0},
    {},
};

NeedleElement needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 5379,
            .position = {126, 126},
            .pivot = {51, 12},
            .gauge = &g_force_gauge,
            .children = nullptr,
            .failures = failures_a,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = load_factor},
    .calibration = g_force_scale,
    .calibration_count = 9,
    .max_degrees_per_tick = 6,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 5376,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &g_force_gauge,
            .children = &needle_list,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

// The group covers the gauge but names no tooltip text.
MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = 0},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader g_force_gauge = {
    .header_version = gauge_header_version,
    .name = "G-Force",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
