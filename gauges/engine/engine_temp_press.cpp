// "Engine Temp/Press": three small dials on one face, each with its own
// needle. The upper dial reads the engine temperature (token 416, delivered in
// degrees Rankine against a face marked in Celsius); the lower two read
// pressures, 0 to 3 on the left (token 425) and 0 to 15 on the right (token
// 418). All three needles share bitmap 4099 and turn about their own pivots;
// a cover laid over them brings the bezel and the three hub caps.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t engine_temperature_rankine = 416;
constexpr std::uint32_t lower_right_pressure = 418;
constexpr std::uint32_t lower_left_pressure = 425;
constexpr std::uint32_t tooltip_engine_temp_press = 43266;  // 0xA902

constexpr std::uint32_t small_needle_bitmap = 4099;

// Rankine against the Celsius marks: 492, 582, 672 and 762 are 0, 50, 100 and
// 150 degrees C. The doubled first and last points are the end stops: the
// needle holds on the 0 mark up to 492 and on the 150 mark from 762 up.
CalibrationPoint upper_scale[6] = {
    {.x = 70, .y = 62, .value = 491.0},
    {.x = 70, .y = 62, .value = 492.0},
    {.x = 105, .y = 35, .value = 582.0},
    {.x = 147, .y = 34, .value = 672.0},
    {.x = 182, .y = 62, .value = 762.0},
    {.x = 182, .y = 62, .value = 763.0},
};

// One step from the 0 mark to a point a little past the 10 mark, then a stop
// there; nothing stops the needle below 0.
CalibrationPoint lower_right_scale[3] = {
    {.x = 156, .y = 213, .value = 0.0},
    {.x = 47, .y = 52, .value = 34963.0},
    {.x = 47, .y = 52, .value = 34964.0},
};

// The larger value comes first: clockwise from the 3 mark down to the 0 mark,
// so the needle turns anticlockwise as the pressure rises. No stop at either
// end.
CalibrationPoint lower_left_scale[2] = {
    {.x = 67, .y = 130, .value = 6291.0},
    {.x = 96, .y = 214, .value = 0.0},
};

// List T (temperature needle) and list P (both pressure needles) differ only
// in how failure 20 treats the needle.
FailureRecord failures_t[3] = {
    {.failure_code = 20, .failure_action = 2},
    {.failure_code = 10, .failure_action = 0},
    {},
};

FailureRecord failures_p[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 10, .failure_action = 0},
    {},
};

// The cover is the last element: its caps hide all three hubs and its bezel
// the face's rim.
StaticImageElement cover = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 4102,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &engine_temp_press_gauge,
            .children = nullptr,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList cover_list = {{&cover.header, nullptr}};

NeedleElement lower_left_needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = small_needle_bitmap,
            .position = {57, 181},
            .pivot = {10, 10},
            .gauge = &engine_temp_press_gauge,
            .children = &cover_list,
            .failures = failures_p,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = lower_left_pressure},
    .calibration = lower_left_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = 6,
};

ElementList lower_left_list = {{&lower_left_needle.header, nullptr}};

NeedleElement lower_right_needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = small_needle_bitmap,
            .position = {194, 181},
            .pivot = {10, 10},
            .gauge = &engine_temp_press_gauge,
            .children = &lower_left_list,
            .failures = failures_p,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = lower_right_pressure},
    .calibration = lower_right_scale,
    .calibration_count = 3,
    .max_degrees_per_tick = 6,
};

ElementList lower_right_list = {{&lower_right_needle.header, nullptr}};

NeedleElement upper_needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = small_needle_bitmap,
            .position = {126, 100},
            .pivot = {10, 10},
            .gauge = &engine_temp_press_gauge,
            .children = &lower_right_list,
            .failures = failures_t,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = engine_temperature_rankine},
    .calibration = upper_scale,
    .calibration_count = 6,
    .max_degrees_per_tick = 6,
};

ElementList upper_list = {{&upper_needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 4096,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &engine_temp_press_gauge,
            .children = &upper_list,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_engine_temp_press},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader engine_temp_press_gauge = {
    .header_version = gauge_header_version,
    .name = "Engine Temp/Press",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
