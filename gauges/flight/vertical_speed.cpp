// "Vertical Speed Indicator": climb and descent on one dial, one needle on
// token 65. The 0 stands at nine o'clock; climb counts clockwise over the top
// and descent anticlockwise under the bottom, both to one shared 30 mark at
// three o'clock, where the two end stops lie one pixel apart.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t vertical_speed = 65;
constexpr std::uint32_t tooltip_vertical_speed = 43272;  // 0xA908

// Each value is the face reading of its mark times 130, negative in descent.
// The table sweeps clockwise from full descent through the bottom, the 0 and
// the top to full climb; the doubled points at both ends are the stops.
CalibrationPoint vertical_speed_scale[9] = {
    {.x = 215, .y = 127, .value = -3901.0},  // 30, from the descent side
    {.x = 215, .y = 127, .value = -3900.0},  // 30, from the descent side
    {.x = 189, .y = 187, .value = -2600.0},  // descent 20
    {.x = 98, .y = 209, .value = -1300.0},   // descent 10
    {.x = 37, .y = 126, .value = 0.0},       // 0
    {.x = 98, .y = 42, .value = 1300.0},     // climb 10
    {.x = 189, .y = 64, .value = 2600.0},    // climb 20
    {.x = 215, .y = 126, .value = 3900.0},   // 30, from the climb side
    {.x = 215, .y = 126, .value = 3901.0},   // 30, from the climb side
};

// One list, shared by the face and the needle.
FailureRecord failures_a[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 19, .failure_action = 1},
    {},
};

NeedleElement needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 6403,
            .position = {126, 126},
            .pivot = {38, 8},
            .gauge = &vertical_speed_gauge,
            .children = nullptr,
            .failures = failures_a,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = vertical_speed},
    .calibration = vertical_speed_scale,
    .calibration_count = 9,
    .max_degrees_per_tick = 6,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 6400,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &vertical_speed_gauge,
            .children = &needle_list,
            .failures = failures_a,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_vertical_speed},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader vertical_speed_gauge = {
    .header_version = gauge_header_version,
    .name = "Vertical Speed Indicator",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
