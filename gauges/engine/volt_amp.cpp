// "Volt/Amp": one wide needle on token 752, calibrated to the face's yellow
// 0 to 30 volt scale, under a cover with the hub cap and the lower plate. A
// knob is drawn in the plate's recess as an icon with one frame, no variable
// and no callback, so it always shows the same image. The block also holds a
// second copy of the needle (6150) and the knob turned the other way (6157);
// no record names either.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t volt_amp_value = 752;

// Two entries almost opposite each other about the pivot (126, 126): the
// clockwise step from 0 at the upper left to 30 at the lower right is 180.32
// degrees over the top of the dial, not the shorter way through the unmarked
// bottom. Neither end is a stop.
CalibrationPoint volt_scale[2] = {
    {.x = 49, .y = 82, .value = 0.0},
    {.x = 202, .y = 170, .value = 30.0},
};

// List A, the needle's alone: a single failure.
FailureRecord failures_a[2] = {
    {.failure_code = 20, .failure_action = 0},
    {},
};

// Topmost: the knob sits in the cover's recess, so it is laid over the cover.
IconElement knob = {
    .header =
        {
            .element_type = element_icon,
            .resource_id = 6156,
            .position = {78, 202},
            .pivot = {0, 0},
            .gauge = &volt_amp_gauge,
            .children = nullptr,
            .failures = nullptr,
            .draw_flags = draw_flags_icon,
        },
    .variable = {.token = 0},
    .frame_mode = icon_frame_mode_by_value,
    .frame_count = 1,
    .value_callback = nullptr,
};

ElementList knob_list = {{&knob.header, nullptr}};

StaticImageElement cover = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 6153,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &volt_amp_gauge,
            .children = &knob_list,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList cover_list = {{&cover.header, nullptr}};

// The blade's middle row runs one pixel to the needle's left of the line
// through the hub, so this gauge places the wide needle by (51, 13) rather
// than (51, 12).
NeedleElement needle = {
    .header =
        {
            .element_type = element_needle,
            .resource_id = 6147,
            .position = {126, 126},
            .pivot = {51, 13},
            .gauge = &volt_amp_gauge,
            .children = &cover_list,
            .failures = failures_a,
            .draw_flags = draw_flags_needle,
        },
    .variable = {.token = volt_amp_value},
    .calibration = volt_scale,
    .calibration_count = 2,
    .max_degrees_per_tick = 6,
};

ElementList needle_list = {{&needle.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 6144,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &volt_amp_gauge,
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

GaugeHeader volt_amp_gauge = {
    .header_version = gauge_header_version,
    .name = "Volt/Amp",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
