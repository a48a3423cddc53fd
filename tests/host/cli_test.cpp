// The command line as users run it: exit statuses, one-line errors on
// stderr, --help on every verb, and each verb on crafted fixtures and on the
// built module.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "bmp_file.h"
#include "draw/png_io.h"
#include "run_host.h"
#include "tiny_module.h"

namespace {

// A failing run says exactly one line on stderr, "gaugehost: ...", and
// nothing on stdout.
void expect_one_line_error(const HostRun &r, int status, const std::string &contains) {
  EXPECT_EQ(r.status, status) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  // The helper stops here on empty stderr because the newline check below could not catch it: find
  // would give npos, and size() - 1 would wrap round to the same value. ASSERT leaves only this
  // function, so the caller goes on to its next case.
  ASSERT_FALSE(r.err.empty());
  // rfind with position 0 can match only at the start, so this is a starts-with test that does not
  // search the rest of the text.
  EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
  // The first newline must also be the last character. That one comparison refuses a second line,
  // a newline inside a quoted name, and a message that lacks its closing newline.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(contains), std::string::npos) << r.err;
}

// The process id in the directory name keeps test processes running side by side apart. Within one
// process the same name gives the same path, so a test that needs a file to be absent has to
// remove it first. An empty name gives the directory itself, ending in a separator.
std::string temp_path(const std::string &name) {
  const auto dir = std::filesystem::temp_directory_path() / ("gaugehost-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

}  // namespace

TEST(Cli, ABrokenModuleIsExitStatus2WithOneLine) {
  // Each case holds a recipe for its bytes, called when the case runs, and a fragment that the
  // error line must contain.
  struct Broken {
    const char *file;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char *says;
  };
  // Each recipe starts from a sound module and damages it in one place, or in two for the last, so
  // the message can be tied to that damage.
  const Broken cases[] = {
      {"truncated.gau", [] { auto f = tiny::make().file(); f.resize(0x50); return f; }, "file header"},
      {"section-past-end.gau",
       [] {
         auto f = tiny::make().file();
         // A PE section header is 40 bytes long and holds the file offset of its raw data at byte
         // 20, so this is that field in the second header, section 1. The offset now lies 0x200
         // bytes past the end of the file.
         tiny::put_u32(f, tiny::section_table + 40 + 20, static_cast<std::uint32_t>(f.size()) + 0x200);
         return f;
       },
       "section 1 (.data) raw data"},
      {"resource-loop.gau",
       [] {
         auto m = tiny::make();
         // In a PE resource directory the top bit of an entry's offset says that the target is
         // another directory, and the other bits say where it is. 0x80000000 therefore means a
         // directory at offset 0, which is the root, and a walk down the tree comes back to where
         // it began.
         m.set_u32(m.bitmap_type_target, 0x80000000u);
         return m.file();
       },
       "loops"},
      {"missing-export.gau",
       [] {
         auto m = tiny::make();
         // The export name table holds 4-byte addresses relative to the image base, so + 4 picks
         // the second name. The base is added because set_u32 takes full addresses.
         const std::uint32_t name = m.u32(m.export_names + 4) + tiny::image_base;
         // Stored low byte first, the word is the letters "mink", which turns "Linkage" into
         // "minkage". The length and the closing NUL stay as they were, so the table remains
         // readable and only the lookup by name fails.
         m.set_u32(name, 0x6B6E696D);
         return m.file();
       },
       "no export named \"Linkage\""},
      {"unknown-element.gau",
       [] {
         auto m = tiny::make();
         // The first word of an element is its type.
         m.set_u32(m.needle, 2);
         return m.file();
       },
       "unknown element type 2"},
      {"self-child.gau",
       [] {
         auto m = tiny::make();
         // The needle's word at 0x28 leads to its children. Pointed at the list the needle itself
         // is in, it would send a walk round without end, so the reader has to notice that it has
         // been there already.
         m.set_u32(m.needle + 0x28, m.needle_list);
         return m.file();
       },
       "reached before"},
      {"name-with-newline.gau",
       [] {
         auto m = tiny::make();
         m.set_u32(m.name, 0x0A41410A);  // "\nAA\n" then no NUL before "..."
         // The bad type provokes an error about a gauge whose name holds newlines. The message
         // must show each as the four characters \x0a, since a raw one would split the line and
         // fail the helper's newline check.
         m.set_u32(m.needle, 9);
         return m.file();
       },
       "\\x0a"},
  };
  for (const Broken &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = tiny::write_temp(c.file, c.bytes());
    // Only the first argument list names its type. The compiler takes the element type of the
    // whole braced list from it, and the plain braces after it convert to that type.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", path}, {"dump", "--json", path}, {"needles", path, "Tiny"},
          {"render", path, "Tiny", "-o", temp_path("never.png")}, {"panel", path, "-o", temp_path("never.png")}}) {
      SCOPED_TRACE(args[0]);
      expect_one_line_error(run_host(args), 2, c.says);
    }
  }
  // Render and panel were given this path for each broken module, so one look after the loop
  // covers all those runs: a module that fails to load must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(temp_path("never.png")));
}

// Every way the command line can be given something it cannot use, for
// every verb: one line on stderr naming the problem, nothing on stdout, and
// status 1 for the arguments or 2 for a file (a module, a panel.cfg) that
// cannot be read or is not what the verb takes.
TEST(Cli, BadInputIsOneLineNamingItWithItsStatus) {
  // This module is sound, so the status 1 cases that use it fail because of their arguments and
  // not because of the file.
  const std::string tiny_file = tiny::write_temp("tiny.gau", tiny::make().file());
  const std::string empty_file = tiny::write_temp("empty.gau", {});
  // Files people give a module verb by mistake, in the shapes others write
  // them: a panel.cfg from another editor (CRLF, a comment first, Latin-1
  // in a title, a section in capitals), the read-me beside a module, a
  // window's background, and a module whose download stopped short.
  const auto bytes_of = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  // A hex escape in a literal swallows every hex digit that follows. \xF6 ends in time because "r"
  // is not one, and \xE9 in the read-me ends at the blank. New text after such an escape needs the
  // same care, or a split literal.
  const std::string panel_cfg = tiny::write_temp(
      "panel.cfg", bytes_of("// Panel written by another editor\r\n[Window Titles]\r\nWindow00=Main Panel\r\n"
                            "Window01=Radio St\xF6rung\r\n\r\n[WINDOW00]\r\nsize_mm=640\r\n"
                            "gauge00=KVL_TUREN!Tachometer,  10, 10\r\n"));
  const std::string readme = tiny::write_temp("README.txt", bytes_of("Copy KVL_TUREN.GAU into Gauges.\nCaf\xE9 Latin-1\n"));
  const std::string bitmap = tiny::write_temp(
      "Panel.bmp", bmp_file::make(4, 2, 24, [](int, int) { return std::array<std::uint8_t, 3>{1, 2, 3}; }));
  const std::vector<std::uint8_t> tiny_bytes = tiny::make().file();
  // Eight bytes are missing from the end. The expected message below works out both sizes from
  // tiny_bytes, so it stays right if the crafted module grows.
  const std::string cut_short = tiny::write_temp(
      "cut-short.gau", std::vector<std::uint8_t>(tiny_bytes.begin(), tiny_bytes.end() - 8));
  const std::string fifo = temp_path("module.fifo");
  // mkfifo fails if the name is taken, which happens when the test is repeated in one process.
  // Nothing here opens the pipe for writing, so a plain blocking open for reading would never
  // return.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to a device that refuses every write: the output cannot be
  // written, and the link (and what it names) must outlive the failure.
  const std::string full = temp_path("full.png");
  // Creating a symlink throws if the path exists, so an old one goes first. remove takes away the
  // link itself and leaves /dev/full alone.
  std::filesystem::remove(full);
  std::filesystem::create_symlink("/dev/full", full);
  // The empty name gives the directory, so a case below can offer an existing directory as the
  // output file.
  const std::string out_dir = temp_path("");
  const std::string png = temp_path("never.png"), gif = temp_path("never.gif");

  // The expected text is a std::string because many messages are put together from the paths
  // above.
  struct Bad {
    int status;
    std::vector<std::string> args;
    std::string says;
  };
  // A vector, since the module cases are appended further down. Number cases sit just outside
  // their limits: 0 and 9 for a scale of 1 to 8, 0 and 8 for routines 1 to 7, and 4294967296 (2 to
  // the 32nd, also written 0x100000000) for a 32-bit number. "390==5" shows that --set splits at
  // the first equals sign and leaves "=5" as the value, while 1e999 is well formed but too large
  // for a double.
  std::vector<Bad> cases = {
      {1, {}, "A subcommand is required (see gaugehost --help)"},
      {1, {"fly"}, "no verb \"fly\" (verbs: list, dump, needles, render, panel, click, call, sheet, sweep"},
      {1, {"--fly"}, "an option where the verb belongs: \"--fly\""},
      {1, {"list"}, "MODULE is required"},
      {1, {"list", tiny_file, "extra"}, "not expected: extra (see gaugehost list --help)"},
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
      {1, {"render", tiny_file, "Tiny"}, "--output is required (see gaugehost render --help)"},
      {1, {"render", tiny_file, "Nope", "-o", png}, "no gauge named \"Nope\""},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--scale", "9"}, "--scale: Value 9 not in range 1 to 8"},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--scale", "x"}, "--scale: Value x"},
      {1, {"render", tiny_file, "Tiny", "-o", png, "--set", "390=fast"}, "value \"fast\" is not a finite number"},
      {1, {"render", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.png"}, "cannot write /nonexistent-folder/x.png"},
      {1, {"render", tiny_file, "Tiny", "-o", out_dir}, "cannot write " + out_dir + ": Is a directory"},
      {1, {"render", tiny_file, "Tiny", "-o", full}, "cannot write " + full},
      {1, {"panel", tiny_file}, "--output is required (see gaugehost panel --help)"},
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
      {1, {"sheet", tiny_file, "Tiny"}, "--output is required (see gaugehost sheet --help)"},
      {1, {"sheet", tiny_file, "Nope", "-o", png}, "no gauge named \"Nope\""},
      {1, {"sheet", tiny_file, "Tiny", "-o", png, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"sheet", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.png"}, "cannot write /nonexistent-folder/x.png"},
      {1, {"sheet", tiny_file, "Tiny", "-o", full}, "cannot write " + full},
      {1, {"sweep", tiny_file, "Tiny"}, "--output is required (see gaugehost sweep --help)"},
      {1, {"sweep", tiny_file, "Nope", "-o", gif}, "no gauge named \"Nope\""},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--frames", "1"}, "--frames 1: a sweep has 2 to 1000 frames"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--ticks", "x"}, "--ticks x: expected a number of updates"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--delay", "1"}, "--delay: Value 1 not in range 2 to 100"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--set", "390=a:b"}, "FROM \"a\" is not a finite number"},
      {1, {"sweep", tiny_file, "Tiny", "-o", gif, "--scale", "0"}, "--scale: Value 0 not in range 1 to 8"},
      {1, {"sweep", tiny_file, "Tiny", "-o", "/nonexistent-folder/x.gif"}, "cannot write /nonexistent-folder/x.gif"},
      {1, {"sweep", tiny_file, "Tiny", "-o", full, "--frames", "2"}, "cannot write " + full},
      // A module, or nothing, where a panel.cfg belongs is a broken input.
      {2, {"window", tiny_file, "-o", png},
       tiny_file + " has no [WindowNN] or [VCockpitNN] section: it looks like a gauge module or another Windows program, not a panel.cfg"},
      {2, {"place", tiny_file, "0", "gauge00", "1", "2"}, tiny_file + " has no [WindowNN] or [VCockpitNN] section: it looks like a gauge"},
      {2, {"window", empty_file, "-o", png}, empty_file + " is empty: it has no [WindowNN] or [VCockpitNN] section"},
      {2, {"window", readme, "-o", png}, readme + " has no [WindowNN] or [VCockpitNN] section"},
      {2, {"window", "/nonexistent-folder/panel.cfg", "-o", png}, "cannot read /nonexistent-folder/panel.cfg"},
  };
  // A module file that cannot be read, given to every verb: missing, a
  // directory, a pipe (which would block the reader forever), a device,
  // empty, no module at all (named with what it looks like), cut short.
  const std::pair<std::string, std::string> unreadable[] = {
      {"/nonexistent-folder/M.GAU", "cannot open module file /nonexistent-folder/M.GAU: No such file or directory"},
      {"/", "module file / is a directory"},
      {fifo, "module file " + fifo + " is not a regular file"},
      {"/dev/null", "module file /dev/null is not a regular file"},
      {empty_file, empty_file + " is empty, not a module file"},
      {panel_cfg, panel_cfg + " is not a module file: it looks like a panel.cfg, and a module starts with \"MZ\""},
      {readme, readme + " is not a module file: it looks like text, and a module starts with \"MZ\""},
      {bitmap, bitmap + " is not a module file: it looks like a BMP bitmap, and a module starts with \"MZ\""},
      {cut_short, cut_short + " is truncated: it is " + std::to_string(tiny_bytes.size() - 8) +
                      " bytes, but its headers need " + std::to_string(tiny_bytes.size()) +
                      "; reading section 1 (.data) raw data at file offset "},
  };
  // Nine files times twelve argument lists, less the one pair skipped below, add 107 cases. The
  // other arguments are well formed, so the file has to be what each verb complains about.
  for (const auto &[module, says] : unreadable) {
    // The list is taken by value so that it can be moved from. The elements of an initializer list
    // are const, and a move through a reference to them would quietly copy.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"list", module}, {"dump", module}, {"dump", "--json", module},
          {"needles", module, "Tiny"}, {"render", module, "Tiny", "-o", png}, {"panel", module, "-o", png},
          {"click", module, "Tiny", "1", "1"}, {"call", module, "Tiny", "1"}, {"sheet", module, "Tiny", "-o", png},
          {"sweep", module, "Tiny", "-o", gif}, {"vars", module}, {"check", module}}) {
      // `check` reads a panel.cfg as a panel.cfg: its own tests cover that.
      if (module == panel_cfg && args[0] == "check") continue;
      // The arguments are not needed again in this pass, but says is shared by all verbs for this
      // file and has to be copied.
      cases.push_back({2, std::move(args), says});
    }
  }

  for (const Bad &c : cases) {
    std::string line;
    for (const auto &a : c.args) line += a + " ";
    // The trace spells out the command line, so a failure names its case. An empty argument shows
    // up as two blanks in a row.
    SCOPED_TRACE(line);
    expect_one_line_error(run_host(c.args), c.status, c.says);
  }
  // Many of the failing runs above named these two outputs. Neither may exist, whether the run
  // stopped at its arguments or at the module.
  EXPECT_FALSE(std::filesystem::exists(png));
  EXPECT_FALSE(std::filesystem::exists(gif));
  // is_symlink looks at the link without following it, so this fails if the link was deleted or
  // replaced by a regular file. The next check follows up on the device behind it.
  EXPECT_TRUE(std::filesystem::is_symlink(full)) << "a failed write took away the link it wrote through";
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// Mistakes that still get an answer: the answer as it would be without the
// mistake, status 0, and one line on stderr saying what looks wrong (or
// nothing, for the cases beside them that are no mistake).
TEST(Cli, DoubtfulRequestsAreAnsweredWithOneLineSayingWhatLooksWrong) {
  const std::string m = module_path();
  const std::string out_gif = temp_path("written-as.gif"), out_png = temp_path("written-as.png"),
                    out_upper = temp_path("upper.PNG"), out_other = temp_path("picture.img"),
                    sweep_png = temp_path("sweep.png"), sheet_jpg = temp_path("sheet.jpg"),
                    panel_bmp = temp_path("panel.bmp");
  // Both hands' lines for a value far past the tables. The same text is expected for rpm=99999 and
  // 390=99999, which pins the name and the token number to the same variable.
  const std::string tach_out_of_range = "5891 390 99999 354.848\n5894 390 99999 308.485\n";
  struct Answered {
    std::vector<std::string> args;
    std::string err;                         // the whole of stderr, "" for none
    // Left unset, stdout is not compared at all. An empty string is a different demand: the run
    // must print nothing.
    std::optional<std::string> out = {};     // the whole of stdout, when it is checked
    std::string file = {}, file_starts = {};  // a file written, and its first bytes
  };
  // The lengths matter as well as the letters: the check below reads as many bytes as the expected
  // start has, four for PNG and six for GIF. \x89 ends before "P" because that is not a hex digit.
  const std::string png_signature = "\x89PNG", gif_signature = "GIF89a";
  // The limits belong to the range: 0 and 10000 rpm pass in silence, while -1 and 20000 draw the
  // warning. These rows run on the built module, so a change to its gauge names, tokens or tables
  // changes the texts expected here.
  const Answered cases[] = {
      // A value past every table is shown as the host's rule shows it.
      {{"needles", m, "tach", "--set", "rpm=99999"},
       "gaugehost: warning: --set rpm=99999: 99999 is outside the calibration tables of gauge \"Tachometer\", "
       "which cover rpm (390) from 0 to 10000\n",
       tach_out_of_range},
      {{"needles", m, "tach", "--set", "390=99999"},
       "gaugehost: warning: --set 390=99999: 99999 is outside the calibration tables of gauge \"Tachometer\", "
       "which cover rpm (390) from 0 to 10000\n",
       tach_out_of_range},
      {{"needles", m, "vert", "--set", "vsi=-4000"},
       "gaugehost: warning: --set vsi=-4000: -4000 is outside the calibration tables of gauge "
       "\"Vertical Speed Indicator\", which cover vsi (65) from -3901 to 3901\n"},
      {{"needles", m, "fuel q", "--set", "fuel=1.5", "--json"},
       "gaugehost: warning: --set fuel=1.5: 1.5 is outside the calibration tables of gauge \"Fuel Quantity\", "
       "which cover fuel (389) from -0.1 to 1\n"},
      // Inside one table of two (the short hand's, past the long hand's), at
      // a table's very end, and a ramp that stays inside: nothing to say.
      {{"needles", m, "tach", "--set", "rpm=5000"}, ""},
      {{"needles", m, "tach", "--set", "rpm=10000"}, ""},
      {{"needles", m, "tach", "--set", "rpm=0"}, ""},
      // For the panel sheet, the range over every gauge of the module.
      {{"panel", m, "--set", "rpm=20000", "-o", out_png},
       "gaugehost: warning: --set rpm=20000: 20000 is outside the calibration tables of " + m +
           "'s gauges, which cover rpm (390) from 0 to 10000\n",
       "", out_png, png_signature},
      {{"render", m, "tach", "--set", "rpm=-1", "-o", out_png},
       "gaugehost: warning: --set rpm=-1: -1 is outside the calibration tables of gauge \"Tachometer\", which "
       "cover rpm (390) from 0 to 10000\n",
       "", out_png, png_signature},
      // A gauge without needles has none to print, and says so.
      {{"needles", m, "landing"}, "gaugehost: gauge \"Landing Gear\" has no needles; its icons show gear (331)\n", ""},
      {{"needles", m, "landing", "--json"},
       "gaugehost: gauge \"Landing Gear\" has no needles; its icons show gear (331)\n", "[]\n"},
      // An output name that says another format than the one written.
      {{"render", m, "tach", "-o", out_gif},
       "gaugehost: warning: -o " + out_gif + ": written as a PNG image, though its name says GIF\n", "", out_gif,
       png_signature},
      {{"sheet", m, "tach", "-o", sheet_jpg},
       "gaugehost: warning: -o " + sheet_jpg + ": written as a PNG image, though its name says JPEG\n", "", sheet_jpg,
       png_signature},
      {{"panel", m, "-o", panel_bmp},
       "gaugehost: warning: -o " + panel_bmp + ": written as a PNG image, though its name says BMP\n", "", panel_bmp,
       png_signature},
      {{"sweep", m, "fuel q", "--frames", "2", "-o", sweep_png},
       "gaugehost: warning: -o " + sweep_png + ": written as a GIF image, though its name says PNG\n", "", sweep_png,
       gif_signature},
      // The name's case, or a name that says no image format: nothing to say.
      {{"render", m, "tach", "-o", out_upper}, "", "", out_upper, png_signature},
      {{"render", m, "tach", "-o", out_other}, "", "", out_other, png_signature},
  };
  for (const Answered &c : cases) {
    std::string line;
    for (const auto &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // Two rows write the same PNG path, first panel and then render. Without the removal, the
    // second could pass on the file the first one left.
    if (!c.file.empty()) std::filesystem::remove(c.file);
    const HostRun r = run_host(c.args, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of stderr is compared, so an extra line or a missing newline fails, where the
    // error tests look for a fragment.
    EXPECT_EQ(r.err, c.err);
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
    if (!c.file.empty()) {
      std::ifstream in(c.file, std::ios::binary);
      // The buffer starts as NUL bytes. If the file is missing or too short, the unread part stays
      // NUL and the comparison fails, so no separate check that the file opened is needed.
      std::string head(c.file_starts.size(), '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      EXPECT_EQ(head, c.file_starts) << c.file;
    }
  }
}

TEST(Cli, ValuesTooSmallForANormalDoubleAreStillNumbers) {
  const std::string tiny_file = tiny::write_temp("tiny.gau", tiny::make().file());
  // 4.9e-324 reads as the smallest positive double, 2 to the power -1074. The C library may report
  // a range error for such a value as it does for 1e999, so a parser that goes by that report
  // alone would refuse this one too.
  const HostRun r = run_host({"needles", tiny_file, "Tiny", "--set", "390=4.9e-324"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The value is printed to ten significant digits. The needle turns backwards from 0 by far less
  // than the third decimal, and the angle must still read 0.000, not -0.000 or 360.000.
  EXPECT_EQ(r.out, "101 390 4.940656458e-324 0.000\n");
}

TEST(Cli, EveryVerbHasHelp) {
  for (const char *verb : {"list", "dump", "needles", "render", "panel"}) {
    // Help that was asked for is an answer, so it goes to stdout with status 0, whereas a run
    // without a verb is an error with status 1.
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
  // The columns are resource id, token, value and angle. Angles run clockwise from straight up:
  // (7, 0) lies 1 to the left and 8 above the pivot, atan(1/8) is 7.125 degrees, and 360 - 7.125
  // gives 352.875.
  EXPECT_EQ(r.out, "101 390 100 352.875\n");
  // A token not set is 0; other tokens change nothing; the last --set wins.
  r = run_host({"needles", tiny_file, "Tiny", "--set", "7=5"});
  EXPECT_EQ(r.out, "101 390 0 0.000\n");
  // The options also stand before the module and the gauge here, so this shows that their place on
  // the line does not matter.
  r = run_host({"needles", "--set", "390=1", "--set", "390=100", tiny_file, "Tiny"});
  EXPECT_EQ(r.out, "101 390 100 352.875\n");

  r = run_host({"needles", module_path(), "Tachometer", "--set", "390=2600"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The short hand comes first, then the long one. As a rough check, a hand that turns once in
  // 10000 rpm would stand at 93.6 for 2600, and one that turns once in 1000 at 216. The
  // calibration tables put them slightly off those figures.
  EXPECT_EQ(r.out, "5891 390 2600 93.467\n5894 390 2600 214.670\n");

  r = run_host({"needles", module_path(), "Tachometer", "--set", "390=2600", "--json"});
  // This has to stop the test, because parse throws on output that is not JSON, such as the empty
  // stdout of a failed run.
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  // The size is asserted before the entries are used: j is const, and indexing a const JSON array
  // past its end is undefined.
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["resource_id"], 5891);
  EXPECT_EQ(j[0]["token"], 390);
  EXPECT_EQ(j[0]["value"], 2600.0);
  // The text form rounds to three decimals and JSON need not, hence a tolerance here where the
  // text is compared exactly.
  EXPECT_NEAR(j[1]["angle"].get<double>(), 214.670, 0.001);
}

TEST(Cli, ListGivesTheGaugeTableInOrder) {
  const HostRun r = run_host({"list", module_path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the order, the count and the final newline all matter.
  // Tachometer coming first is also what lets the dump test take gauge 0 as the Tachometer.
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
  // The linkage's table of gauges and the decoded gauges are separate parts of the dump, and they
  // must agree in number.
  EXPECT_EQ(j["linkage"]["gauge_table"].size(), j["gauges"].size());
  EXPECT_EQ(j["import_table"]["entries"][0]["service_id"], 15);

  // The Tachometer as its records say: face, short hand, long hand; the face
  // and the long hand share one failure list, the short hand has its own.
  const auto &tach = j["gauges"][0];
  EXPECT_EQ(tach["name"], "Tachometer");
  // Seven routines, the same range that the call verb accepts for N.
  EXPECT_EQ(tach["routines"].size(), 7u);
  const auto &e = tach["elements"];
  // The lines below index elements 0 to 2, so a wrong count must end the test here.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["kind"], "static image");
  EXPECT_EQ(e[1]["resource_id"], 5891);
  // Elements refer to each other by address, so a parent link is checked against the address that
  // the face reports for itself.
  EXPECT_EQ(e[1]["parent"], e[0]["address"]);
  EXPECT_EQ(e[2]["pivot"], nlohmann::json::array({38, 8}));
  EXPECT_EQ(e[0]["failures"], e[2]["failures"]);
  EXPECT_NE(e[0]["failures"], e[1]["failures"]);
  EXPECT_EQ(e[1]["failure_list"][1]["code"], 10);
  EXPECT_EQ(e[2]["calibration_table"][1]["value"], 1000.0);
  // At 1000 rpm the long hand is just short of a full turn, so it goes round about once per
  // thousand.
  EXPECT_NEAR(e[2]["calibration_table"][1]["direction"].get<double>(), 359.488, 0.001);
  EXPECT_EQ(e[2]["variable"]["token"], 390);
  EXPECT_EQ(e[2]["children"], 0);
  EXPECT_EQ(tach["mouse_areas"]["entries"][0]["help_id"], 43880);
  // The record that closes the table is dumped apart from the entries, and is known by its cursor
  // of -1.
  EXPECT_EQ(tach["mouse_areas"]["end"]["cursor"], -1);

  // Every record of the module at rest keeps its reserved words zero.
  std::function<void(const nlohmann::json &, const std::string &)> walk = [&](const nlohmann::json &n,
                                                                              const std::string &where) {
    // The walk is a std::function captured by reference because it calls itself. It visits the
    // whole tree and tests those objects that carry the flag, so new kinds of record are covered
    // without a change here.
    if (n.is_object()) {
      if (n.contains("reserved_zero")) {
        EXPECT_TRUE(n["reserved_zero"].get<bool>()) << where;
      }
      // The path grows on the way down, as in ".gauges[0].elements[2]", so a failure says which
      // record it was.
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
  // A pixel is four bytes in the order red, green, blue, alpha, so + 3 reads the alpha: 0 in the
  // corner and 255 at the middle of the face.
  EXPECT_EQ(img.rgba[img.offset(0, 0) + 3], 0);  // black outside the housing: see-through
  EXPECT_EQ(img.rgba[img.offset(126, 126) + 3], 255);
  r = run_host({"render", module_path(), "Tachometer", "--set", "390=2600", "-o", big, "--scale", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const gaugehost::RgbaImage scaled = gaugehost::read_png(big);
  EXPECT_EQ(scaled.width, 753);
  // At scale 3, pixel (126, 126) becomes the block from 378 to 380 both ways. The sample at (380,
  // 379) is away from the block's first corner, and its red byte must equal the original, as it
  // does when pixels are repeated.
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
  // The comparison below relies on equal arguments giving equal bytes, so the later runs differ
  // from this one in the output path alone.
  ASSERT_EQ(run_host({"render", module_path(), "Tachometer", "-o", fresh}).status, 0);
  const std::string picture = slurp(fresh);
  // This makes sure that the 10-byte file below really is shorter than the picture, and that two
  // empty reads cannot pass as equal.
  ASSERT_GT(picture.size(), 1000u);
  // One mebibyte is longer than the picture, whose raw pixels take 251 * 251 * 4 = 252004 bytes.
  // Writing over such a file without cutting it would leave a tail of old 0xAB bytes. The last
  // size covers an old file of exactly the same length.
  for (const std::size_t before : {std::size_t{1} << 20, std::size_t{10}, picture.size()}) {
    // The unnamed stream is closed at the end of this statement, so the old bytes are in the file
    // before the run starts.
    std::ofstream(over, std::ios::binary) << std::string(before, '\xAB');
    const HostRun r = run_host({"render", module_path(), "Tachometer", "-o", over});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole PNG files.
    EXPECT_TRUE(slurp(over) == picture) << "over a file of " << before << " bytes";
  }
}

TEST(Cli, AMissingBitmapStopsRenderButNotPanel) {
  auto m = tiny::make();
  // The needle's second word is its bitmap's resource id, and the crafted module has no bitmap
  // 555. The records stay well formed, so the fault comes to light only when the art is wanted.
  m.set_u32(m.needle + 4, 555);
  const std::string file = tiny::write_temp("no-needle-art.gau", m.file());
  expect_one_line_error(run_host({"render", file, "Tiny", "-o", temp_path("x.png")}), 2,
                        "no bitmap resource 555");
  const std::string sheet = temp_path("sheet.png");
  const HostRun r = run_host({"panel", file, "-o", sheet});
  // One gauge lacking its art is no reason for panel to fail, so it must still end with status 0
  // and write a sheet that can be read back.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(gaugehost::read_png(sheet).width, 251);
}

TEST(Cli, PanelDrawsEveryGaugeOnOneSheet) {
  const std::string sheet = temp_path("panel.png"), zero = temp_path("panel0.png");
  HostRun r = run_host({"panel", module_path(), "-o", sheet});
  ASSERT_EQ(r.status, 0) << r.err;
  const gaugehost::RgbaImage cruise = gaugehost::read_png(sheet);
  // The module has twelve gauges, and four by three faces of 251 pixels hold them all. The sheet
  // may be larger, which leaves room for margins.
  EXPECT_GE(cruise.width, 4 * 251);
  EXPECT_GE(cruise.height, 3 * 251);
  // From zero the needles stand elsewhere, so the sheet differs.
  r = run_host({"panel", module_path(), "--from-zero", "-o", zero});
  ASSERT_EQ(r.status, 0) << r.err;
  // Both runs draw the same gauges, so the pixels can tell whether the option reached the needles.
  EXPECT_NE(gaugehost::read_png(zero).rgba, cruise.rgba);
}
