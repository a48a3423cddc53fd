// The command line as users run it: exit statuses, one-line errors on
// stderr, --help on every verb, and each verb on crafted fixtures and on the
// built module.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>

#include "png_io.h"
#include "run_host.h"
#include "tiny_module.h"

namespace {

// A failing run says exactly one line on stderr, "gaugehost: ...", and
// nothing on stdout.
void expect_one_line_error(const HostRun &r, int status, const std::string &contains) {
  EXPECT_EQ(r.status, status) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(contains), std::string::npos) << r.err;
}

std::string temp_path(const std::string &name) {
  const auto dir = std::filesystem::temp_directory_path() / ("gaugehost-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

}  // namespace

TEST(Cli, ABrokenModuleIsExitStatus2WithOneLine) {
  struct Broken {
    const char *file;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char *says;
  };
  const Broken cases[] = {
      {"truncated.gau", [] { auto f = tiny::make().file(); f.resize(0x50); return f; }, "file header"},
      {"section-past-end.gau",
       [] {
         auto f = tiny::make().file();
         tiny::put_u32(f, tiny::section_table + 40 + 20, static_cast<std::uint32_t>(f.size()) + 0x200);
         return f;
       },
       "section 1 (.data) raw data"},
      {"resource-loop.gau",
       [] {
         auto m = tiny::make();
         m.set_u32(m.bitmap_type_target, 0x80000000u);
         return m.file();
       },
       "loops"},
      {"missing-export.gau",
       [] {
         auto m = tiny::make();
         const std::uint32_t name = m.u32(m.export_names + 4) + tiny::image_base;
         m.set_u32(name, 0x6B6E696D);
         return m.file();
       },
       "no export named \"Linkage\""},
      {"unknown-element.gau",
       [] {
         auto m = tiny::make();
         m.set_u32(m.needle, 2);
         return m.file();
       },
       "unknown element type 2"},
      {"self-child.gau",
       [] {
         auto m = tiny::make();
         m.set_u32(m.needle + 0x28, m.needle_list);
         return m.file();
       },
       "reached before"},
      {"name-with-newline.gau",
       [] {
         auto m = tiny::make();
         m.set_u32(m.name, 0x0A41410A);  // "\nAA\n" then no NUL before "..."
         m.set_u32(m.needle, 9);
         return m.file();
       },
       "\\x0a"},
  };
  for (const Broken &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = tiny::write_temp(c.file, c.bytes());
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", path}, {"dump", "--json", path}, {"needles", path, "Tiny"},
          {"render", path, "Tiny", "-o", temp_path("never.png")}, {"panel", path, "-o", temp_path("never.png")}}) {
      SCOPED_TRACE(args[0]);
      expect_one_line_error(run_host(args), 2, c.says);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(temp_path("never.png")));
}

TEST(Cli, BadArgumentsAreExitStatus1WithOneLine) {
  const std::string tiny_file = tiny::write_temp("tiny.gau", tiny::make().file());
  struct Bad {
    std::vector<std::string> args;
    const char *says;
  };
  const Bad cases[] = {
      {{}, "A subcommand is required"},
      {{"fly"}, "no verb \"fly\" (verbs: list, dump, needles, render, panel"},
      {{"needles", tiny_file, "Tachometer"}, "no gauge named \"Tachometer\""},
      {{"needles", tiny_file, "Tiny", "--set", "390"}, "expected TOKEN=VALUE"},
      {{"needles", tiny_file, "Tiny", "--set", "x=1"}, "token \"x\" is not a 32-bit number"},
      {{"needles", tiny_file, "Tiny", "--set", "-1=1"}, "token \"-1\" is not a 32-bit number"},
      {{"needles", tiny_file, "Tiny", "--set", "4294967296=1"}, "is not a 32-bit number"},
      {{"needles", tiny_file, "Tiny", "--set", "390=fast"}, "value \"fast\" is not a finite number"},
      {{"needles", tiny_file, "Tiny", "--set", "390=nan"}, "is not a finite number"},
      {{"needles", tiny_file, "Tiny", "--set", "390=1e999"}, "is not a finite number"},
      {{"render", tiny_file, "Tiny"}, "--output is required"},
      {{"render", tiny_file, "Tiny", "-o", "x.png", "--scale", "0"}, "--scale"},
      {{"render", tiny_file, "Tiny", "-o", "x.png", "--scale", "9"}, "--scale"},
      {{"render", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.png"}, "cannot write /nonexistent-folder/x.png"},
      {{"list"}, "MODULE is required"},
      {{"list", tiny_file, "extra"}, "extra"},
  };
  for (const Bad &c : cases) {
    std::string line;
    for (const auto &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    expect_one_line_error(run_host(c.args), 1, c.says);
  }
}

TEST(Cli, AModuleFileThatCannotBeOpenedIsExitStatus2) {
  expect_one_line_error(run_host({"list", "/nonexistent-folder/M.GAU"}), 2,
                        "cannot open module file /nonexistent-folder/M.GAU");
  expect_one_line_error(run_host({"list", "/"}), 2, "module file /");
}

TEST(Cli, EveryVerbHasHelp) {
  for (const char *verb : {"list", "dump", "needles", "render", "panel"}) {
    SCOPED_TRACE(verb);
    const HostRun r = run_host({verb, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("Usage: gaugehost ") + verb), std::string::npos) << r.out;
  }
  const HostRun top = run_host({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char *verb : {"list", "dump", "needles", "render", "panel"})
    EXPECT_NE(top.out.find(verb), std::string::npos) << top.out;
}

TEST(Cli, NeedlesPrintsOneLinePerNeedleInDrawingOrder) {
  const std::string tiny_file = tiny::write_temp("tiny.gau", tiny::make().file());
  // (8, 0) for 0 and (7, 0) for 100 around (8, 8): one step of 352.875.
  HostRun r = run_host({"needles", tiny_file, "Tiny", "--set", "390=100"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "101 390 100 352.875\n");
  // A token not set is 0; other tokens change nothing; the last --set wins.
  r = run_host({"needles", tiny_file, "Tiny", "--set", "7=5"});
  EXPECT_EQ(r.out, "101 390 0 0.000\n");
  r = run_host({"needles", "--set", "390=1", "--set", "390=100", tiny_file, "Tiny"});
  EXPECT_EQ(r.out, "101 390 100 352.875\n");

  r = run_host({"needles", module_path(), "Tachometer", "--set", "390=2600"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5891 390 2600 93.467\n5894 390 2600 214.670\n");

  r = run_host({"needles", module_path(), "Tachometer", "--set", "390=2600", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["resource_id"], 5891);
  EXPECT_EQ(j[0]["token"], 390);
  EXPECT_EQ(j[0]["value"], 2600.0);
  EXPECT_NEAR(j[1]["angle"].get<double>(), 214.670, 0.001);
}

TEST(Cli, ListGivesTheGaugeTableInOrder) {
  const HostRun r = run_host({"list", module_path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tachometer\nManifold Pressure\nCoolant Temperature\nG-Force\nFuel Quantity\n"
            "Vertical Speed Indicator\nAltimeter\nEngine Temp/Press\nAirspeed\nVolt/Amp\n"
            "Landing Gear\nFuel-Selector\n");
}

TEST(Cli, DumpJsonCarriesEveryRecord) {
  const HostRun r = run_host({"dump", "--json", module_path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  for (const char *key : {"file", "headers", "sections", "relocations", "exports", "imports", "resources",
                          "version", "linkage", "import_table", "gauges"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_FALSE(j["relocations"].empty());
  EXPECT_EQ(j["exports"]["symbols"][0]["name"], "ImportTable");
  EXPECT_EQ(j["exports"]["symbols"][1]["ordinal"], 2);
  EXPECT_EQ(j["linkage"]["module_id"], 0x13);
  EXPECT_EQ(j["linkage"]["gauge_table"].size(), j["gauges"].size());
  EXPECT_EQ(j["import_table"]["entries"][0]["service_id"], 15);

  // The Tachometer as its records say: face, short hand, long hand; the face
  // and the long hand share one failure list, the short hand has its own.
  const auto &tach = j["gauges"][0];
  EXPECT_EQ(tach["name"], "Tachometer");
  EXPECT_EQ(tach["routines"].size(), 7u);
  const auto &e = tach["elements"];
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["kind"], "static image");
  EXPECT_EQ(e[1]["resource_id"], 5891);
  EXPECT_EQ(e[1]["parent"], e[0]["address"]);
  EXPECT_EQ(e[2]["pivot"], nlohmann::json::array({38, 8}));
  EXPECT_EQ(e[0]["failures"], e[2]["failures"]);
  EXPECT_NE(e[0]["failures"], e[1]["failures"]);
  EXPECT_EQ(e[1]["failure_list"][1]["code"], 10);
  EXPECT_EQ(e[2]["calibration_table"][1]["value"], 1000.0);
  EXPECT_NEAR(e[2]["calibration_table"][1]["direction"].get<double>(), 359.488, 0.001);
  EXPECT_EQ(e[2]["variable"]["token"], 390);
  EXPECT_EQ(e[2]["children"], 0);
  EXPECT_EQ(tach["mouse_areas"]["entries"][0]["help_id"], 43880);
  EXPECT_EQ(tach["mouse_areas"]["end"]["cursor"], -1);

  // Every record of the module at rest keeps its reserved words zero.
  std::function<void(const nlohmann::json &, const std::string &)> walk = [&](const nlohmann::json &n,
                                                                              const std::string &where) {
    if (n.is_object()) {
      if (n.contains("reserved_zero")) {
        EXPECT_TRUE(n["reserved_zero"].get<bool>()) << where;
      }
      for (auto it = n.begin(); it != n.end(); ++it) walk(it.value(), where + "." + it.key());
    } else if (n.is_array()) {
      for (std::size_t i = 0; i < n.size(); ++i) walk(n[i], where + "[" + std::to_string(i) + "]");
    }
  };
  walk(j, "");
}

TEST(Cli, RenderWritesTheGaugeAsAFaceSizedPng) {
  const std::string out = temp_path("tach.png"), big = temp_path("tach3.png");
  HostRun r = run_host({"render", module_path(), "Tachometer", "--set", "390=2600", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  const gaugehost::RgbaImage img = gaugehost::read_png(out);
  EXPECT_EQ(img.width, 251);
  EXPECT_EQ(img.height, 251);
  EXPECT_EQ(img.rgba[img.offset(0, 0) + 3], 0);  // black outside the housing: see-through
  EXPECT_EQ(img.rgba[img.offset(126, 126) + 3], 255);
  r = run_host({"render", module_path(), "Tachometer", "--set", "390=2600", "-o", big, "--scale", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const gaugehost::RgbaImage scaled = gaugehost::read_png(big);
  EXPECT_EQ(scaled.width, 753);
  EXPECT_EQ(scaled.rgba[scaled.offset(3 * 126 + 2, 3 * 126 + 1)], img.rgba[img.offset(126, 126)]);
}

TEST(Cli, AMissingBitmapStopsRenderButNotPanel) {
  auto m = tiny::make();
  m.set_u32(m.needle + 4, 555);
  const std::string file = tiny::write_temp("no-needle-art.gau", m.file());
  expect_one_line_error(run_host({"render", file, "Tiny", "-o", temp_path("x.png")}), 2,
                        "no bitmap resource 555");
  const std::string sheet = temp_path("sheet.png");
  const HostRun r = run_host({"panel", file, "-o", sheet});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(gaugehost::read_png(sheet).width, 251);
}

TEST(Cli, PanelDrawsEveryGaugeOnOneSheet) {
  const std::string sheet = temp_path("panel.png"), zero = temp_path("panel0.png");
  HostRun r = run_host({"panel", module_path(), "-o", sheet});
  ASSERT_EQ(r.status, 0) << r.err;
  const gaugehost::RgbaImage cruise = gaugehost::read_png(sheet);
  EXPECT_GE(cruise.width, 4 * 251);
  EXPECT_GE(cruise.height, 3 * 251);
  // From zero the needles stand elsewhere, so the sheet differs.
  r = run_host({"panel", module_path(), "--from-zero", "-o", zero});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(gaugehost::read_png(zero).rgba, cruise.rgba);
}
