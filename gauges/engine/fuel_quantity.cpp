// "Fuel Quantity": one needle on token 389, the fuel as a fraction of full,
// over an arc scale in per cent. It shares the Coolant Temperature gauge's
// pivot (126, 162) and face points, turns under an orange hub cap, and moves
// at half the usual rate.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t fuel_fraction = 389;
constexpr std::uint32_t tooltip_fuel_quantity = 43583;  // 0xAA3F

// Both ends are pairs on one point, so the needle rests on the 0 mark below
// empty and on the 100 mark from 0.99 up: it reaches full at 0.99, not 1.0.
CalibrationPoint needle_scale[5] = {
    {.x = 49, .y = 132, .value = -0.1},   // 0 mark
    {.x = 49, .y = 132, .value = 0.0},    // 0 mark
    {.x = 126, .y = 78, .value = 0.5},    // 50 mark, straight up
    {.x = 202, .y = 133, .value = 0.99},  // 100 mark
    {.x = 202, .y = 133, .value = 1.0},   // 100 mark
};

// One list for the face and the needle; the cover has none.
FailureRecord failures[3] = {
    {.failure_code = 20, .failure_action = 2},
    {.failure_code = 10, .failure_action = 1},
    {},
};

StaticImageElement cover = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 5126,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &fuel_quantity_gauge,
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
            .resource_id = 5123,
            .position = {126, 162},
            .pivot = {51, 12},
            .gauge = &fuel_quantity_gauge,
            .children = &cover_list,
            .failures = failures,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = fuel_fraction},
    .calibration = needle_scale,
    .calibration_count = 5,
    // Half the usual rate: a swing from empty to full takes 46 updates.
    .max_degrees_per_tick = 3,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 5120,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &fuel_quantity_gauge,
            .children = &needle_list,
            .failures = failures,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_fuel_quantity},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader fuel_quantity_gauge = {
    .header_version = gauge_header_version,
    .name = "Fuel Quantity",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
