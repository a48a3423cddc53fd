// The flight instruments' records as `gaugehost dump --json` decodes them
// from the built module, by offset, against each gauge's table in
// expected/<gauge>.json: header, element chain, calibration tables with the
// directions their entries give, failure lists and which elements share
// them, and the mouse-area list.
#include <gtest/gtest.h>

#include "dump_tables.h"

using namespace dumptables;

namespace {

// Runs the gauge comparison twice over, once to pass and once to fail. The parameterised test
// hands each gauge's name and table file to expect_reads_like_table, while the second test edits
// gauge records through small functions and hands them to expect_change_caught, so that a
// comparison grown too lax shows up here.
class FlightDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(FlightDump, RecordsReadLikeTheTable) {
  expect_reads_like_table(GetParam());
}

// The prefix makes this suite Flight/FlightDump, apart from the plain TEST suite FlightDump below;
// googletest rejects one suite built on two fixture classes.
INSTANTIATE_TEST_SUITE_P(Flight, FlightDump,
                         ::testing::Values(DumpCase{"Altimeter", "altimeter.json"},
                                           DumpCase{"Airspeed", "airspeed.json"},
                                           DumpCase{"Vertical Speed Indicator", "vertical_speed.json"},
                                           DumpCase{"G-Force", "g_force.json"}),
                         dump_case_name);

// The comparison itself: a dumped gauge changed in one field no longer reads
// like its table.
TEST(FlightDump, ComparisonCatchesAChangedRecord) {
  struct Change {
    const char *what;
    const char *gauge;
    const char *table;
    // A plain function pointer, so the lambdas below can capture nothing. The whole dump comes as
    // second argument for a change that borrows a value from another gauge.
    void (*apply)(json &gauge, const json &dump);
  };
  // Each row disturbs one spot, so a miss points at one check. Some steps are small on purpose:
  // 1000 against 998.5 is about 0.15 percent off, which a loose tolerance would let through.
  const Change changes[] = {
      {"a span of 1000 instead of 998.5", "Altimeter", "altimeter.json",
       [](json &g, const json &) { g["elements"][3]["calibration_table"][1]["value"] = 1000.0; }},
      {"6 degrees a tick on the disc", "Altimeter", "altimeter.json",
       [](json &g, const json &) { g["elements"][1]["max_degrees_per_tick"] = 6; }},
      {"the disc's table one pixel lower", "Altimeter", "altimeter.json",
       [](json &g, const json &) { g["elements"][1]["calibration_table"][0]["direction"] = 89.36; }},
      {"the short hand with a list of its own", "Altimeter", "altimeter.json",
       [](json &g, const json &) {
         // Only the address moves and no decoded failure_list is touched, so the change shows only
         // in which elements share a list.
         g["elements"][2]["failures"] = g["elements"][2]["failures"].get<std::uint64_t>() + 36;
       }},
      {"the needle with a list apart from the face's", "Airspeed", "airspeed.json",
       [](json &g, const json &) {
         g["elements"][1]["failures"] = g["elements"][1]["failures"].get<std::uint64_t>() + 36;
       }},
      {"a failure action changed", "Vertical Speed Indicator", "vertical_speed.json",
       [](json &g, const json &) { g["elements"][0]["failure_list"][1]["action"] = 0; }},
      {"a failure list on the face", "G-Force", "g_force.json",
       [](json &g, const json &) { g["elements"][0]["failures"] = g["elements"][1]["failures"]; }},
      {"a tooltip named", "G-Force", "g_force.json",
       [](json &g, const json &) { g["mouse_areas"]["entries"][0]["help_id"] = 43000; }},
      {"a tenth entry", "G-Force", "g_force.json",
       [](json &g, const json &) {
         // Must be a reference: a copy would grow and leave the gauge unchanged.
         auto &t = g["elements"][1]["calibration_table"];
         // Repeating the last entry brings in no new value, so the table's length has to give it
         // away.
         t.push_back(t.back());
       }},
      {"the list end without its cursor", "Airspeed", "airspeed.json",
       [](json &g, const json &) { g["mouse_areas"]["end"]["cursor"] = 0; }},
      {"the face's child not the needle", "Vertical Speed Indicator", "vertical_speed.json",
       [](json &g, const json &) { g["elements"][0]["child_elements"][0] = g["elements"][0]["address"]; }},
      {"routines not the first gauge's", "Airspeed", "airspeed.json",
       [](json &g, const json &d) { g["routines"][6] = d["gauges"][0]["routines"][5]; }},
  };
  for (const Change &c : changes)
    expect_change_caught(c.what, c.gauge, c.table, [&c](json &g) { c.apply(g, module_dump()); });
}

}  // namespace
