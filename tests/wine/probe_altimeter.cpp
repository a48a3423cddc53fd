// The Altimeter's records in place: face, disc, short hand, long hand.
#include "probe.h"

using namespace gauge;

// Registers a check group that compares a face and three needles with the loaded module's records,
// then uses the returned chain to check that the failure list is common and the calibration tables
// are separate.
PROBE_GROUP(altimeter) {
  const std::vector<ExpectedFailure> shared_list = {{20, 0}, {7, 1}};
  // The three needles carry the same token and differ in range: 99998.5, 9998.5 and 998.5. Each
  // table's two points lie one pixel apart.
  const ExpectedGauge want = {
      .name = "Altimeter",
      .table_index = 6,
      .chain =
          {
              {.type = element_static_image, .resource_id = 4352, .position = {0, 0},
               .pivot = {0, 0}, .failures = shared_list},
              {.type = element_needle, .resource_id = 4361, .position = {126, 126},
               .pivot = {63, 63}, .failures = shared_list, .token = 74,
               .calibration = {{216, 124, 0.0}, {216, 123, 99998.5}},
               .max_degrees_per_tick = 12},
              {.type = element_needle, .resource_id = 4358, .position = {126, 126},
               .pivot = {25, 9}, .failures = shared_list, .token = 74,
               .calibration = {{126, 14, 0.0}, {125, 14, 9998.5}}, .max_degrees_per_tick = 12},
              {.type = element_needle, .resource_id = 4355, .position = {126, 126},
               .pivot = {38, 8}, .failures = shared_list, .token = 74,
               .calibration = {{126, 14, 0.0}, {125, 14, 998.5}}, .max_degrees_per_tick = 12},
          },
      .mouse_areas = tooltip_only_mouse_areas(43783),
  };
  std::vector<ElementHeader *> chain = check_gauge(probe, want);
  // One failure list, named by all four elements.
  for (int i = 1; i < 4; ++i) check_failure_list_shared(probe, chain, 0, i, true);
  // Each pointer has a calibration table of its own.
  if (chain.size() == 4) {
    // Call this only with 1 to 3: element 0 is expected to be a static image, which the cast would
    // not fit.
    auto table = [&](int i) { return reinterpret_cast<NeedleElement *>(chain[i])->calibration; };
    // Inequality is not transitive, so all three pairs are compared.
    probe.check(table(1) != table(2) && table(2) != table(3) && table(1) != table(3),
                "Altimeter: two pointers share one calibration table");
  }
}
