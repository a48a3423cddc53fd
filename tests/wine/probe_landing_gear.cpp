// The Landing Gear under the real loader: its records in place and its one
// click handler called as the host calls it, record bytes unchanged.
#include "probe_controls.h"
#include "record_snapshot.h"

using namespace gauge;
using namespace controls_probe;

namespace {

constexpr std::uint32_t gear_event = 65570;  // 0x10022

}  // namespace

PROBE_GROUP(landing_gear) {
  const ExpectedGauge want = {
      .name = "Landing Gear",
      .table_index = 10,
      .chain =
          {
              {.type = element_static_image, .resource_id = 8192, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_icon, .resource_id = 8195, .position = {0, 0}, .pivot = {0, 0},
               .failures = {}, .token = 331, .frame_count = 2, .value_callback = nullptr},
          },
      .mouse_areas =
          {
              {.kind = mouse_group_begin, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 40980,
               .mouse_flags = 0},
              {.kind = mouse_click_area, .box = {10, 10, 230, 230}, .cursor = 5, .help_id = 0,
               .mouse_flags = 0x20000000, .has_handler = true},
              {.kind = mouse_group_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0,
               .mouse_flags = 0},
              {.kind = mouse_list_end, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0,
               .mouse_flags = 0},
          },
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  if (probe.failures || chain.size() != 2) return;  // the calls below rely on the records' shape

  check_not_exported(probe, "gear_lever_click");
  check_not_exported(probe, "_gear_lever_click@8");

  GaugeHeader *g = probe.linkage->gauges[10];
  ClickHandler handler = g->mouse_areas[1].handler;
  probe.check(in_module_code(probe.module, reinterpret_cast<const void *>(handler)),
              "the click handler %s is not module code",
              Probe::show(reinterpret_cast<const void *>(handler)).c_str());
  auto *lever = reinterpret_cast<IconElement *>(chain[1]);

  RecordSnapshot before = take_snapshot(probe.linkage, probe.imports);
  probe.imports[0].services = recording_services(0);

  // Lever shown up, shown down, or anything else the host left there: the
  // same event and value every time, whatever the host's two words.
  const std::uint32_t word_pairs[][2] = {{0, 0}, {0xFFFFFFFFu, 0x80000000u}, {100, 200}};
  for (std::uint32_t shown : {0u, 1u, 7u, 0xFFFFFFFFu}) {
    lever->variable.value.u32 = shown;
    for (const auto &words : word_pairs) {
      char what[96];
      std::snprintf(what, sizeof what, "gear_lever_click (showing %u, words 0x%x 0x%x)", shown,
                    words[0], words[1]);
      check_click(probe, what, click(handler, words[0], words[1]), 0, gear_event, 0);
    }
  }

  // Two clicks in a row send twice; nothing is suppressed or awaited.
  service_calls().clear();
  const std::uint32_t args[2] = {3, 4};
  StdcallResult first = call_stdcall(reinterpret_cast<const void *>(handler), args, 2);
  StdcallResult second = call_stdcall(reinterpret_cast<const void *>(handler), args, 2);
  const std::vector<ServiceCall> &calls = service_calls();
  probe.check(first.eax == 1 && second.eax == 1 && first.esp_moved == 0 && second.esp_moved == 0,
              "two clicks returned %u and %u", first.eax, second.eax);
  probe.check(calls.size() == 2 && calls[0].slot == 36 && calls[1].slot == 36 &&
                  calls[0].args[0] == gear_event && calls[1].args[0] == gear_event &&
                  calls[0].args[1] == 0 && calls[1].args[1] == 0,
              "two clicks made %zu calls, want two send_events of 65570 with 0", calls.size());

  // The table is read afresh at every click.
  probe.imports[0].services = recording_services(1);
  check_click(probe, "gear_lever_click after a new table", click(handler, 0, 0), 1, gear_event, 0);

  lever->variable.value.u32 = 0;
  for (const std::string &d : snapshot_differences(before, take_snapshot(probe.linkage, probe.imports)))
    probe.check(false, "%s", d.c_str());
  probe.imports[0].services = nullptr;
}
