// The Tachometer, Manifold Pressure, Coolant Temperature and Fuel Quantity
// as `gaugehost dump --json` decodes them from the built module, by offset,
// against each gauge's table in expected/<gauge>.json: header, element chain
// with the covers last, calibration tables with the directions their entries
// give, the failure list each gauge's face and needle share, and the
// mouse-area list.
#include <gtest/gtest.h>

#include "dump_tables.h"

using namespace dumptables;

namespace {

class EngineScalesDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(EngineScalesDump, RecordsReadLikeTheTable) {
  expect_reads_like_table(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EngineScales, EngineScalesDump,
                         ::testing::Values(DumpCase{"Tachometer", "tachometer.json"},
                                           DumpCase{"Manifold Pressure", "manifold_pressure.json"},
                                           DumpCase{"Coolant Temperature", "coolant_temperature.json"},
                                           DumpCase{"Fuel Quantity", "fuel_quantity.json"}),
                         dump_case_name);

// The tables are not too loose to notice what sets these gauges apart: a
// dumped gauge changed in one such field no longer reads like its table.
TEST(EngineScalesDump, ComparisonCatchesAChangedRecord) {
  struct Change {
    const char *what;
    const char *gauge;
    const char *table;
    void (*apply)(json &gauge);
  };
  const Change changes[] = {
      {"the lower stop's pair one unit wider", "Manifold Pressure", "manifold_pressure.json",
       [](json &g) { g["elements"][1]["calibration_table"][1]["value"] = 824.0; }},
      {"the upper stop a pixel off its mark", "Manifold Pressure", "manifold_pressure.json",
       [](json &g) { g["elements"][1]["calibration_table"][3]["direction"] = 221.5; }},
      {"the needle with a list apart from the face's", "Manifold Pressure", "manifold_pressure.json",
       [](json &g) {
         g["elements"][1]["failures"] = g["elements"][1]["failures"].get<std::uint64_t>() + 36;
       }},
      {"the 0 C entry at 491.67 unrounded", "Coolant Temperature", "coolant_temperature.json",
       [](json &g) { g["elements"][1]["calibration_table"][3]["value"] = 491.67; }},
      {"failure 20 with action 0", "Coolant Temperature", "coolant_temperature.json",
       [](json &g) { g["elements"][0]["failure_list"][0]["action"] = 0; }},
      {"a failure list on the cover", "Coolant Temperature", "coolant_temperature.json",
       [](json &g) { g["elements"][2]["failures"] = g["elements"][0]["failures"]; }},
      {"the cover drawn under the needle", "Coolant Temperature", "coolant_temperature.json",
       [](json &g) { std::swap(g["elements"][1]["resource_id"], g["elements"][2]["resource_id"]); }},
      {"the needle turning 6 degrees a tick", "Fuel Quantity", "fuel_quantity.json",
       [](json &g) { g["elements"][1]["max_degrees_per_tick"] = 6; }},
      {"full at 1.0 rather than 0.99", "Fuel Quantity", "fuel_quantity.json",
       [](json &g) { g["elements"][1]["calibration_table"][3]["value"] = 1.0; }},
      {"failure 10 with action 0", "Fuel Quantity", "fuel_quantity.json",
       [](json &g) { g["elements"][1]["failure_list"][1]["action"] = 0; }},
      {"the coolant tooltip", "Fuel Quantity", "fuel_quantity.json",
       [](json &g) { g["mouse_areas"]["entries"][0]["help_id"] = 43168; }},
  };
  for (const Change &c : changes) expect_change_caught(c.what, c.gauge, c.table, c.apply);
}

}  // namespace
