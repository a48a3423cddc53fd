// The command line as users run it: exit statuses, one-line errors on
// stderr, --help on every verb, and each verb on crafted fixtures and on the
// built module.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>

#include <sys/stat.h>

#include "draw/png_io.h"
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

// Every way the command line can be given something it cannot use, for
// every verb: one line on stderr naming the problem, nothing on stdout, and
// status 1 for the arguments or 2 for a module file that cannot be read.
TEST(Cli, BadInputIsOneLineNamingItWithItsStatus) {
  const std::string tiny_file = tiny::write_temp("tiny.gau", tiny::make().file());
  const std::string empty_file = tiny::write_temp("empty.gau", {});
  const std::string fifo = temp_path("module.fifo");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to a device that refuses every write: the output cannot be
  // written, and the link (and what it names) must outlive the failure.
  const std::string full = temp_path("full.png");
  std::filesystem::remove(full);
  std::filesystem::create_symlink("/dev/full", full);
  const std::string out_dir = temp_path("");
  const std::string png = temp_path("never.png"), gif = temp_path("never.gif");

  struct Bad {
    int status;
    std::vector<std::string> args;
    std::string says;
  };
  std::vector<Bad> cases = {
      {1, {}, "A subcommand is required"},
      {1, {"fly"}, "no verb \"fly\" (verbs: list, dump, needles, render, panel, click, call, sheet, sweep"},
      {1, {"--fly"}, "an option where the verb belongs: \"--fly\""},
      {1, {"list"}, "MODULE is required"},
      {1, {"list", tiny_file, "extra"}, "not expected: extra"},
      {1, {"list", "--fly", tiny_file}, "not expected: --fly"},
      {1, {"dump"}, "MODULE is required"},
      {1, {"dump", tiny_file, "--bogus"}, "not expected: --bogus"},
      {1, {"needles", tiny_file}, "GAUGE is required"},
      {1, {"needles", tiny_file, "Tachometer"}, "no gauge named \"Tachometer\""},
      {1, {"needles", tiny_file, ""}, "no gauge named \"\""},
      {1, {"needles", tiny_file, "Tiny", "--set"}, "--set: 1 required NAME=VALUE missing"},
      {1, {"needles", tiny_file, "Tiny", "--set", "390"}, "--set 390: expected TOKEN=VALUE"},
      {1, {"needles", tiny_file, "Tiny", "--set", "=5"}, "--set =5: expected TOKEN=VALUE"},
      {1, {"needles", tiny_file, "Tiny", "--set", "390="}, "--set 390=: expected TOKEN=VALUE"},
      {1, {"needles", tiny_file, "Tiny", "--set", "x=1"}, "no variable named \"x\" (names: rpm, manifold,"},
      {1, {"needles", tiny_file, "Tiny", "--set", "1x=1"}, "token \"1x\" is not a 32-bit number"},
      {1, {"needles", tiny_file, "Tiny", "--set", "-1=1"}, "token \"-1\" is not a 32-bit number"},
      {1, {"needles", tiny_file, "Tiny", "--set", "4294967296=1"}, "token \"4294967296\" is not a 32-bit number"},
      {1, {"needles", tiny_file, "Tiny", "--set", "390=fast"}, "value \"fast\" is not a finite number"},
      {1, {"needles", tiny_file, "Tiny", "--set", "390==5"}, "value \"=5\" is not a finite number"},
      {1, {"needles", tiny_file, "Tiny", "--set", "390=nan"}, "value \"nan\" is not a finite number"},
      {1, {"needles", tiny_file, "Tiny", "--set", "390=1e999"}, "value \"1e999\" is not a finite number"},
      {1, {"render", tiny_file, "Tiny"}, "--output is required"},
      {1, {"render", tiny_file, "Nope", "-o", png}, "no gauge named \"Nope\""},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--scale", "9"}, "--scale: Value 9 not in range 1 to 8"},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--scale", "x"}, "--scale: Value x"},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--set", "390=fast"}, "value \"fast\" is not a finite number"},
      {1, {"render", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.png"}, "cannot write /nonexistent-folder/x.png"},
      {1, {"render", tiny_file, "Tiny", "-o", out_dir}, "cannot write " + out_dir + ": Is a directory"},
      {1, {"render", tiny_file, "Tiny", "-o", full}, "cannot write " + full},
      {1, {"panel", tiny_file}, "--output is required"},
      {1, {"panel", tiny_file, "extra", "-o", png}, "not expected: extra"},
      {1, {"panel", tiny_file, "-o", png, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"panel", tiny_file, "-o", png, "--set", "1=x"}, "value \"x\" is not a finite number"},
      {1, {"panel", tiny_file, "-o", "/nonexistent-folder/x.png"}, "cannot write /nonexistent-folder/x.png"},
      {1, {"panel", tiny_file, "-o", full}, "cannot write " + full},
      {1, {"click", tiny_file, "Tiny", "1"}, "Y is required"},
      {1, {"click", tiny_file, "Tiny", "x", "1"}, "Could not convert: X = x"},
      {1, {"click", tiny_file, "Tiny", "99999999999", "1"}, "Could not convert: X = 99999999999"},
      {1, {"click", tiny_file, "Tiny", "1", "1", "1"}, "not expected: 1"},
      {1, {"click", tiny_file, "Nope", "1", "1"}, "no gauge named \"Nope\""},
      {1, {"call", tiny_file, "Tiny", "0"}, "N: Value 0 not in range 1 to 7"},
      {1, {"call", tiny_file, "Tiny", "8"}, "N: Value 8 not in range 1 to 7"},
      {1, {"call", tiny_file, "Tiny", "1", "5"}, "gauge routine 1 takes no argument"},
      {1, {"call", tiny_file, "Tiny", "2", "ten"}, "ARG \"ten\" is not a 32-bit word"},
      {1, {"call", tiny_file, "Tiny", "2", "0x100000000"}, "ARG \"0x100000000\" is not a 32-bit word"},
      {1, {"call", tiny_file, "Tiny", "1", "--result", "-1"}, "--result \"-1\" is not a 32-bit word"},
      {1, {"call", tiny_file, "Nope", "1"}, "no gauge named \"Nope\""},
      {1, {"sheet", tiny_file, "Tiny"}, "--output is required"},
      {1, {"sheet", tiny_file, "Nope", "-o", png}, "no gauge named \"Nope\""},
      {1, {"sheet", tiny_file, "Tiny", "-o", png, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"sheet", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.png"}, "cannot write /nonexistent-folder/x.png"},
      {1, {"sheet", tiny_file, "Tiny", "-o", full}, "cannot write " + full},
      {1, {"sweep", tiny_file, "Tiny"}, "--output is required"},
      {1, {"sweep", tiny_file, "Nope", "-o", gif}, "no gauge named \"Nope\""},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--frames", "1"}, "--frames 1: a sweep has 2 to 1000 frames"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--ticks", "x"}, "--ticks x: expected a number of updates"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--delay", "1"}, "--delay: Value 1 not in range 2 to 100"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--set", "390=a:b"}, "FROM \"a\" is not a finite number"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"sweep", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.gif"}, "cannot write /nonexistent-folder/x.gif"},
      {1, {"sweep", tiny_file, "Tiny", "-o", full, "--frames", "2"}, "cannot write " + full},
  };
  // A module file that cannot be read, given to every verb: missing, a
  // directory, a pipe (which would block the reader forever), a device, empty.
  const std::pair<std::string, std::string> unreadable[] = {
      {"/nonexistent-folder/M.GAU", "cannot open module file /nonexistent-folder/M.GAU: No such file or directory"},
      {"/", "module file / is a directory"},
      {fifo, "module file " + fifo + " is not a regular file"},
      {"/dev/null", "module file /dev/null is not a regular file"},
      {empty_file, "reading DOS header signature at file offset 0x0"},
  };
  for (const auto &[module, says] : unreadable) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"list", module}, {"dump", module}, {"dump", "--json", module},
          {"needles", module, "Tiny"}, {"render", module, "Tiny", "-o", png}, {"panel", module, "-o", png},
          {"click", module, "Tiny", "1", "1"}, {"call", module, "Tiny", "1"}, {"sheet", module, "Tiny", "-o", png},
          {"sweep", module, "Tiny", "-o", gif}})
      cases.push_back({2, std::move(args), says});
  }

  for (const Bad &c : cases) {
    std::string line;
    for (const auto &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    expect_one_line_error(run_host(c.args), c.status, c.says);
  }
  EXPECT_FALSE(std::filesystem::exists(png));
  EXPECT_FALSE(std::filesystem::exists(gif));
  EXPECT_TRUE(std::filesystem::is_symlink(full)) << "a failed write took away the link it wrote through";
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(Cli, ValuesTooSmallForANormalDoubleAreStillNumbers) {
  const std::string tiny_file = tiny::write_temp("tiny.gau", tiny::make().file());
  const HostRun r = run_host({"needles", tiny_file, "Tiny", "--set", "390=4.9e-324"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "101 390 4.940656458e-324 0.000\n");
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

// The picture replaces whatever the file held: a longer file or a shorter
// one ends up byte for byte what a fresh file gets.
TEST(Cli, AnOutputFileHoldsThePictureAloneWhateverItHeldBefore) {
  const std::string fresh = temp_path("fresh.png"), over = temp_path("over.png");
  const auto slurp = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::filesystem::remove(fresh);
  ASSERT_EQ(run_host({"render", module_path(), "Tachometer", "-o", fresh}).status, 0);
  const std::string picture = slurp(fresh);
  ASSERT_GT(picture.size(), 1000u);
  for (const std::size_t before : {std::size_t{1} << 20, std::size_t{10}, picture.size()}) {
    std::ofstream(over, std::ios::binary) << std::string(before, '\xAB');
    const HostRun r = run_host({"render", module_path(), "Tachometer", "-o", over});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(over) == picture) << "over a file of " << before << " bytes";
  }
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
