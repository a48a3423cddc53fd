// "Altimeter": altitude read like a clock with three pointers on one pivot,
// all bound to token 74. The long hand turns once per 998.5 and counts
// hundreds, the short hand once per 9998.5 and counts thousands, and the
// turning disc's arrow once per 99998.5 and counts ten-thousands.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t altitude = 74;
constexpr std::uint32_t tooltip_altimeter = 43783;  // 0xAB07

// The altimeter's pointers follow a fast climb at up to 12 degrees a tick,
// twice the other needles' rate.
constexpr std::uint32_t altimeter_degrees_per_tick = 12;

// The disc's zero direction is its bitmap's +x axis, so its table points to
// the right of the pivot: (216, 124) for 0 and one pixel higher for the end of
// the span. The arrow, drawn pointing up, then stands 1.27 degrees left of the
// 0 numeral. No end stop: the disc goes on turning past either end.
CalibrationPoint disc_scale[2] = {
    {.x = 216, .y = 124, .value = 0.0},
    {.x = 216, .y = 123, .value = 99998.5},
};

// Both hands start straight above the pivot (126, 126) and end one pixel to
// the left, a clockwise step one pixel short of a full turn, with no stop.
CalibrationPoint short_hand_scale[2] = {
    {.x = 126, .y = 14, .value = 0.0},
    {.x = 125, .y = 14, .value = 9998.5},
};

CalibrationPoint long_hand_scale[2] = {
    {.x = 126, .y = 14, .value = 0.0},
    {.x = 125, .y = 14, .value = 998.5},
};

// One list, named by the face and all three pointers.
FailureRecord failures[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 7, .failure_action = 1},
    {},
};

NeedleElement long_hand = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 4355,
            .position = {126, 126},
            .pivot = {38, 8},
            .gauge = &altimeter_gauge,
            .children = nullptr,
            .failures = failures,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = altitude},
    .calibration = long_hand_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = altimeter_degrees_per_tick,
};

ElementList long_hand_list = {{&long_hand.header, nullptr}};

NeedleElement short_hand = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 4358,
            .position = {126, 126},
            .pivot = {25, 9},
            .gauge = &altimeter_gauge,
            .children = &long_hand_list,
            .failures = failures,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = altitude},
    .calibration = short_hand_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = altimeter_degrees_per_tick,
};

ElementList short_hand_list = {{&short_hand.header, nullptr}};

// The disc is a needle like the hands: a square bitmap turned about its centre.
NeedleElement disc = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 4361,
            .position = {126, 126},
            .pivot = {63, 63},
            .gauge = &altimeter_gauge,
            .children = &short_hand_list,
            .failures = failures,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = altitude},
    .calibration = disc_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = altimeter_degrees_per_tick,
};

ElementList disc_list = {{&disc.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 4352,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &altimeter_gauge,
            .children = &disc_list,
            .failures = failures,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_altimeter},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader altimeter_gauge = {
    .header_version = gauge_header_version,
    .name = "Altimeter",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
