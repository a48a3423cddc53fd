// The Fuel-Selector under the real loader: its records in place, its four
// click handlers and its value callback called as the host calls them, and
// every record byte unchanged by all of it.
#include "probe_controls.h"
#include "record_snapshot.h"

using namespace gauge;
using namespace controls_probe;

namespace {

constexpr std::uint32_t fuel_selector_event = 65962;  // 0x101AA

// The click areas in list order (entries 2 to 5) and what each sends.
struct SelectorBox {
  const char *name;
  Box box;
  std::uint32_t value;
};

constexpr SelectorBox selector_boxes[] = {
    {"off box", {75, 143, 100, 100}, 0},
    {"left box", {4, 38, 80, 80}, 2},
    {"right box", {164, 41, 80, 80}, 3},
    {"both box", {100, 0, 50, 75}, 1},
};

// Selector values (low 32 bits of the variable) and the frame each shows.
struct FrameCase {
  std::uint32_t value;
  double frame;
};

constexpr FrameCase frame_cases[] = {
    {0, 0.0}, {1, 3.0}, {2, 1.0}, {3, 2.0}, {4, 3.0}, {255, 3.0}, {0xFFFFFFFFu, 3.0},
    {0x80000000u, 3.0}, {5, 3.0}, {0x100u, 3.0}, {0x10000u, 3.0},
};

// Whatever the host leaves in the upper half of the 8-byte value: nothing,
// all ones, the upper half of the double 1.0 and of a NaN, or 1 and 2 (as if
// the field held a 64-bit 2^32 + n).
constexpr std::uint32_t upper_words[] = {0, 0xFFFFFFFFu, 0x3FF00000u, 0x7FF80000u, 1, 2};

void set_value(IconElement &icon, std::uint32_t low, std::uint32_t high) {
  std::memcpy(&icon.variable.value.bytes[0], &low, 4);
  std::memcpy(&icon.variable.value.bytes[4], &high, 4);
}

double call_frame(Probe &probe, IconValueCallback callback, const void *element, const char *what) {
  service_calls().clear();
  const std::uint32_t args[1] = {address_of(element)};
  StdcallDouble r = call_stdcall_double(reinterpret_cast<const void *>(callback), args, 1);
  probe.check(r.esp_moved == 0, "%s: the callback moved the stack by %d", what, r.esp_moved);
  probe.check(service_calls().empty(), "%s: the callback called %zu services", what,
              service_calls().size());
  return r.st0;
}

}  // namespace

PROBE_GROUP(fuel_selector) {
  GaugeHeader *g = probe.linkage->gauges[11];
  if (!probe.check(g && g->elements && g->elements->elements[0] &&
                       g->elements->elements[0]->children &&
                       g->elements->elements[0]->children->elements[0],
                   "the Fuel-Selector's pointer cannot be reached"))
    return;
  auto *pointer = reinterpret_cast<IconElement *>(g->elements->elements[0]->children->elements[0]);
  IconValueCallback callback = pointer->value_callback;
  probe.check(in_module_code(probe.module, reinterpret_cast<const void *>(callback)),
              "the pointer's value callback %s is not module code",
              Probe::show(reinterpret_cast<const void *>(callback)).c_str());

  const ExpectedMouseArea click_area = {.kind = mouse_click_area, .cursor = 5, .help_id = 0,
                                        .mouse_flags = 0x20000000, .has_handler = true};
  ExpectedGauge want = {
      .name = "Fuel-Selector",
      .table_index = 11,
      .chain =
          {
              {.type = element_static_image, .resource_id = 8448, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_icon, .resource_id = 8451, .position = {0, 0}, .pivot = {0, 0},
               .failures = {}, .token = 307, .frame_count = 4,
               .value_callback = reinterpret_cast<const void *>(callback)},
          },
      .mouse_areas = {{.kind = mouse_group_begin, .box = {0, 0, 0, 0}, .cursor = -1,
                       .help_id = 43821, .mouse_flags = 0}},
  };
  for (const SelectorBox &b : selector_boxes) {
    ExpectedMouseArea area = click_area;
    area.box = b.box;
    want.mouse_areas.push_back(area);
  }
  want.mouse_areas.push_back(
      {.kind = mouse_group_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .mouse_flags = 0});
  want.mouse_areas.push_back(
      {.kind = mouse_list_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .mouse_flags = 0});
  check_gauge(probe, want);
  if (probe.failures) return;  // the calls below rely on the records' shape

  for (const char *name : {"fuel_selector_frame", "_fuel_selector_frame@4", "fuel_selector_off_click",
                           "fuel_selector_both_click", "fuel_selector_left_click",
                           "fuel_selector_right_click", "_fuel_selector_left_click@8"})
    check_not_exported(probe, name);

  // Four distinct handlers, each the module's own code.
  const MouseArea *areas = g->mouse_areas;
  for (int i = 0; i < 4; ++i) {
    probe.check(in_module_code(probe.module, reinterpret_cast<const void *>(areas[1 + i].handler)),
                "the %s handler is not module code", selector_boxes[i].name);
    for (int j = 0; j < i; ++j)
      probe.check(areas[1 + i].handler != areas[1 + j].handler, "the %s and %s share a handler",
                  selector_boxes[i].name, selector_boxes[j].name);
  }

  RecordSnapshot before = take_snapshot(probe.linkage, probe.imports);

  // Clicks: one event each with the box's own value, whatever the host's two
  // words and whatever the pointer shows; a second click sends again.
  probe.imports[0].services = recording_services(0);
  const std::uint32_t word_pairs[][2] = {{0, 0}, {0xFFFFFFFFu, 0xDEADBEEFu}, {126, 126}};
  for (int i = 0; i < 4; ++i) {
    const SelectorBox &b = selector_boxes[i];
    ClickHandler handler = areas[1 + i].handler;
    for (std::uint32_t shown : {0u, 1u, 2u, 3u}) {
      set_value(*pointer, shown, 0);
      for (const auto &words : word_pairs) {
        char what[96];
        std::snprintf(what, sizeof what, "the %s handler (showing %u, words 0x%x 0x%x)", b.name,
                      shown, words[0], words[1]);
        check_click(probe, what, click(handler, words[0], words[1]), 0, fuel_selector_event, b.value);
      }
    }
    // Two clicks in a row: two events, the same both times.
    service_calls().clear();
    const std::uint32_t args[2] = {1, 2};
    StdcallResult first = call_stdcall(reinterpret_cast<const void *>(handler), args, 2);
    StdcallResult second = call_stdcall(reinterpret_cast<const void *>(handler), args, 2);
    const std::vector<ServiceCall> &calls = service_calls();
    probe.check(first.eax == 1 && second.eax == 1 && first.esp_moved == 0 && second.esp_moved == 0,
                "the %s handler: two clicks returned %u and %u", b.name, first.eax, second.eax);
    probe.check(calls.size() == 2 && calls[0].slot == 36 && calls[1].slot == 36 &&
                    calls[0].args[0] == fuel_selector_event && calls[1].args[0] == fuel_selector_event &&
                    calls[0].args[1] == b.value && calls[1].args[1] == b.value,
                "the %s handler: two clicks made %zu calls, want two send_events of value %u", b.name,
                calls.size(), b.value);
  }

  // The handlers never keep the table: a new one is used at the next click.
  probe.imports[0].services = recording_services(1);
  for (int i = 0; i < 4; ++i) {
    char what[64];
    std::snprintf(what, sizeof what, "the %s handler after a new table", selector_boxes[i].name);
    check_click(probe, what, click(areas[1 + i].handler, 0, 0), 1, fuel_selector_event,
                selector_boxes[i].value);
  }

  // The callback on the pointer element itself, as the host calls it.
  for (const FrameCase &c : frame_cases) {
    for (std::uint32_t high : upper_words) {
      set_value(*pointer, c.value, high);
      char what[80];
      std::snprintf(what, sizeof what, "value 0x%08x, upper word 0x%08x", c.value, high);
      double frame = call_frame(probe, callback, pointer, what);
      probe.check(frame == c.frame, "%s: frame %g, want %g", what, frame, c.frame);
    }
  }

  // The callback reads the first 4 bytes of the value and nothing else: the
  // same element placed with every byte before them unreadable, then with
  // every byte from the upper word on unreadable. Read-only pages besides,
  // so a write would fault too.
  GuardedPages guard;
  if (probe.check(guard.ok(), "no guard pages")) {
    constexpr std::uint32_t value_offset = offsetof(IconElement, variable.value);
    for (const FrameCase &c : frame_cases) {
      IconElement copy = *pointer;
      set_value(copy, c.value, 0xA5A5A5A5u);
      const auto *bytes = reinterpret_cast<const std::uint8_t *>(&copy);
      char what[80];
      std::snprintf(what, sizeof what, "value 0x%08x with nothing readable below it", c.value);
      double low = call_frame(probe, callback, guard.place_from(bytes, sizeof copy, value_offset), what);
      probe.check(low == c.frame, "%s: frame %g, want %g", what, low, c.frame);
      std::snprintf(what, sizeof what, "value 0x%08x with nothing readable above it", c.value);
      double high = call_frame(probe, callback, guard.place_until(bytes, value_offset + 4), what);
      probe.check(high == c.frame, "%s: frame %g, want %g", what, high, c.frame);
    }
  }

  set_value(*pointer, 0, 0);
  for (const std::string &d : snapshot_differences(before, take_snapshot(probe.linkage, probe.imports)))
    probe.check(false, "%s", d.c_str());
  probe.imports[0].services = nullptr;
}
