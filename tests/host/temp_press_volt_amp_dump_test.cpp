// Engine Temp/Press and Volt/Amp as `gaugehost dump --json` decodes them from
// the built module, by offset, against each gauge's table in
// expected/<gauge>.json: header, element chain (the cover last; on the
// Volt/Amp the knob over the cover), calibration tables with the directions
// their entries give, failure lists and which needles share them, and the
// mouse-area list. Then what the tables cannot say: which lists are apart,
// and the two bitmaps that no record names.
#include <gtest/gtest.h>

#include <set>

#include "dump_tables.h"

using namespace dumptables;

namespace {

class TempPressVoltAmpDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(TempPressVoltAmpDump, RecordsReadLikeTheTable) {
  expect_reads_like_table(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Gauges, TempPressVoltAmpDump,
                         ::testing::Values(DumpCase{"Engine Temp/Press", "engine_temp_press.json"},
                                           DumpCase{"Volt/Amp", "volt_amp.json"}),
                         dump_case_name);

// List T, the temperature needle's, is a list of its own; list P is one list
// named by both pressure needles.
TEST(TempPressVoltAmpDump, TemperatureListApartFromThePressureList) {
  const json &elements = dumped_gauge(module_dump(), "Engine Temp/Press").at("elements");
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_NE(elements[1].at("failures"), elements[2].at("failures"));
  EXPECT_EQ(elements[2].at("failures"), elements[3].at("failures"));
}

// 6150, the needle's second copy, and 6157, the knob turned the other way,
// are bitmaps of the module that no element and no icon frame names.
TEST(TempPressVoltAmpDump, TwoBitmapsPresentButNamedByNoRecord) {
  const json &d = module_dump();
  std::set<int> bitmaps;
  for (const json &r : d.at("resources"))
    if (r.at("type") == 2) bitmaps.insert(r.at("id").get<int>());
  std::set<int> named;
  for (const json &g : d.at("gauges"))
    for (const json &e : g.at("elements")) {
      named.insert(e.at("resource_id").get<int>());
      if (e.contains("frames"))
        for (const json &f : e.at("frames")) named.insert(f.get<int>());
    }
  for (int id : {6150, 6157}) {
    EXPECT_TRUE(bitmaps.count(id)) << id << " is not a bitmap of the module";
    EXPECT_FALSE(named.count(id)) << id << " is named by a record";
  }
  for (int id : {6144, 6147, 6153, 6156}) EXPECT_TRUE(named.count(id)) << id << " is named by no record";
}

// The tables are not too loose to notice what sets these gauges apart: a
// dumped gauge changed in one such field no longer reads like its table.
TEST(TempPressVoltAmpDump, ComparisonCatchesAChangedRecord) {
  struct Change {
    const char *what;
    const char *gauge;
    const char *table;
    void (*apply)(json &gauge);
  };
  const Change changes[] = {
      {"the lower-left table rising", "Engine Temp/Press", "engine_temp_press.json",
       [](json &g) {
         auto &t = g["elements"][3]["calibration_table"];
         std::swap(t[0]["value"], t[1]["value"]);
       }},
      {"the lower-right needle on the upper pivot", "Engine Temp/Press", "engine_temp_press.json",
       [](json &g) { g["elements"][2]["position"] = json::array({126, 100}); }},
      {"failure 20 with action 0 on the temperature needle", "Engine Temp/Press",
       "engine_temp_press.json", [](json &g) { g["elements"][1]["failure_list"][0]["action"] = 0; }},
      {"the lower-left needle with a list of its own", "Engine Temp/Press", "engine_temp_press.json",
       [](json &g) {
         g["elements"][3]["failures"] = g["elements"][3]["failures"].get<std::uint64_t>() + 36;
       }},
      {"the cover under the last needle", "Engine Temp/Press", "engine_temp_press.json",
       [](json &g) { std::swap(g["elements"][3]["resource_id"], g["elements"][4]["resource_id"]); }},
      {"the lower-right stop a unit lower", "Engine Temp/Press", "engine_temp_press.json",
       [](json &g) { g["elements"][2]["calibration_table"][1]["value"] = 34962.0; }},
      {"the needle on the (51, 12) pivot", "Volt/Amp", "volt_amp.json",
       [](json &g) { g["elements"][1]["pivot"] = json::array({51, 12}); }},
      {"the 30 entry one pixel lower", "Volt/Amp", "volt_amp.json",
       [](json &g) { g["elements"][1]["calibration_table"][1]["direction"] = 120.37; }},
      {"a second failure", "Volt/Amp", "volt_amp.json",
       [](json &g) {
         g["elements"][1]["failure_list"].push_back({{"code", 10}, {"action", 0}, {"reserved", 0}});
       }},
      {"a knob with two frames", "Volt/Amp", "volt_amp.json",
       [](json &g) {
         g["elements"][3]["frame_count"] = 2;
         g["elements"][3]["frames"].push_back(6157);
       }},
      {"a knob on a variable", "Volt/Amp", "volt_amp.json",
       [](json &g) { g["elements"][3]["variable"]["token"] = 752; }},
      {"a tooltip named", "Volt/Amp", "volt_amp.json",
       [](json &g) { g["mouse_areas"]["entries"][0]["help_id"] = 43266; }},
  };
  for (const Change &c : changes) expect_change_caught(c.what, c.gauge, c.table, c.apply);
}

}  // namespace
