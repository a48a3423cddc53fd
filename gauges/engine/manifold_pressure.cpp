// "Manifold Pressure": one needle on token 391 over a dial in hundreds of
// millimetres of mercury. The scale runs clockwise almost all the way round,
// from the 300 mark at the lower left over the top to just short of 1600, and
// both ends are stops.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t manifold_pressure = 391;
constexpr std::uint32_t tooltip_manifold_pressure = 43846;  // 0xAB46

// Each end is a pair of entries on one point, one unit apart: the needle
// carries on past an end at the rate of that pair, which is zero, so it holds.
// The single working step, from (45, 161) at 246.63 deg to (68, 193) at
// 220.88 deg about (126, 126), is measured clockwise: 334.25 deg over the top
// of the dial, never the short way back across the gap without marks.
CalibrationPoint needle_scale[4] = {
    {.x = 45, .y = 161, .value = 822.0},
    {.x = 45, .y = 161, .value = 823.0},
    {.x = 68, .y = 193, .value = 4410.0},
    {.x = 68, .y = 193, .value = 4411.0},
};

// One list, named by both the face and the needle.
FailureRecord failures[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 10, .failure_action = 0},
    {},
};

NeedleElement needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 4867,
            .position = {126, 126},
            .pivot = {38, 8},
            .gauge = &manifold_pressure_gauge,
            .children = nullptr,
            .failures = failures,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = manifold_pressure},
    .calibration = needle_scale,
    .calibration_count = 4,
    .max_degrees_per_tick = 6,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 4864,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &manifold_pressure_gauge,
            .children = &needle_list,
            .failures = failures,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_manifold_pressure},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader manifold_pressure_gauge = {
    .header_version = gauge_header_version,
    .name = "Manifold Pressure",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
