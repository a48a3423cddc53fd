// "Coolant Temperature": one needle on token 417 over an arc scale in tens of
// degrees Celsius. The host gives the temperature in degrees Rankine, so the
// table's values are each mark's temperature in Rankine (C * 1.8 + 491.67, to
// the nearest degree). The needle turns about (126, 162), below the dial's
// centre, and a cover laid over it hides the hub under a plate.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t coolant_temperature_rankine = 417;
constexpr std::uint32_t tooltip_coolant_temperature = 43168;  // 0xA8A0

// Both ends are pairs of entries on one point, one degree apart, so the
// needle holds on the -70 C mark below 367 R and on the 150 C mark from 762 R.
// The first working step is narrower: the two marks below -50 C are set
// closer than the rest of the scale.
CalibrationPoint needle_scale[8] = {
    {.x = 46, .y = 144, .value = 366.0},   // -70 C
    {.x = 46, .y = 144, .value = 367.0},   // -70 C
    {.x = 49, .y = 132, .value = 402.0},   // -50 C, long mark -5
    {.x = 80, .y = 92, .value = 492.0},    //   0 C, long mark 0
    {.x = 126, .y = 78, .value = 582.0},   //  50 C, long mark 5, straight up
    {.x = 174, .y = 94, .value = 672.0},   // 100 C, long mark 10
    {.x = 202, .y = 133, .value = 762.0},  // 150 C, long mark 15
    {.x = 202, .y = 133, .value = 763.0},  // 150 C
};

// One list for the face and the needle; the cover has none.
FailureRecord failures[3] = {
    {.failure_code = 20, .failure_action = 2},
    {.failure_code = 10, .failure_action = 0},
    {},
};

StaticImageElement cover = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 5638,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &coolant_temperature_gauge,
            .children = nullptr,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList cover_list = {{&cover.header, nullptr}};

NeedleElement needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 5635,
            .position = {126, 162},
            .pivot = {51, 12},
            .gauge = &coolant_temperature_gauge,
            .children = &cover_list,
            .failures = failures,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = coolant_temperature_rankine},
    .calibration = needle_scale,
    .calibration_count = 8,
    .max_degrees_per_tick = 6,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 5632,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &coolant_temperature_gauge,
            .children = &needle_list,
            .failures = failures,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_coolant_temperature},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader coolant_temperature_gauge = {
    .header_version = gauge_header_version,
    .name = "Coolant Temperature",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
