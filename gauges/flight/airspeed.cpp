// "Airspeed": speed on a dial lettered in tens, one needle on token 61. The
// scale runs clockwise through 308 degrees with two spacings of marks, twice
// as wide below the 30 as above it, and stops at both ends.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t indicated_airspeed = 61;
constexpr std::uint32_t tooltip_airspeed = 43115;  // 0xA86B

// Each value is the face reading of its mark times 0.869. Entries 1 and 2
// share one point, and so do 4 and 5: the needle rests on the first mark
// below the scale and on the 80 above it. The two working steps match the
// dial's two spacings, so the needle meets every mark between entries too.
CalibrationPoint airspeed_scale[5] = {
    {.x = 158, .y = 33, .value = 69.4},   // first mark, reading 80
    {.x = 158, .y = 33, .value = 69.5},   // first mark, reading 80
    {.x = 151, .y = 213, .value = 261.0}, // long mark lettered 30
    {.x = 77, .y = 50, .value = 695.0},   // long mark lettered 80
    {.x = 77, .y = 50, .value = 696.0},   // long mark lettered 80
};

// One list, shared by the face and the needle.
FailureRecord failures_a[3] = {
    {.failure_code = 20, .failure_action = 0},
    {.failure_code = 6, .failure_action = 1},
    {},
};

NeedleElement needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 4611,
            .position = {126, 126},
            .pivot = {38, 8},
            .gauge = &airspeed_gauge,
            .children = nullptr,
            .failures = failures_a,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = indicated_airspeed},
    .calibration = airspeed_scale,
    .calibration_count = 5,
    .max_degrees_per_tick = 6,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 4608,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &airspeed_gauge,
            .children = &needle_list,
            .failures = failures_a,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

MouseArea mouse_areas[3] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_airspeed},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader airspeed_gauge = {
    .header_version = gauge_header_version,
    .name = "Airspeed",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
