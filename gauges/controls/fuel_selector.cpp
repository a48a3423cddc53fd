// "Fuel-Selector": the fuel tank selector. A red pointer over a three-sector
// dial shows off, left, right or both tanks; four click boxes set it. The
// pointer follows token 307 through fuel_selector_frame, because the frames
// are stored in another order than the selector values.
#include "module.h"

using namespace gauge;

namespace {

constexpr std::uint32_t fuel_selector_position = 307;
constexpr std::uint32_t tooltip_fuel_selector = 43821;  // 0xAB2D
constexpr std::uint32_t event_fuel_selector = 65962;    // 0x101AA

// Selector values, as sent with the event and read back from token 307.
constexpr std::uint32_t selector_off = 0;
constexpr std::uint32_t selector_both = 1;
constexpr std::uint32_t selector_left = 2;
constexpr std::uint32_t selector_right = 3;

// The frame index for each selector value 0 to 3: off points down (frame 0),
// both up (frame 3), left (frame 1), right (frame 2). The four results live
// here, in read-only data, and nowhere else.
constexpr double frame_for_selector[4] = {0.0, 3.0, 1.0, 2.0};

}  // namespace

extern "C" {

// The pointer's value callback. Only the low 32 bits of the value count, read
// unsigned; anything but 0, 2 or 3 shows the both-tanks image, negative
// values included. Reads nothing else and writes nothing.
double __stdcall fuel_selector_frame(IconElement *pointer) {
  std::uint32_t value = pointer->variable.value.u32;
  std::uint32_t index = value < 4 ? value : selector_both;
  // Left to itself the compiler answers the out-of-range case with a
  // constant of its own instead of the table's double; hiding the index from
  // it keeps one load from the table for every value (a compare and a
  // conditional move, no branch).
  asm("" : "+r"(index));
  return frame_for_selector[index];
}

// One handler per box, each sending its own position. The host's two words
// and send_event's result mean nothing here; the host moves the selector and
// shows the new position through token 307 on a later update.
std::uint32_t __stdcall fuel_selector_off_click(std::uint32_t, std::uint32_t) {
  panel_services()->send_event(event_fuel_selector, selector_off);
  return 1;
}

std::uint32_t __stdcall fuel_selector_both_click(std::uint32_t, std::uint32_t) {
  panel_services()->send_event(event_fuel_selector, selector_both);
  return 1;
}

std::uint32_t __stdcall fuel_selector_left_click(std::uint32_t, std::uint32_t) {
  panel_services()->send_event(event_fuel_selector, selector_left);
  return 1;
}

std::uint32_t __stdcall fuel_selector_right_click(std::uint32_t, std::uint32_t) {
  panel_services()->send_event(event_fuel_selector, selector_right);
  return 1;
}

}  // extern "C"

namespace {

// Four whole-face frames, 8451 to 8454, laid at the face's corner.
IconElement pointer = {
    .header =
        {
            .element_type = element_icon,
            .resource_id = 8451,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &fuel_selector_gauge,
            .children = nullptr,
            .failures = nullptr,
            .draw_flags = draw_flags_icon,
        },
    .variable = {.token = fuel_selector_position},
    .frame_mode = icon_frame_mode_by_value,
    .frame_count = 4,
    .value_callback = fuel_selector_frame,
};

ElementList pointer_list = {{&pointer.header, nullptr}};

StaticImageElement face = {
    .header =
        {
            .element_type = element_static_image,
            .resource_id = 8448,
            .position = {0, 0},
            .pivot = {0, 0},
            .gauge = &fuel_selector_gauge,
            .children = &pointer_list,
            .failures = nullptr,
            .draw_flags = draw_flags_static_image,
        },
};

ElementList face_list = {{&face.header, nullptr}};

// No two boxes overlap and none holds the centre (126, 126), so a click on
// the hub, beside the off box or low in the middle sector does nothing.
MouseArea mouse_areas[7] = {
    {.kind = mouse_group_begin, .cursor = cursor_none, .help_id = tooltip_fuel_selector},
    {.kind = mouse_click_area,  // the lower middle, below the hub
     .box = {.x = 75, .y = 143, .width = 100, .height = 100},
     .cursor = cursor_hand,
     .mouse_flags = mouse_flags_click,
     .handler = fuel_selector_off_click},
    {.kind = mouse_click_area,  // the upper left, over ЛЕВЫЙ
     .box = {.x = 4, .y = 38, .width = 80, .height = 80},
     .cursor = cursor_hand,
     .mouse_flags = mouse_flags_click,
     .handler = fuel_selector_left_click},
    {.kind = mouse_click_area,  // the upper right, over ПРАВЫЙ
     .box = {.x = 164, .y = 41, .width = 80, .height = 80},
     .cursor = cursor_hand,
     .mouse_flags = mouse_flags_click,
     .handler = fuel_selector_right_click},
    {.kind = mouse_click_area,  // the top of the middle sector and the bezel above
     .box = {.x = 100, .y = 0, .width = 50, .height = 75},
     .cursor = cursor_hand,
     .mouse_flags = mouse_flags_click,
     .handler = fuel_selector_both_click},
    {.kind = mouse_group_end, .cursor = cursor_none},
    {.kind = mouse_list_end, .cursor = cursor_none},
};

}  // namespace

GaugeHeader fuel_selector_gauge = {
    .header_version = gauge_header_version,
    .name = "Fuel-Selector",
    .elements = &face_list,
    .routines = shared_gauge_routines,
    .default_size = gauge_default_size,
    .mouse_areas = mouse_areas,
};
