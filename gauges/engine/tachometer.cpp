// "Tachometer": engine speed on a clock-like dial. The short hand turns once
// per 10000 rpm, the long hand once per 1000; both read token 390. It stands
// first in the gauge table, so its face is the element the gauge routines pass.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t engine_rpm = 390;
constexpr std::uint32_t tooltip_tachometer = 43880;  // 0xAB68

// Both tables start straight above the pivot (126, 126) and end one pixel to
// the left: a clockwise step one pixel short of a full turn, and no end stop,
// so the hands go on turning past either end.
CalibrationPoint short_hand_scale[2] = {
    {.x = 126, .y = 14, .value = 0.0},
    {.x = 125, .y = 14, .value = 10000.0},
};

CalibrationPoint long_hand_scale[2] = {
    {.x = 126, .y = 14, .value = 0.0},
    {.x = 125, .y = 14, .value = 1000.0},
};

// List A (face, long hand) and list B (short hand) hold the same records but
// are two lists, as the host may keep its own data beside each.
FailureRecord failures_a[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 10, .failure_action = 0},
    {},
};

FailureRecord failures_b[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 10, .failure_action = 0},
    {},
};

NeedleElement long_hand = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 5894,
            .position = {126, 126},
            .pivot = {38, 8},
            .gauge = &tachometer_gauge,
            .children = nullptr,
            .failures = failures_a,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = engine_rpm},
    .calibration = long_hand_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = 6,
};

ElementList long_hand_list = {{&long_hand.header, nullptr}};

NeedleElement short_hand = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 5891,
            .position = {126, 126},
            .pivot = {25, 9},
            .gauge = &tachometer_gauge,
            .children = &long_hand_list,
            .failures = failures_b,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = engine_rpm},
    .calibration = short_hand_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = 6,
};

ElementList short_hand_list = {{&short_hand.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 5888,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &tachometer_gauge,
            .children = &short_hand_list,
            .failures = failures_a,
            .draw_flags = draw_flags_static_image,
        },
};

// The face stays the first and only entry: the gauge routines depend on it.
ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_tachometer},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader tachometer_gauge = {
    .header_version = gauge_header_version,
    .name = "Tachometer",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
