// `gaugehost window` and `place` on panel.cfg files in the shape aircraft
// ship them (tests/fixtures/panel), laid out in a simulator's folder with
// the built module where those files look for it (sim_tree.h): every
// window drawn, modules found where the simulator finds them, each
// window's own warnings, see-through black, and one line changed by place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "draw/png_io.h"
#include "panel/panel_cfg.h"
#include "run_host.h"
#include "sim_tree.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;

// Every test here that asks for a panel gets it from this one tree, so a test that edits, renames
// or replaces a file the others read has to put it back before it ends.
const sim_tree::Tree &tree() { return sim_tree::shared("gaugehost-fixtures", module_path()); }

// The static local makes the folder on the first call in a process and hands back the same path
// afterwards. Pictures from different tests therefore sit side by side, and a second run with the
// same file name draws over the first.
fs::path out_folder() {
  static const fs::path dir = testfiles::fresh_folder("gaugehost-fixtures", "out");
  return dir;
}

using sim_tree::lines_of;

// How many lines of `err` hold `what`.
std::size_t lines_with(const std::string &err, const std::string &what) {
  // Lines are counted, not occurrences: each comparison adds 0 or 1, so a line holding the text
  // twice still counts once. An expected count of 1 thus fails both when a warning is missing and
  // when it is printed on two lines.
  std::size_t n = 0;
  for (const std::string &l : lines_of(err)) n += l.find(what) != std::string::npos;
  return n;
}

// These are the names tree().panel() takes. The sum at the end of the first test has one term for
// each of them, in this order, so a name added here needs its own term there.
const char *const aircraft[] = {"B767", "C172", "C172_Floats", "VC_Only", "Schweizer"};

}  // namespace

// The sections to draw are taken from the parsed file rather than from a list kept here, and the
// total at the end guards against the parser dropping some of them unnoticed.
TEST(PanelFixtures, EveryWindowAndSheetOfEveryFixtureIsDrawn) {
  int drawn = 0;
  for (const char *a : aircraft) {
    const fs::path cfg = tree().panel(a);
    // The sheets as the file itself lists them; an aliased panel's are the other file's.
    const PanelConfig config =
        parse_panel_cfg(slurp(std::string(a) == "C172_Floats" ? tree().panel("C172") : cfg));
    // The pointers lead into config's own vectors. They stay good because config is const and
    // lives until the end of this pass of the loop.
    std::vector<const PanelWindow *> sheets;
    for (const PanelWindow &w : config.windows) sheets.push_back(&w);
    for (const PanelWindow &w : config.virtual_cockpits) sheets.push_back(&w);
    ASSERT_FALSE(sheets.empty()) << a;
    for (const PanelWindow *w : sheets) {
      SCOPED_TRACE(std::string(a) + " [" + w->section + "]");
      const std::string out = (out_folder() / (std::string(a) + "-" + w->section + ".png")).string();
      // The section name, as the file spells it, serves both as the argument of --window and as
      // part of the picture's name, so no two sheets of this test share an output file.
      const HostRun r = run_host({"window", cfg.string(), "--window", w->section, "--cruise", "-o", out}, 60);
      EXPECT_EQ(r.status, 0) << r.err;
      const RgbaImage image = read_png(out);
      EXPECT_GT(image.width, 0);
      EXPECT_GT(image.height, 0);
      ++drawn;
    }
  }
  // Seven for B767 (Window00 to Window05 and Window07), two each for C172, C172_Floats and
  // VC_Only, and one for Schweizer: 14. The aliased panel counts again the two windows it takes
  // from C172.
  EXPECT_EQ(drawn, 7 + 2 + 2 + 2 + 1);
}

TEST(PanelFixtures, ModulesAreFoundWhereTheSimulatorFindsThem) {
  // Each text in says must be on exactly one line of stderr and each in never on none. A gauge
  // that is drawn shows itself only by silence, so the never lists are what check that its module
  // was found.
  struct Case {
    const char *aircraft, *window;
    std::vector<std::string> says;  // each on one line of stderr
    std::vector<std::string> never;
  };
  const std::string gauges = (tree().root / "Gauges").string();
  // Texts such as "gauge02 " end in a space so that the number is matched whole and cannot be the
  // start of a longer one. Backslashes are doubled for C++ only; the message has one.
  const Case cases[] = {
      // A subfolder of the Gauges folder; modules nobody has, named with the folders looked in.
      {"B767", "0",
       {"gauge00 LVLD\\B767eadi!EADI: drawn as a placeholder: module not found: no LVLD\\B767eadi (.GAU, .CAB or "
        "folder) in " + tree().panel("B767").parent_path().string() + ", " + gauges},
       {"gauge02 ", "gauge03 ", "gauge98 "}},
      // A folder of XML gauges in a subfolder of the Gauges folder.
      {"B767", "window02",
       {"gauge00 LVLD\\B767ped!Radio: drawn as a placeholder: XML gauges in B767ped: not drawn"},
       {"gauge01 "}},
      {"B767", "10200", {"XML gauges in B767ped: not drawn"}, {}},
      // A cabinet beside the panel: its gauges are there, and not drawn.
      {"C172", "MAIN_PANEL",
       {"gauge02 172Things!Clock: drawn as a placeholder: XML gauges in 172Things.CAB: not drawn",
        "gauge03 172Things!Attitude: drawn as a placeholder: XML gauges in 172Things.CAB: not drawn"},
       {"gauge00 ", "gauge01 ", "gauge04 ", "gauge05 "}},
      // FS98's Name.Gauge in the panel folder.
      {"Schweizer", "0",
       {"gauge02 Schweizer.Compass: drawn as a placeholder: module not found: no Schweizer (.GAU, .CAB or folder)"},
       {"gauge00 ", "gauge01 ", "gauge03 "}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.aircraft) + " window " + c.window);
    const HostRun r = run_host({"window", tree().panel(c.aircraft).string(), "--window", c.window, "-o",
                                (out_folder() / "found.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // On a failure the text looked for and the whole of stderr are printed, since the count alone
    // would not show which wording had changed.
    for (const std::string &s : c.says) EXPECT_EQ(lines_with(r.err, s), 1u) << s << "\n" << r.err;
    for (const std::string &n : c.never) EXPECT_EQ(lines_with(r.err, n), 0u) << n << "\n" << r.err;
  }

  // A gauge name the cabinet lacks is told from one it holds and does not draw.
  const fs::path copy = tree().panel("C172").parent_path() / "lacking.cfg";
  std::string text = slurp(tree().panel("C172"));
  // The 15 characters replaced are exactly "172Things!Clock", so the rest of the line stays as it
  // was. If the fixture no longer held that text, find would give npos and replace would throw
  // instead of leaving the copy unaltered.
  text.replace(text.find("172Things!Clock"), 15, "172Things!Clocks");
  // The copy goes into the C172 panel's own folder because the cabinet is looked for beside the
  // panel; from another folder the message would be about a missing module, not a missing gauge.
  testfiles::spill(copy, text);
  const HostRun r = run_host({"window", copy.string(), "-o", (out_folder() / "lacking.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.err, "gauge02 172Things!Clocks: drawn as a placeholder: gauge not in cabinet: 172Things.CAB "
                              "has no Clocks.xml (it holds Clock, GPS, Attitude)"),
            1u)
      << r.err;

  // --gauges adds a folder after the simulator's: a module found nowhere else is found there.
  const fs::path added = testfiles::fresh_folder("gaugehost-fixtures", "added") / "LVLD";
  fs::create_directories(added);
  // The built module is put there under the name the panel asks for. It has no gauge called EHSI,
  // so the message expected below changes from "module not found" to "gauge not in module", and
  // that change is the proof that the added folder was searched.
  fs::copy_file(module_path(), added / "B767ehsi.gau");
  // The folder given is the parent of LVLD, not LVLD itself, because the panel's module name
  // already starts with that subfolder.
  const HostRun more = run_host({"window", tree().panel("B767").string(), "--gauges", added.parent_path().string(),
                                 "-o", (out_folder() / "more.png").string()});
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(lines_with(more.err, "gauge01 LVLD\\B767ehsi!EHSI: drawn as a placeholder: gauge not in module: "), 1u)
      << more.err;
}

// Two windows of the same file are drawn in separate runs. The gap in the titles concerns the
// whole file and is expected in both, while placeholder warnings belong to the window drawn.
TEST(PanelFixtures, EachWindowSaysItsOwnProblemsAndTheFilesOnesOnce) {
  const std::string cfg = tree().panel("B767").string();
  const std::string gap = cfg + " line 14: Window07 comes after a gap in [Window Titles] (no Window06)";
  const HostRun main = run_host({"window", cfg, "-o", (out_folder() / "own.png").string()});
  ASSERT_EQ(main.status, 0) << main.err;
  EXPECT_EQ(lines_with(main.err, gap), 1u) << main.err;
  // Window00's six placeholders, and nothing of Window01's lines (56 to 58).
  EXPECT_EQ(lines_with(main.err, "drawn as a placeholder"), 6u) << main.err;
  for (const char *other : {" line 56:", " line 57:", " line 58:", "OH_CPT"})
    EXPECT_EQ(lines_with(main.err, other), 0u) << other;

  // ENG_START is the ident of Window07, the very window after the gap, so this also shows that a
  // window behind a gap can still be chosen and drawn.
  const HostRun later = run_host({"window", cfg, "--window", "ENG_START", "-o", (out_folder() / "later.png").string()});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(lines_of(later.err).size(), 2u) << later.err;  // the gap, and its one placeholder
  EXPECT_EQ(lines_with(later.err, gap), 1u) << later.err;
  EXPECT_EQ(lines_with(later.err, "gauge00 LVLD\\B767oh!ENG_START: drawn as a placeholder"), 1u) << later.err;
}

TEST(PanelFixtures, TheHighResolutionBitmapIsPreferredAndTheOtherStandsIn) {
  const std::string cfg = tree().panel("B767").string();
  const std::string out = (out_folder() / "bitmaps.png").string();
  // No --window is given, so the main window is drawn, and the picture's width tells which bitmap
  // was used: 1024 for file_1024, 640 for file.
  ASSERT_EQ(run_host({"window", cfg, "-o", out}).status, 0);
  EXPECT_EQ(read_png(out).width, 1024);

  const fs::path panel_common = tree().root / "Aircraft" / "B767" / "panel.common";
  fs::rename(panel_common / "Main_1024.bmp", panel_common / "Main_1024.away");
  const HostRun r = run_host({"window", cfg, "-o", out});
  // The bitmap gets its name back before anything is checked. ASSERT_EQ leaves the test at once
  // when it fails, and with the rename after it a failure would leave the shared tree without the
  // bitmap for the tests that follow.
  fs::rename(panel_common / "Main_1024.away", panel_common / "Main_1024.bmp");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.err, cfg + " line 23: file_1024=..\\panel.common\\Main_1024.bmp: no file "
                                    "\"..\\panel.common\\Main_1024.bmp\" in "),
            1u)
      << r.err;
  EXPECT_EQ(lines_with(r.err, "; file=..\\panel.common\\Main_640.bmp is drawn instead"), 1u) << r.err;
  const RgbaImage smaller = read_png(out);
  EXPECT_EQ(smaller.width, 640);
  EXPECT_EQ(smaller.height, 480);
}

TEST(PanelFixtures, PureBlackInTheBackgroundIsSeeThroughUnlessABackdropFillsIt) {
  const std::string cfg = tree().panel("C172").string();
  const std::string out = (out_folder() / "see-through.png").string();
  ASSERT_EQ(run_host({"window", cfg, "-o", out}).status, 0);
  const RgbaImage clear = read_png(out);
  ASSERT_EQ(clear.width, 1024);
  // The offset is that of the pixel's first byte; red, green, blue and alpha follow it. They are
  // widened to int so that a failed comparison prints numbers instead of characters.
  auto pixel = [](const RgbaImage &image, int x, int y) {
    const std::uint8_t *p = &image.rgba[image.offset(x, y)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Only alpha is compared, as the colour of a fully transparent pixel does not show.
  EXPECT_EQ(pixel(clear, 500, 100)[3], 0);                                 // the windscreen
  EXPECT_EQ(pixel(clear, 900, 700), (std::array<int, 4>{62, 68, 64, 255}));  // the panel's paint

  // One colour in both accepted spellings: hex 10, 20 and 30 are 16, 32 and 48. The same two
  // pixels are read again, so the backdrop must fill the see-through one and leave the painted one
  // alone.
  for (const char *colour : {"#102030", "16,32,48"}) {
    SCOPED_TRACE(colour);
    ASSERT_EQ(run_host({"window", cfg, "--backdrop", colour, "-o", out}).status, 0);
    const RgbaImage flat = read_png(out);
    EXPECT_EQ(pixel(flat, 500, 100), (std::array<int, 4>{16, 32, 48, 255}));
    EXPECT_EQ(pixel(flat, 900, 700), (std::array<int, 4>{62, 68, 64, 255}));
  }
  // Each value breaks the format in its own way: a colour word, five hex digits, two numbers
  // instead of three, a number above 255, a letter that is no hex digit, and a comma too many at
  // the end.
  for (const char *bad : {"blue", "#12345", "1,2", "1,2,300", "#GG0000", "1,2,3,"}) {
    const HostRun r = run_host({"window", cfg, "--backdrop", bad, "-o", out});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("--backdrop"), std::string::npos) << r.err;
  }
}

TEST(PanelFixtures, ListShowsEveryWindowAndSheet) {
  struct Case {
    const char *aircraft;
    std::vector<std::string> lines;
  };
  // The UTF-8 bytes of U+FFFD, the replacement character. It stands in the expected Schweizer
  // title where two letters cannot be shown, so the listing itself stays valid UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"B767",
       {"Window00  ident MAIN_PANEL  title \"Main Panel\"  1024 x 768  file_1024=..\\panel.common\\Main_1024.bmp  "
        "9 gauges: 3 drawn, 6 not drawn",
        "Window01  ident OVERHEAD_PANEL  title \"Overhead Panel\"  512 x 400  file=..\\..\\B767\\panel.common\\Overhead.bmp  "
        "3 gauges: 0 drawn, 3 not drawn",
        "Window02  ident 10200  title \"Pedestal\"  400 x 300  background_color=16,16,16  2 gauges: 1 drawn, 1 not drawn",
        "Window03  ident EFIS_CPT  title \"Captain EFIS\"  221 x 221  background_color=0,0,0  1 gauge: 0 drawn, 1 not drawn",
        "Window04  ident MINI_PANEL  title \"Mini Panel\"  300 x 160  file_1024=..\\panel.common\\Mini.bmp  "
        "2 gauges: 2 drawn, 0 not drawn",
        "Window05  ident CDU_CPT  title \"CDU\"  330 x 480  background_color=20,20,24  1 gauge: 0 drawn, 1 not drawn",
        "Window07  ident ENG_START  title \"Engine Start\" (after the gap in [Window Titles])  300 x 200  "
        "background_color=40,40,40  1 gauge: 0 drawn, 1 not drawn"}},
      {"VC_Only",
       {"VCockpit01  texture $VC01  512 x 512  background_color=0,0,0  4 gauges: 3 drawn, 1 not drawn",
        "Vcockpit02  texture $VC02  256 x 256  background_color=30,30,30  1 gauge: 1 drawn, 0 not drawn"}},
      {"Schweizer",
       {"Window00  ident MAIN_PANEL  title \"Tableau de bord g" + r + "n" + r +
        "ral\"  640 x 200  file=panel.bmp  4 gauges: 3 drawn, 1 not drawn"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.aircraft);
    const HostRun l = run_host({"window", "--list", tree().panel(c.aircraft).string()});
    ASSERT_EQ(l.status, 0) << l.err;
    // The whole output is compared, so order, spacing and the absence of further lines count too.
    // Stderr has to stay empty even for B767, whose gap in the titles is told inside the Window07
    // line when listing.
    EXPECT_EQ(lines_of(l.out), c.lines);
    EXPECT_TRUE(l.err.empty()) << l.err;
  }
  // Listing and drawing exclude each other, and one of them must be asked for: --list together
  // with -o is refused, and so is a window run with neither.
  const HostRun both = run_host({"window", "--list", tree().panel("B767").string(), "-o", "x.png"});
  EXPECT_EQ(both.status, 1);
  const HostRun neither = run_host({"window", tree().panel("B767").string()});
  EXPECT_EQ(neither.status, 1);
  EXPECT_NE(neither.err.find("-o OUT.png is required"), std::string::npos) << neither.err;
}

TEST(PanelFixtures, AnAliasedPanelIsDrawnAndNamedAndNeverPlacedThrough) {
  const std::string floats = tree().panel("C172_Floats").string();
  // The messages name the aliased file by its resolved path, so the expected one goes through
  // canonical as well; a symbolic link in the temporary path would otherwise make the two differ.
  const std::string drawn = fs::canonical(tree().panel("C172")).string();
  const std::string via = (out_folder() / "via-alias.png").string(), direct = (out_folder() / "direct.png").string();
  const HostRun r = run_host({"window", floats, "--cruise", "-o", via});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(lines_of(r.err).empty());
  EXPECT_EQ(lines_of(r.err).front(),
            "gaugehost: " + floats + " line 4: [fltsim] alias=C172\\panel: the panel drawn is " + drawn);
  EXPECT_EQ(lines_with(r.err, drawn + " line 22: gauge02 172Things!Clock: drawn as a placeholder"), 1u) << r.err;
  ASSERT_EQ(run_host({"window", tree().panel("C172").string(), "--cruise", "-o", direct}).status, 0);
  // Equal bytes are a fair demand because both runs draw the same windows file with --cruise and
  // differ only in the path they were given.
  EXPECT_EQ(slurp(via), slurp(direct));

  // Both files are kept for comparison, since a refused place must touch neither the file named
  // nor the one its alias leads to; the missing .bak below shows that no save took place.
  const std::string before = slurp(floats), theirs = slurp(drawn);
  const HostRun p = run_host({"place", floats, "MAIN_PANEL", "gauge00", "10", "10"});
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find(floats + " takes its windows from " + drawn), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("change that file instead"), std::string::npos) << p.err;
  EXPECT_EQ(slurp(floats), before);
  EXPECT_EQ(slurp(drawn), theirs);
  EXPECT_FALSE(fs::exists(drawn + ".bak"));
}

TEST(PanelFixtures, AVirtualCockpitIsAFlatSheetOfItsPixelSize) {
  const std::string cfg = tree().panel("VC_Only").string();
  const std::string out = (out_folder() / "vc.png").string();
  const HostRun first = run_host({"window", cfg, "--cruise", "-o", out});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(lines_of(first.err),
            (std::vector<std::string>{
                "gaugehost: " + cfg + " line 2: [VCockpit01] paints texture $VC01 of the aircraft's 3-D model, which "
                                      "no file here holds: drawn as a flat sheet",
                "gaugehost: " + cfg + " line 10: htmlgauge00 NavSystems/AS1000/PFD/AS1000_PFD.html?Index=1: drawn as "
                                      "a placeholder: HTML gauge of a later simulator: not drawn"}));
  const RgbaImage sheet = read_png(out);
  EXPECT_EQ(sheet.width, 512);
  EXPECT_EQ(sheet.height, 512);
  // The file spells this section Vcockpit02, so the name is matched without regard to case. The
  // sheet is 256 pixels wide and --scale 2 doubles it, which gives the 512 expected below.
  const HostRun second = run_host({"window", cfg, "--window", "VCockpit02", "--scale", "2", "-o", out});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(read_png(out).width, 512);
  EXPECT_EQ(lines_of(second.err).size(), 1u) << second.err;
}

TEST(PanelFixtures, PlaceChangesOneLineOfEachFixtureAndKeepsTheRestByteForByte) {
  // Two numbers are a new position and leave any size on the line as it stands; four give position
  // and size. C172's gauge02 gets 480 and 425 and keeps its 120, 120.
  struct Case {
    const char *aircraft, *window, *gauge;
    std::vector<std::string> numbers;
    std::size_t line;  // from 1
    const char *after;
  };
  // The expected texts hold the file's own spacing and whatever follows the numbers, such as the
  // FO after gauge17's size, since only the digits given may change.
  const Case cases[] = {
      {"B767", "MAIN_PANEL", "gauge17", {"760", "170", "230", "230"}, 39,
       "gauge17=LVLD\\B767eadi!EADI,  760,170,230,230,FO"},
      {"B767", "OVERHEAD_PANEL", "gauge01", {"500", "-4"}, 57, "gauge01=LVLD\\B767oh!OH_FO,  500, -4"},
      {"C172", "0", "gauge02", {"480", "425"}, 22, "gauge02=172Things!Clock,          480, 425, 120, 120"},
      {"VC_Only", "VCockpit01", "gauge02", {"0", "300", "200", "200"}, 9,
       "gauge02=Turen\\KVL_TUREN!Tachometer,  0, 300, 200, 200"},
      {"Schweizer", "MAIN_PANEL", "gauge02", {"350", "25", "100", "100"}, 15,
       "gauge02=Schweizer.Compass, 350, 25, 100, 100"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.aircraft) + " " + c.gauge);
    const fs::path cfg = tree().panel(c.aircraft);
    const std::string original = slurp(cfg);
    std::vector<std::string> args = {"place", cfg.string(), c.window, c.gauge};
    args.insert(args.end(), c.numbers.begin(), c.numbers.end());
    const HostRun r = run_host(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string now = slurp(cfg);
    EXPECT_EQ(slurp(cfg.string() + ".bak"), original);
    // Line by line with their endings: one changed, the rest the same bytes.
    const PanelConfig before = parse_panel_cfg(original), after = parse_panel_cfg(now);
    // The loop below indexes both lists with one counter, so unequal lengths have to end the test
    // here.
    ASSERT_EQ(after.lines.size(), before.lines.size());
    for (std::size_t i = 0; i < before.lines.size(); ++i) {
      EXPECT_EQ(after.lines[i].ending, before.lines[i].ending) << "line " << i + 1;
      // The index starts at 0 and the case's line at 1, hence the added one.
      if (i + 1 == c.line)
        EXPECT_EQ(after.lines[i].text, c.after);
      else
        EXPECT_EQ(after.lines[i].text, before.lines[i].text) << "line " << i + 1;
    }
    testfiles::spill(cfg, original);  // for the tests after
    // The .bak goes too, because the alias test expects none beside the C172 panel and must hold
    // whichever of the two runs first.
    fs::remove(cfg.string() + ".bak");
  }
}

TEST(PanelFixtures, TheLivePanelFollowsAnAliasAndNamesTheSheetsItCannotShow) {
  const std::string floats = tree().panel("C172_Floats").string();
  const std::string drawn = fs::canonical(tree().panel("C172")).string();
  // Served until stopped: what it says before serving is all that is asked.
  const HostRun served = run_host({"serve", "--panel", floats, "--port", "0"}, 3);
  EXPECT_NE(served.err.find("gaugehost: " + floats + " line 4: [fltsim] alias=C172\\panel: the panel served is " + drawn),
            std::string::npos)
      << served.err;
  // The two streams are joined because the address may be told on either.
  EXPECT_NE((served.out + served.err).find("the windows of " + drawn + " is at http://127.0.0.1:"), std::string::npos)
      << served.out << served.err;

  const HostRun cockpits = run_host({"serve", "--panel", tree().panel("VC_Only").string(), "--port", "0"}, 10);
  // With nothing to show the command ends by itself with status 2, instead of serving an empty
  // page until it is stopped.
  EXPECT_EQ(cockpits.status, 2);
  EXPECT_EQ(lines_of(cockpits.err),
            (std::vector<std::string>{"gaugehost: " + tree().panel("VC_Only").string() +
                                      " has no [WindowNN] section, only virtual cockpits ([VCockpit01], "
                                      "[Vcockpit02]), which the live page does not show; gaugehost window --window "
                                      "VCockpit01 draws one"}));
}

TEST(PanelFixtures, AnAliasThatLeadsNowhereIsSaidBeforeTheFileIsFoundEmpty) {
  const fs::path floats = tree().panel("C172_Floats");
  const std::string original = slurp(floats);
  std::string text = original;
  // "C172\\panel" is ten characters once the escape is read, and the new name is as long. The
  // alias keeps its form and line and only points to an aircraft the tree does not have.
  text.replace(text.find("C172\\panel"), 10, "C152\\panel");
  testfiles::spill(floats, text);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"window", floats.string(), "-o", (out_folder() / "nowhere.png").string()},
        std::vector<std::string>{"window", "--list", floats.string()}}) {
    // The second argument tells the two runs apart: the panel's path when drawing, --list when
    // listing.
    SCOPED_TRACE(args[1]);
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> said = lines_of(r.err);
    ASSERT_EQ(said.size(), 2u) << r.err;
    // rfind with position 0 can match only at the start of the line, so a result of 0 means the
    // line begins with this text. The folders named after "in" are left unchecked.
    EXPECT_EQ(said[0].rfind("gaugehost: " + floats.string() + " line 4: alias=C152\\panel: no file \"C152\\panel\\panel.cfg\" in ", 0),
              0u)
        << said[0];
    EXPECT_EQ(said[1], "gaugehost: " + floats.string() + " has no [WindowNN] or [VCockpitNN] section");
  }
  testfiles::spill(floats, original);
}
