// gaugehost check on a panel.cfg, run as users run it: the project's sample
// and a light aircraft's panel laid out in a simulator's folder (sim_tree.h)
// are clean; each rule is tripped by changing one line of a fixture, and
// each trip is exactly the one finding it was made for, named by rule, line,
// window and key; the JSON has its documented shape; and check tells a
// panel.cfg from a module by what the file holds, whatever it is called.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "run_host.h"
#include "sim_tree.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using testfiles::slurp;
using testfiles::spill;

// The const covers the Tree object, not the files it points to: the rule cases below rewrite a
// panel.cfg in it and must put it back, since later cases and tests read the same tree.
const sim_tree::Tree &tree() { return sim_tree::shared("gaugehost-check-panel", module_path()); }

using sim_tree::lines_of;

// `text` with line `number` (from 1) replaced by `with`, its ending kept.
std::string with_line(const std::string &text, int number, const std::string &with) {
  // `number` must be a line the text has. Once no newline is left, find gives npos, npos + 1 wraps
  // to 0, and the count starts again from the top, so a wrong line would be replaced without a
  // word.
  std::size_t begin = 0;
  for (int i = 1; i < number; ++i) begin = text.find('\n', begin) + 1;
  std::size_t end = text.find('\n', begin);
  // A last line without a newline ends where the text does.
  if (end == std::string::npos) end = text.size();
  // Stepping back over the '\r' leaves it in the tail, so a CRLF file stays CRLF. The end > begin
  // test keeps an empty line from looking at the character before it, which at the top of the text
  // would be out of range.
  if (end > begin && text[end - 1] == '\r') --end;
  return text.substr(0, begin) + with + text.substr(end);
}

}  // namespace

TEST(PanelCheck, TheSampleAndTheLightAircraftAreClean) {
  // KVL_SOURCE_DIR has to be a string literal, as it is joined to the path by the compiler. The
  // sample's gauges are looked for in the built module's own folder, handed over with --gauges.
  const HostRun sample = run_host({"check", KVL_SOURCE_DIR "/dist/panel.cfg", "--gauges",
                                   fs::path(module_path()).parent_path().string()});
  EXPECT_EQ(sample.status, 0) << sample.out << sample.err;
  EXPECT_EQ(sample.out, KVL_SOURCE_DIR "/dist/panel.cfg: 1 window, 0 virtual cockpits, 12 gauges, 0 errors, 0 warnings\n");
  EXPECT_EQ(sample.err, "");
  // These two run without --gauges, so their modules have to be found from where the panel.cfg
  // lies in the tree.
  for (const char *aircraft : {"C172", "VC_Only"}) {
    const std::string cfg = tree().panel(aircraft).string();
    const HostRun r = run_host({"check", cfg});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // One line is the summary alone; a finding would add another.
    EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;
    // The leading space matters: without it "10 errors" would match too.
    EXPECT_NE(r.out.find(" 0 errors, 0 warnings"), std::string::npos) << r.out;
  }
}

TEST(PanelCheck, EachRuleIsTrippedByOneLineAndNamedExactly) {
  struct Case {
    const char *aircraft;  // whose panel.cfg is changed
    int line;              // the line changed, from 1
    const char *to;
    // Compared as a prefix, so a case can stop short of text that depends on the machine, such as
    // the folder after "in ".
    const char *finding;   // the one line check prints for it
  };
  const Case cases[] = {
      {"C172", 20, "gauge00=KVL_TURENX!Airspeed, 150, 420, 150, 150",
       "error: line 20 › [Window00] › gauge00: Module not found: no KVL_TURENX (.GAU, .CAB or folder)"},
      {"C172", 20, "gauge00=Old_Clock!Clock, 150, 420, 150, 150",
       "error: line 20 › [Window00] › gauge00: Unreadable module: Old_Clock.gau: "},
      {"C172", 21, "gauge01=KVL_TUREN!Altimeters, 310, 420, 150, 150",
       "error: line 21 › [Window00] › gauge01: Gauge not in module: KVL_TUREN.GAU has no gauge \"Altimeters\" (it "
       "holds Altimeter, "},
      {"C172", 22, "gauge02=172Things!Clocks,          470, 420, 120, 120",
       "error: line 22 › [Window00] › gauge02: Gauge not in module: 172Things.CAB has no Clocks.xml (it holds Clock, "
       "GPS, Attitude)"},
      {"C172", 24, "gauge04=KVL_TUREN!Tachometer,     150, 590, 150, 1.5",
       "error: line 24 › [Window00] › gauge04: Unreadable line: gauge04: H \"1.5\" is not a whole number"},
      {"C172", 25, "gauge04=KVL_TUREN!Fuel-Selector,  310, 590, 120, 120",
       "error: line 25 › [Window00] › gauge04: Duplicate gauge: a second gauge04 in [Window00]; only the first one is "
       "read"},
      {"C172", 7, "//Window01=GPS",
       "error: line 27 › [Window01]: Window titles: [Window01] has no Window01= line in [Window Titles]"},
      {"C172", 32, "ident=main_panel",
       "error: line 32 › [Window01] › ident: Duplicate ident: ident main_panel is [Window00]'s too (line 18): the "
       "simulator opens only one of them by it"},
      {"C172", 10, "VIEW_FORWARD_WINDOWS=MAIN_PANEL,RADIO_PANEL",
       "error: line 10 › VIEW_FORWARD_WINDOWS: Forward view: VIEW_FORWARD_WINDOWS names RADIO_PANEL, which no window "
       "has as its ident"},
      {"C172", 13, "file=panel_backgrond.bmp",
       "error: line 13 › [Window00] › file: Background bitmap: file=panel_backgrond.bmp: no file "
       "\"panel_backgrond.bmp\" in "},
      {"C172", 13, "file=panel_16bit.bmp",
       "error: line 13 › [Window00] › file: Background bitmap: file=panel_16bit.bmp: reading panel_16bit.bmp bits per "
       "pixel at panel_16bit.bmp offset 0x1c: 16 bits per pixel; only 8 and 24 are read"},
      {"C172_Floats", 4, "alias=C172_Old\\panel",
       "error: line 4: Alias: alias=C172_Old\\panel: no file \"C172_Old\\panel\\panel.cfg\" in "},
      {"C172", 16, "size_mm=1024,768",
       "warning: line 16 › [Window00] › size_mm: Repeated key: a second size_mm= in [Window00]; only the first one is "
       "read"},
      {"C172", 25, "gauge05=KVL_TUREN!Fuel-Selector,  950, 590, 120, 120",
       "warning: line 25 › [Window00] › gauge05: Outside the window: gauge05 (950, 590, 120 x 120) lies partly "
       "outside [Window00], 1024 x 768 units"},
      {"C172", 21, "gauge01=KVL_TUREN!Altimeter,      250, 420, 150, 150",
       "warning: line 21 › [Window00] › gauge01: Overlapping gauges: gauge01 lies over gauge00 (line 20) by 50 x 150 "
       "units"},
      {"C172", 14, "size_mm=1024,900",
       "warning: line 14 › [Window00] › size_mm: Size aspect: size_mm=1024,900 is 1.14 wide to 1 high, its bitmap "
       "panel_background.bmp (1024 x 768) 1.33: gauges are drawn squeezed"},
      {"C172", 22, "gauge02=172Things!Clock, 470, 420, 120",
       "warning: line 22 › [Window00] › gauge02: XML gauges: Clock in 172Things.CAB is an XML gauge, which sizes "
       "itself: without W and H on its line, where it lies is not checked"},
      {"C172", 15, "texture=$PANEL",
       "warning: line 15 › [Window00] › texture: Keys for 3-D: texture= means nothing in a 2-D window: it belongs in "
       "a [VCockpitNN]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.aircraft) + " line " + std::to_string(c.line) + ": " + c.to);
    const fs::path cfg = tree().panel(c.aircraft);
    const std::string original = slurp(cfg);
    spill(cfg, with_line(original, c.line, c.to));
    const HostRun r = run_host({"check", cfg.string()});
    // Restored before the first check, because a failing ASSERT leaves the test at once and would
    // leave the changed panel behind for whatever reads it next.
    spill(cfg, original);
    // The expected severity is read off the finding's first word. Errors make the status 3; a
    // warning alone leaves it 0.
    const bool error = std::string(c.finding).rfind("error", 0) == 0;
    EXPECT_EQ(r.status, error ? 3 : 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // The finding and the summary. A change that trips a second rule fails here, and the ASSERT
    // guards the indexing below.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind(c.finding, 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find(error ? " 1 error, 0 warnings" : " 0 errors, 1 warning"), std::string::npos) << lines[1];
  }
}

TEST(PanelCheck, TheJsonReportHasItsDocumentedShape) {
  const HostRun r = run_host({"check", tree().panel("B767").string(), "--json"});
  ASSERT_EQ(r.status, 3) << r.err;
  // ordered_json keeps keys in the order they were written, where plain json would sort them, so
  // the key lists below check order as well as names.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto &[k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "windows", "virtual_cockpits", "gauges", "errors", "warnings",
                                            "findings"}));
  EXPECT_EQ(j["windows"], 7);
  EXPECT_EQ(j["gauges"], 19);
  EXPECT_EQ(j["errors"], 14);
  EXPECT_EQ(j["warnings"], 1);
  // The 14 errors and 1 warning together. It must hold before findings 0 and 8 are indexed.
  ASSERT_EQ(j["findings"].size(), 15u);
  const auto &gap = j["findings"][0];
  EXPECT_EQ(gap["rule"], "Window titles");
  EXPECT_EQ(gap["line_number"], 14);
  // A finding outside any section still carries these keys, as null; the loop below asks for the
  // full set on each finding.
  EXPECT_TRUE(gap["section"].is_null());
  EXPECT_TRUE(gap["gauge"].is_null());
  for (const auto &f : j["findings"]) {
    std::vector<std::string> names;
    for (const auto &[k, v] : f.items()) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"severity", "rule", "line_number", "section", "key", "gauge", "location",
                                               "message", "line"}));
    EXPECT_EQ(f["line"], std::string(f["severity"]) + ": " + std::string(f["location"]) + ": " +
                             std::string(f["rule"]) + ": " + std::string(f["message"]));
  }
  // The sound gauge off the panel: a warning naming its window and gauge.
  const auto &off = j["findings"][8];
  // Picked by position, so a change to the B767 fixture that adds or removes an earlier finding
  // moves it.
  EXPECT_EQ(off["severity"], "warning");
  EXPECT_EQ(off["rule"], "Outside the window");
  EXPECT_EQ(off["section"], "Window00");
  EXPECT_EQ(off["key"], "gauge97");
  EXPECT_EQ(off["gauge"], 97);
}

TEST(PanelCheck, APanelIsToldFromAModuleByWhatTheFileHolds) {
  const fs::path dir = testfiles::fresh_folder("gaugehost-check-panel", "kinds");
  fs::copy_file(tree().panel("VC_Only"), dir / "PANEL.GAU");
  fs::copy_file(module_path(), dir / "module.cfg");
  spill(dir / "notes.cfg", "just some words, no section\n");
  // The length is given because the literal holds a NUL: 10 characters of header and 3 control
  // bytes. Without it the string would end at the NUL and the file would be a plain section
  // header.
  spill(dir / "binary.cfg", std::string("[Window00]\0\x01\x02", 13));

  const HostRun panel = run_host({"check", (dir / "PANEL.GAU").string()});
  // Counts of windows and cockpits appear in a panel's summary, so they show how the file was
  // read; the status is not looked at.
  EXPECT_NE(panel.out.find("0 windows, 2 virtual cockpits"), std::string::npos) << panel.out << panel.err;
  const HostRun module = run_host({"check", (dir / "module.cfg").string()});
  EXPECT_EQ(module.status, 0) << module.err;
  // The colon right before the gauge count tells a module's summary from a panel's, which counts
  // windows first.
  EXPECT_NE(module.out.find(": 12 gauges, 0 errors, 0 warnings"), std::string::npos) << module.out;
  for (const char *other : {"notes.cfg", "binary.cfg", "missing.cfg"}) {
    const HostRun r = run_host({"check", (dir / other).string()});
    // Status 2 is for a file that can be read as neither kind, or is not there, apart from 3 for a
    // panel with errors.
    EXPECT_EQ(r.status, 2) << other << r.out;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
  const HostRun gauges = run_host({"check", module_path(), "--gauges", dir.string()});
  // The same module passes without the option, so it is the option that is refused, with a status
  // of its own.
  EXPECT_EQ(gauges.status, 1);
  EXPECT_NE(gauges.err.find("--gauges goes with a panel.cfg"), std::string::npos) << gauges.err;
}

TEST(PanelCheck, AWindowTooFullToCompareIsSaidToBeSoAndCheckedInAMoment) {
  // Thousands of gauges on one spot: not millions of overlap findings, nor
  // hours comparing them.
  std::string text = "[Window Titles]\nWindow00=Full\n[Window00]\nsize_mm=1024,768\n";
  // Each key is new and each rectangle ends at 110, well inside the window, so no duplicate or
  // outside finding joins in. Compared in pairs, 5000 gauges would make 12,497,500 overlaps.
  for (int i = 0; i < 5000; ++i) text += "gauge" + std::to_string(i) + "=KVL_TUREN!Airspeed, 10, 10, 100, 100\n";
  const fs::path dir = testfiles::fresh_folder("gaugehost-check-panel", "full");
  spill(dir / "panel.cfg", text);
  const HostRun r = run_host({"check", (dir / "panel.cfg").string(), "--gauges",
                              fs::path(module_path()).parent_path().string()}, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{
                "warning: line 3 › [Window00]: Overlapping gauges: [Window00] places 5000 gauges, more than the 4096 "
                "compared with one another: their overlaps are not checked",
                (dir / "panel.cfg").string() + ": 1 window, 0 virtual cockpits, 5000 gauges, 0 errors, 1 warning"}));
}
