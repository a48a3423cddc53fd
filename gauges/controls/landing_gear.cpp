// "Landing Gear": the gear lever beside its lettered plate. The lever image
// follows token 331 directly (0 up, 1 down); a click almost anywhere on the
// gauge asks the host to move the gear to its other position.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t gear_position = 331;
constexpr std::uint32_t tooltip_landing_gear = 40980;  // 0xA014
constexpr std::uint32_t event_gear_toggle = 65570;     // 0x10022

}  // namespace

extern "C" {

// The same event and value whichever way the lever stands: the host toggles
// the gear and shows the result through token 331 later. Neither of the
// host's words nor send_event's result matters here.
std::uint32_t __stdcall gear_lever_click(std::uint32_t, std::uint32_t) {
  panel_services()->send_event(event_gear_toggle, 0);
  return 1;
}

}  // extern "C"

namespace {

// No value callback: the host takes token 331 itself as the frame index,
// so 8195 is the lever up and 8196 the lever down.
IconElement lever = {
    .header =
        {
            .element_type = element_icon,
            .resource_id = 8195,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &landing_gear_gauge,
            .children = nullptr,
            .failures = nullptr,
            .draw_flags = draw_flags_icon,
        },
    .variable = {.token = gear_position},
    .frame_mode = icon_frame_mode_by_value,
    .frame_count = 2,
    .value_callback = nullptr,
};

ElementList lever_list = {{&lever.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 8192,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &landing_gear_gauge,
            .children = &lever_list,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

// One click area over the whole gauge but a 10-pixel margin: x and y 10 to 239.
MouseArea mouse_areas[4] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_landing_gear},
    {.kind = mouse_click_area,
     .box = {.x = 10, .y = 10, .width = 230, .height = 230},
     .cursor = cursor_hand,
     .mouse_flags = mouse_flags_click,
     .handler = gear_lever_click},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader landing_gear_gauge = {
    .header_version = gauge_header_version,
    .name = "Landing Gear",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
