// The panel.cfg reader and editor: real-world quirks, problems with their
// line numbers, byte-for-byte round trips, edits that touch one line, and
// saving beside a .bak only over the bytes that were read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "format/text.h"
#include "panel/panel_cfg.h"
#include "panel/panel_file.h"
#include "panel/panel_paths.h"
#include "panel/panel_save.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;
using testfiles::spill;

// Each test passes a folder name of its own, so what one test leaves on disk cannot turn up in
// another's folder listing or lookup.
fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("panel-cfg-test", name); }

// Four lines long, so text appended to it begins on the fifth line. A gauge's `line` counts from 0
// and says 4 for that line, while a problem's `line` counts from 1 and says 5. Changing the number
// of lines here shifts the line numbers expected in the first and third tests.
const std::string header = "[Window Titles]\nWindow00=Main\n\n[Window00]\n";

// Built from the source folder the build passes in, so the fixtures are found whatever folder the
// tests are run from.
const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "panel";

}  // namespace

// Each case is parsed on its own under the same header and must give one window, one gauge and no
// problem. A spelling that is read correctly but complained about therefore fails as well.
TEST(PanelCfg, ReadsGaugeLinesWrittenEveryWayPeopleWriteThem) {
  struct Case {
    const char *line;
    const char *module, *gauge;
    int x, y;
    // An empty optional means the field was blank or not there, which is not the same as a size of
    // 0. In "1, 2, , 50" the width is empty and the height is 50, so a blank field still holds its
    // place.
    std::optional<int> w, h;
    // Left out by the cases that end at the height, which then expect no parameter. What follows
    // the fourth number is the parameter as text, commas included: "3, 4, CPT, 2 ; ..." gives
    // "CPT, 2", with the comment cut off, and a fifth number such as 5 stays the string "5".
    const char *parameter = "";
  };
  // Without a "!", a dot divides module from gauge, as in Schweizer.Compass, but the ending .GAU
  // names a module alone. With a "!", a dot before it is part of the path, so Dir.v2\M stays
  // whole. The case ending in \r becomes a CRLF line once the newline is added, and its last
  // number must not pick up the \r.
  const Case cases[] = {
      {"gauge00=M!Airspeed, 1, 2, 3, 4 // after the values", "M", "Airspeed", 1, 2, 3, 4},
      {"gauge17=LVLD\\B767eadi!EADI,  766,172,221,,FO", "LVLD\\B767eadi", "EADI", 766, 172, 221, {}, "FO"},
      {"gauge00=M!G, 1, 2, , 50", "M", "G", 1, 2, {}, 50},
      {"gauge00=M!G, 1, 2, 3, 4, CPT, 2 ; the rest is the gauge's", "M", "G", 1, 2, 3, 4, "CPT, 2"},
      {"gauge00=M!G, 1, 2, 3, 4, 5", "M", "G", 1, 2, 3, 4, "5"},
      {"gauge00=Schweizer.Compass, 1, 2", "Schweizer", "Compass", 1, 2, {}, {}},
      {"gauge00=Schweizer.GAU, 1, 2", "Schweizer", "", 1, 2, {}, {}},
      {"gauge00=Dir.v2\\M!G, -16384, -1", "Dir.v2\\M", "G", -16384, -1, {}, {}},
      {"gauge00=FS2Crew2010/Versions/LDS767/Gauges/FS2CrewLDS767!Main, 0, 0", "FS2Crew2010/Versions/LDS767/Gauges/FS2CrewLDS767", "Main", 0, 0, {}, {}},
      {"gauge00=M!Airspeed, 1, 2 ; after the values", "M", "Airspeed", 1, 2, {}, {}},
      {"gauge00=M!Airspeed,\t1,\t2,\t3,\t4", "M", "Airspeed", 1, 2, 3, 4},
      {"gauge00 = M!Airspeed , 1 , 2", "M", "Airspeed", 1, 2, {}, {}},
      {"\tgauge00\t=\tM!Airspeed,1,2,3", "M", "Airspeed", 1, 2, 3, {}},
      {"gauge00=M!Airspeed, 1, 2, 3,", "M", "Airspeed", 1, 2, 3, {}},
      {"gauge00=M!Airspeed, 1, 2,,", "M", "Airspeed", 1, 2, {}, {}},
      {"GAUGE00=M!Airspeed, 1, 2", "M", "Airspeed", 1, 2, {}, {}},
      {"gauge00=M!Airspeed, 1, 2, 3, 4\r", "M", "Airspeed", 1, 2, 3, 4},
      {"gauge00=KVL_TUREN!Engine Temp/Press, -5, 16384", "KVL_TUREN", "Engine Temp/Press", -5, 16384, {}, {}},
      {"gauge00=SINGLE, 7, 8", "SINGLE", "", 7, 8, {}, {}},
  };
  for (const Case &c : cases) {
    const PanelConfig cfg = parse_panel_cfg(header + c.line + "\n");
    SCOPED_TRACE(c.line);
    // The message after << is evaluated only when the check fails, that is when there is at least
    // one problem, so front() is never called on an empty list here.
    EXPECT_TRUE(cfg.problems.empty()) << cfg.problems.front().reason;
    ASSERT_EQ(cfg.windows.size(), 1u);
    ASSERT_EQ(cfg.windows[0].gauges.size(), 1u);
    const GaugePlacement &g = cfg.windows[0].gauges[0];
    EXPECT_EQ(g.module, c.module);
    EXPECT_EQ(g.gauge, c.gauge);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
    EXPECT_EQ(g.parameter, c.parameter);
    // An index into the file's lines counted from 0: the gauge stands on the fifth line.
    EXPECT_EQ(g.line, 4u);
  }
}

TEST(PanelCfg, ReadsTheWindowsOfACrlfFileWithABomAndAUtf8Title) {
  const PanelConfig cfg = parse_panel_cfg(slurp(fixtures / "crlf_quirks.cfg"));
  EXPECT_TRUE(cfg.problems.empty()) << cfg.problems.front().line << ": " << cfg.problems.front().reason;
  ASSERT_EQ(cfg.windows.size(), 2u);
  const PanelWindow &main = cfg.windows[0];
  EXPECT_EQ(main.title, "\u041f\u0440\u0438\u0431\u043e\u0440\u043d\u0430\u044f \u0434\u043e\u0441\u043a\u0430");
  EXPECT_EQ(main.file, "Panel.BMP");
  EXPECT_EQ(main.size_w, 640);
  EXPECT_EQ(main.size_h, 480);
  EXPECT_EQ(main.ident, "MAIN_PANEL");
  EXPECT_EQ(main.position, "7");
  ASSERT_EQ(main.gauges.size(), 3u);
  EXPECT_EQ(main.gauges[1].number, 1);
  EXPECT_EQ(main.gauges[1].module, "KVL_TUREN");
  EXPECT_EQ(main.gauges[1].gauge, "Altimeter");
  const PanelWindow &gps = cfg.windows[1];
  EXPECT_EQ(gps.title, "GPS");
  EXPECT_EQ(gps.section, "WINDOW01");
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping.
  // Without them the commas inside the array would split it into several macro arguments.
  EXPECT_EQ(gps.background_color, (std::array<int, 3>{16, 16, 16}));
  EXPECT_EQ(gps.size_w, 200);
  // A size given as one number sets the width and leaves the height empty instead of copying the
  // width into it.
  EXPECT_FALSE(gps.size_h);
  // The lookups return a pointer to the element in cfg.windows, not to a copy, so they can be
  // compared by address and are good only while cfg lives. An ident matches whatever its case, and
  // a window number matches with or without its leading zero; a name that fits no window gives
  // null.
  EXPECT_EQ(cfg.find_window("main_panel"), &main);
  EXPECT_EQ(cfg.find_window("00"), &main);
  EXPECT_EQ(cfg.find_window("10000"), &gps);
  EXPECT_EQ(cfg.find_window("1"), &gps);
  EXPECT_EQ(cfg.find_window("2"), nullptr);
}

// Each bad line is followed by a good gauge01 line. There must be one problem, on the right line,
// and the later gauge must still be read, so a bad line neither stops the reader nor sets off
// further complaints.
TEST(PanelCfg, NamesTheLineAndReasonOfEveryBadLineAndReadsTheRest) {
  struct Case {
    const char *lines;  // put where line 5 of the file is
    int line;
    const char *reason;
  };
  const Case cases[] = {
      {"just some words", 5, "no \"=\" in this line"},
      {"gauge05=M!G, 1", 5, "gauge05: too few numbers"},
      {"gauge05=M!G", 5, "gauge05: too few numbers"},
      {"gauge05=M!G, 1, y", 5, "gauge05: Y \"y\" is not a whole number"},
      {"gauge05=M!G, 1, 2, 3.5", 5, "gauge05: W \"3.5\" is not a whole number"},
      {"gauge05=M!G, 1, 2, 0, 5", 5, "gauge05: W 0 is outside 1 to 16384"},
      {"gauge05=M!G, 1, 2, 5, 16385", 5, "gauge05: H 16385 is outside 1 to 16384"},
      {"gauge05=M!G, 99999, 2", 5, "gauge05: X 99999 is outside -16384 to 16384"},
      {"gauge05=M!G, , 2, 3, 4", 5, "gauge05: X is empty"},
      {"window_pos=0.5", 5, "window_pos=0.5: expected 2 numbers"},
      {"window_size=1,wide", 5, "window_size: \"wide\" is not a number from 0 to 16"},
      {"zorder=top", 5, "zorder: \"top\" is not a whole number"},
      {"visible=yes", 5, "visible=yes: expected 0 or 1"},
      {"gauge05=!G, 1, 2", 5, "gauge05: no module named"},
      {"gauge05=M!G, 1, 2\ngauge05=M!H, 3, 4", 6, "a second gauge05 in [Window00]"},
      {"size_mm=0", 5, "size_mm: 0 is outside 1 to 16384"},
      {"size_mm=640,480,1", 5, "size_mm=640,480,1: expected 1 or 2 numbers"},
      {"background_color=1,2", 5, "expected 3 numbers"},
      {"background_color=1,2,256", 5, "256 is outside 0 to 255"},
      {"file=a.bmp\nfile=b.bmp", 6, "a second file="},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    const PanelConfig cfg = parse_panel_cfg(header + c.lines + "\ngauge01=M!Later, 10, 20\n");
    ASSERT_EQ(cfg.problems.size(), 1u) << cfg.problems.front().reason;
    EXPECT_EQ(cfg.problems[0].line, c.line);
    // The expected reason is only looked for inside the message, so the wording around it may
    // change without breaking the case.
    EXPECT_NE(cfg.problems[0].reason.find(c.reason), std::string::npos) << cfg.problems[0].reason;
    ASSERT_EQ(cfg.windows.size(), 1u);
    const GaugePlacement *later = cfg.windows[0].find_gauge(1);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->gauge, "Later");
  }
  // Windows without a title and titles without a window; a broken header.
  const PanelConfig cfg = parse_panel_cfg(
      "[Window Titles]\nWindow00=Main\nWindow05=Gone\n[Window00]\n[Window07]\ngauge00=M!G, 1, 2\n[Window00\n");
  ASSERT_EQ(cfg.problems.size(), 4u);
  EXPECT_EQ(cfg.problems[0].line, 3);
  EXPECT_NE(cfg.problems[0].reason.find("Window05 comes after a gap in [Window Titles] (no Window01)"),
            std::string::npos);
  EXPECT_EQ(cfg.problems[1].line, 3);
  EXPECT_NE(cfg.problems[1].reason.find("unknown window: there is no [Window05]"), std::string::npos);
  EXPECT_EQ(cfg.problems[2].line, 5);
  EXPECT_NE(cfg.problems[2].reason.find("[Window07] has no Window07= line in [Window Titles]"), std::string::npos);
  EXPECT_EQ(cfg.problems[3].line, 7);
  EXPECT_NE(cfg.problems[3].reason.find("closing"), std::string::npos);
  // A section without a title still becomes a window and keeps its gauges, while a title without a
  // section makes no window. That leaves Window00 and Window07, the latter at index 1.
  ASSERT_EQ(cfg.windows.size(), 2u);
  EXPECT_EQ(cfg.windows[1].gauges.size(), 1u);
}

TEST(PanelCfg, ReadingAndWritingBackGivesTheSameBytes) {
  const fs::path dir = fresh_folder("round-trip");
  // Mixes LF, CRLF, a lone \r, bytes that are not UTF-8 and a NUL. It is an array so that sizeof
  // can give its whole length: minus 1 drops only the terminator, where building a string from a
  // plain pointer would stop at the NUL.
  static const char odd[] = "\n\r\n[Window00]\r\ngauge00=M!G, 1, 2\n\nodd\rline\r\r\n\xff\xfe binary\0 tail";
  const std::vector<std::string> files = {
      slurp(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg"),
      slurp(fixtures / "crlf_quirks.cfg"),
      slurp(fixtures / "no_final_newline.cfg"),
      slurp(fixtures / "airliner.cfg"),
      slurp(fixtures / "light.cfg"),
      slurp(fixtures / "alias.cfg"),
      slurp(fixtures / "vc_only.cfg"),
      slurp(fixtures / "fs98.cfg"),
      std::string(odd, sizeof odd - 1),
      "",
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    // The first eight entries come from disk. An empty one would survive the round trip trivially
    // and hide a fixture that could not be read, so only the two entries written here are exempt.
    // A fixture added to the list must go before them, and the 8 raised with it.
    ASSERT_FALSE(i < 8 && files[i].empty());
    EXPECT_EQ(parse_panel_cfg(files[i]).text(), files[i]);
    const fs::path p = dir / ("panel" + std::to_string(i) + ".cfg");
    spill(p, files[i]);
    // The same round trip again through the disk, so that reading and saving a file are held to
    // the same bytes as parsing in memory, the empty file included.
    const PanelFile f = read_panel_file(p.string());
    save_panel_file(f, f.config.text());
    EXPECT_EQ(slurp(p), files[i]);
  }
}

// A move is judged twice: by the exact text of the changed line, and by parsing the result and
// reading the gauge back. The other lines must keep both their text and their line ending.
TEST(PanelCfg, AMoveChangesOnlyThatLinesNumbers) {
  struct Case {
    const char *fixture;
    int window, gauge;
    // Two numbers move the gauge and leave its size as written; four also set width and height.
    NewPlacement place;
    const char *line_after;
  };
  // Spacing, comments, trailing commas and the case of the key must survive. In the two dist cases
  // the X column keeps its width: 5 is written with two more spaces before it than 210, so both
  // end at the same place. A number too long for its column, such as 1000, simply takes more room.
  const Case cases[] = {
      {"dist", 0, 1, {210, 20}, "gauge01=KVL_TUREN!Altimeter,                210,  20, 150, 150"},
      {"dist", 0, 1, {5, 1000, 75, 9999}, "gauge01=KVL_TUREN!Altimeter,                  5, 1000, 75, 9999"},
      {"crlf_quirks.cfg", 0, 0, {5, 6, 70, 80}, "Gauge00=KVL_TUREN!Airspeed,\t 5, 6, 70, 80 // top left"},
      {"crlf_quirks.cfg", 0, 1, {171, 20, 100, 90}, "GAUGE01 = KVL_TUREN!Altimeter , 171,20,100,90,"},
      {"crlf_quirks.cfg", 0, 2, {331, 21, 100, 100}, "gauge02=kvl_turen!Tachometer,  331,  21, 100, 100"},
      {"crlf_quirks.cfg", 1, 0, {-3, 4}, "gauge00=KVL_TUREN!Volt/Amp, -3, 4, 100"},
      // An empty W or H is filled in where it stands; the parameter after it stays last.
      {"airliner.cfg", 0, 17, {767, 172}, "gauge17=LVLD\\B767eadi!EADI,  767,172,221,,FO"},
      {"airliner.cfg", 0, 17, {700, 170, 200, 210}, "gauge17=LVLD\\B767eadi!EADI,  700,170,200,210,FO"},
      {"airliner.cfg", 3, 0, {1, 2, 3, 4}, "gauge00=LVLD\\B767eadi!EADI, 1, 2, 3, 4, CPT"},
      {"airliner.cfg", 0, 97, {-20, -20}, "gauge97=LVLD\\B767oh!Sound, -20, -20, 1, 1 ; sound gauge, off the panel"},
      {"fs98.cfg", 0, 2, {300, 30, 90, 90}, "gauge02=Schweizer.Compass, 300, 30, 90, 90"},
      {"vc_only.cfg", 0, 1, {250, 0, 256, 256}, "gauge01=Turen\\KVL_TUREN!Altimeter, 250,   0, 256, 256"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line_after);
    const std::string before = std::string(c.fixture) == "dist" ? slurp(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg")
                                                                : slurp(fixtures / c.fixture);
    const PanelConfig cfg = parse_panel_cfg(before);
    // A file with no windows is taken to be a virtual cockpit panel, and the case's window index
    // then counts its cockpits instead.
    const bool cockpit = cfg.windows.empty();
    // Both arms of the choice are lvalues of the same type, so w refers to the window inside cfg
    // and copies nothing. Its line numbers are therefore those of the text that move_gauge edits.
    const PanelWindow &w = (cockpit ? cfg.virtual_cockpits : cfg.windows)[std::size_t(c.window)];
    const PanelConfig after = parse_panel_cfg(move_gauge(cfg, w, c.gauge, c.place));
    // Stops the test here if a line was added or lost, because the loop below indexes both lists
    // with the same number.
    ASSERT_EQ(after.lines.size(), cfg.lines.size());
    const std::size_t changed = w.find_gauge(c.gauge)->line;
    for (std::size_t i = 0; i < cfg.lines.size(); ++i) {
      EXPECT_EQ(after.lines[i].ending, cfg.lines[i].ending);
      if (i != changed) {
        EXPECT_EQ(after.lines[i].text, cfg.lines[i].text) << "line " << i + 1;
      }
    }
    EXPECT_EQ(after.lines[changed].text, c.line_after);
    const GaugePlacement *g = (cockpit ? after.virtual_cockpits : after.windows)[std::size_t(c.window)].find_gauge(c.gauge);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->parameter, w.find_gauge(c.gauge)->parameter);
    EXPECT_EQ(g->x, c.place.x);
    EXPECT_EQ(g->y, c.place.y);
    if (c.place.width) {
      EXPECT_EQ(g->width, c.place.width);
    }
  }
  const PanelConfig cfg = parse_panel_cfg(slurp(fixtures / "crlf_quirks.cfg"));
  // An edit is refused by an exception, where the reader would only note a problem. The three
  // refusals are a gauge number the window does not have, a width of 0 and a Y one past the limit
  // of 16384.
  EXPECT_THROW(move_gauge(cfg, cfg.windows[0], 7, {1, 2}), PanelEditError);
  EXPECT_THROW(move_gauge(cfg, cfg.windows[0], 0, {1, 2, 0, 5}), PanelEditError);
  EXPECT_THROW(move_gauge(cfg, cfg.windows[0], 0, {1, 16385}), PanelEditError);
}

TEST(PanelCfg, AnAddedGaugeTakesTheLowestFreeNumberAfterTheLastGaugeLine) {
  const PanelConfig quirks = parse_panel_cfg(slurp(fixtures / "crlf_quirks.cfg"));
  // Passed by reference to add_gauge, which stores the number it chose. It starts at a value no
  // gauge has, so an untouched variable would show.
  int number = -1;
  const PanelConfig added = parse_panel_cfg(add_gauge(quirks, quirks.windows[0], "KVL_TUREN!G-Force", {1, 2, 30, 40}, number));
  EXPECT_EQ(number, 3);
  ASSERT_EQ(added.lines.size(), quirks.lines.size() + 1);
  // Both are indexes from 0, so this is the line directly after the window's last gauge. The list
  // grows by one line there, and the new line takes the file's CRLF ending.
  const std::size_t at = quirks.windows[0].gauges.back().line + 1;
  // The key comes out with the capital of this window's Gauge00, not in the lower case of its last
  // line, gauge02.
  EXPECT_EQ(added.lines[at].text, "Gauge03=KVL_TUREN!G-Force, 1, 2, 30, 40");
  EXPECT_EQ(added.lines[at].ending, "\r\n");
  EXPECT_TRUE(added.problems.empty());

  // A gap is filled; a file without a last line ending keeps having none.
  const PanelConfig gap = parse_panel_cfg(header + "gauge00=M!A, 1, 2\ngauge02=M!B, 3, 4");
  const std::string text = add_gauge(gap, gap.windows[0], "M!C", {5, 6}, number);
  EXPECT_EQ(number, 1);
  // The free number is 1, yet the line goes after gauge02, so gauge lines need not stand in number
  // order. The line break that had to be added now follows gauge02, and the new last line has
  // none, as the old one had none.
  EXPECT_EQ(text, header + "gauge00=M!A, 1, 2\ngauge02=M!B, 3, 4\ngauge01=M!C, 5, 6");
  // Each name would not read back as the one gauge asked for: one has no "!", two lack a gauge or
  // a module, a comma would start a new field, a line break would start a second gauge line, and
  // // would start a comment.
  for (const char *bad : {"NoBang", "M!", "!G", "M!G, 5", "M!G\r\ngauge09=X!Y", "M!G // c"})
    EXPECT_THROW(add_gauge(gap, gap.windows[0], bad, {1, 2}, number), PanelEditError) << bad;
}

TEST(PanelFile, SavingKeepsTheOldBytesAsBakAndRefusesAFileChangedSinceRead) {
  const fs::path dir = fresh_folder("save");
  const fs::path p = dir / "panel.cfg";
  const std::string original = slurp(fixtures / "crlf_quirks.cfg");
  spill(p, original);
  // Set by hand to something a newly made file does not usually get, so a save that puts a new
  // file in place without carrying the permissions over would show.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  PanelFile f = read_panel_file(p.string());
  // The save returns the file as it now stands, and f has to be replaced by it. The next save
  // compares the disk with the bytes f holds, so the old f would be refused as out of date.
  f = save_moved_gauge(f, f.config.windows[0], 0, {11, 21});
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), original);
  EXPECT_EQ(f.config.windows[0].gauges[0].x, 11);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Another program saves the file after it was read: the edit is refused
  // and neither the file nor its .bak is touched.
  const std::string theirs = f.bytes + "// their line\r\n";
  spill(p, theirs);
  // The file now holds one line more than f.bytes, so the save is refused before anything is
  // written, and the .bak still has the bytes from before the first save.
  EXPECT_THROW(save_moved_gauge(f, f.config.windows[0], 0, {99, 99}), PanelChangedError);
  EXPECT_EQ(slurp(p), theirs);
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), original);
  // A touch alone, the same bytes under a new time, is no change: the save
  // goes through. A file taken away is one.
  const PanelFile g = read_panel_file(p.string());
  // Moves the time stamp by whole seconds, so that the change shows even on a file system that
  // keeps coarse times. The comparison has to rest on the bytes and not on the time.
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
  const std::string mine = g.bytes + "// my line\r\n";
  EXPECT_TRUE(save_panel_file(g, mine).wrote());
  EXPECT_EQ(slurp(p), mine);
  // There is one .bak, and it holds what the latest save replaced: the other program's version has
  // now taken the place of the original.
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), g.bytes);
  fs::remove(p);
  // A file that is gone counts as changed, and the save must not bring it back.
  EXPECT_THROW(save_panel_file(g, g.config.text()), PanelChangedError);
  EXPECT_FALSE(fs::exists(p));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u) << "only the .bak is left: no temporary file";
  EXPECT_THROW(read_panel_file((dir / "missing.cfg").string()), PanelFileError);
  EXPECT_THROW(read_panel_file(dir.string()), PanelFileError);
}

TEST(PanelFile, FindsNamedFilesIgnoringCaseButNeverOutsideTheirFolder) {
  const fs::path sim = fresh_folder("sim");
  const fs::path panel = sim / "Aircraft" / "Turen" / "Panel";
  fs::create_directories(panel / "Bitmaps");
  fs::create_directories(sim / "GAUGES");
  spill(panel / "Bitmaps" / "Main.bmp", "BM");
  spill(sim / "GAUGES" / "Kvl_Turen.GAU", "MZ");
  // A real file two levels above the panel folder, exactly where ..\..\secret.bmp leads. The
  // refusal must then come from the path leaving the folder, not from a missing file.
  spill(sim / "Aircraft" / "secret.bmp", "BM");
  std::string why;
  EXPECT_EQ(find_in_folder(panel, "bitmaps\\MAIN.BMP", why), panel / "Bitmaps" / "Main.bmp");
  EXPECT_EQ(find_in_folder(panel, "Bitmaps/main.bmp", why), panel / "Bitmaps" / "Main.bmp");
  // The last name lies inside the folder but is itself a folder, which is not accepted as a file.
  for (const char *outside : {"..\\..\\secret.bmp", "../../secret.bmp", "/etc/passwd", "C:\\x.bmp", "Bitmaps"}) {
    EXPECT_FALSE(find_in_folder(panel, outside, why)) << outside;
    EXPECT_FALSE(why.empty());
  }
  const std::vector<fs::path> folders = default_gauge_folders(panel);
  ASSERT_EQ(folders.size(), 2u);
  // The folder is returned as it is spelt on disk, here in capitals.
  EXPECT_EQ(folders[1], sim / "GAUGES");
  EXPECT_EQ(find_module(folders, "KVL_TUREN", why), sim / "GAUGES" / "Kvl_Turen.GAU");
  // From the GAUGES folder, the second name leads back to a module that exists, so it must be
  // turned down for its form.
  for (const char *bad : {"MISSING", "../GAUGES/KVL_TUREN", "..", ""}) {
    EXPECT_FALSE(find_module(folders, bad, why)) << bad;
    EXPECT_FALSE(why.empty());
  }
}

namespace {

// Writes a missing size as "-", so "221x-" means a width of 221 and no height given.
std::string optional_text(const std::optional<int> &v) { return v ? std::to_string(*v) : "-"; }

const char *form_name(GaugeForm f) {
  // There is no default label, so a compiler that warns about unhandled enum values can point here
  // when a form is added. The return after the switch serves values outside the four.
  switch (f) {
    case GaugeForm::module_gauge: return "module!gauge";
    case GaugeForm::module_only: return "module alone";
    case GaugeForm::fs98: return "FS98";
    case GaugeForm::html: return "html";
  }
  return "?";
}

// What the reader made of line `number` (from 1) of the file, in a few
// words: the gauge it placed, the key it read into which section, the
// section it opened, the title, alias, colour or views it took, and every
// problem on it; "kept" for a line read as nothing (comments, blanks,
// sections nothing here reads).
std::string reads_as(const PanelConfig &cfg, int number) {
  // The parsed records count lines from 0, so one is taken off the number for all of them except
  // the problems, which count from 1 and are compared with the number as given. The number must be
  // at least 1, since 0 would wrap to a huge index.
  const std::size_t line = static_cast<std::size_t>(number - 1);
  std::vector<std::string> said;
  for (const PanelSection &s : cfg.sections)
    if (s.header_line == line) said.push_back("section [" + s.name + "]");
  for (const std::vector<PanelWindow> *sheets : {&cfg.windows, &cfg.virtual_cockpits})
    for (const PanelWindow &w : *sheets) {
      for (const std::vector<GaugePlacement> *list : {&w.gauges, &w.html_gauges})
        for (const GaugePlacement &g : *list)
          if (g.line == line)
            said.push_back(w.section + " " + (g.form == GaugeForm::html ? "htmlgauge" : "gauge") +
                           two_digits(g.number) + " " + form_name(g.form) + " module=" + g.module +
                           " gauge=" + g.gauge + " at " + std::to_string(g.x) + "," + std::to_string(g.y) +
                           " size " + optional_text(g.width) + "x" + optional_text(g.height) +
                           (g.parameter.empty() ? "" : " parameter=" + g.parameter));
      // A key is told only if nothing else has been said of the line, so a line already told as a
      // gauge is not told again as a bare key.
      for (const PanelKey &k : w.keys)
        if (k.line == line && said.empty()) said.push_back(w.section + " " + k.key + "=" + k.value);
    }
  if (!cfg.alias.empty() && cfg.alias_line == line) said.push_back("alias " + cfg.alias);
  if (cfg.night_color && cfg.night_color_line == line)
    said.push_back("night " + std::to_string((*cfg.night_color)[0]) + "," + std::to_string((*cfg.night_color)[1]) +
                   "," + std::to_string((*cfg.night_color)[2]));
  if (!cfg.forward_windows.empty() && cfg.forward_windows_line == line) {
    std::string views = "forward windows";
    for (const std::string &f : cfg.forward_windows) views += " " + f;
    said.push_back(views);
  }
  // Only windows are searched here, since the titles are those of the [Window Titles] section and
  // not of virtual cockpits.
  for (const PanelWindow &w : cfg.windows)
    if (!w.title.empty() && w.title_line == line)
      said.push_back("title of " + w.section + (w.title_after_gap ? " after the gap" : ""));
  for (const PanelProblem &p : cfg.problems)
    if (p.line == number) said.push_back("problem: " + p.reason);
  std::string out;
  for (const std::string &s : said) out += (out.empty() ? "" : " | ") + s;
  return out.empty() ? "kept" : out;
}

}  // namespace

// The whole description of a line is compared, not part of it, so a line that is also read as
// something it is not fails too. The file is parsed in full for each case because the meaning of a
// line depends on the section it stands in.
TEST(PanelCfg, ReadsTheLinesOfPanelsAsAircraftShipThem) {
  struct Case {
    const char *fixture;
    int line;
    const char *reads_as;
  };
  const Case cases[] = {
      // A large airliner's: CRLF, subfolders, five fields with an empty H,
      // numbering with gaps, a title after a gap, file_1024=, [VIEWS].
      {"airliner.cfg", 1, "kept"},
      {"airliner.cfg", 4, "section [fltsim]"},
      {"airliner.cfg", 5, "kept"},  // a key commented out
      {"airliner.cfg", 12, "title of Window04"},  // window04= in lower case
      {"airliner.cfg", 14, "title of Window07 after the gap | problem: Window07 comes after a gap in [Window Titles] "
                           "(no Window06): the simulator stops reading titles there and never lists it"},
      {"airliner.cfg", 17, "forward windows MAIN_PANEL MINI_PANEL EFIS_CPT"},
      {"airliner.cfg", 18, "kept"},
      {"airliner.cfg", 22, "Window00 file=..\\panel.common\\Main_640.bmp"},
      {"airliner.cfg", 23, "Window00 file_1024=..\\panel.common\\Main_1024.bmp"},
      {"airliner.cfg", 33, "Window00 no_luminous=1"},
      {"airliner.cfg", 35, "Window00 gauge00 module!gauge module=LVLD\\B767eadi gauge=EADI at 166,172 size 221x- "
                           "parameter=CPT"},
      {"airliner.cfg", 41, "Window00 gauge40 module!gauge module=FS2Crew2010\\Versions\\LDS767\\Gauges\\FS2CrewLDS767 "
                           "gauge=Main at 0,0 size 1x1"},
      {"airliner.cfg", 42, "kept"},
      {"airliner.cfg", 43, "Window00 gauge97 module!gauge module=LVLD\\B767oh gauge=Sound at -5,-5 size 1x1"},
      {"airliner.cfg", 56, "Window01 gauge00 module!gauge module=LVLD\\B767oh gauge=OH_CPT at 0,0 size -x-"},
      {"airliner.cfg", 61, "Window02 Background_color=16,16,16"},
      {"airliner.cfg", 70, "Window03 BACKGROUND_COLOR=0,0,0"},
      {"airliner.cfg", 74, "Window03 gauge00 module!gauge module=LVLD\\B767eadi gauge=EADI at 0,0 size 221x221 "
                           "parameter=CPT"},
      {"airliner.cfg", 81, "Window04 gauge00 module!gauge module=Turen\\KVL_TUREN gauge=Airspeed at 10,10 size 120x-"},
      {"airliner.cfg", 108, "night 223,79,46"},
      {"airliner.cfg", 111, "section [8 Bit Colors]"},
      // A light aircraft's: LF, its XML gauges in a cabinet.
      {"light.cfg", 10, "forward windows MAIN_PANEL"},
      {"light.cfg", 22, "Window00 gauge02 module!gauge module=172Things gauge=Clock at 470,420 size 120x120"},
      {"light.cfg", 28, "Window01 Background_color=16,16,16"},
      // Another aircraft's panel, named by alias=.
      {"alias.cfg", 4, "alias C172\\panel"},
      // Virtual cockpits only, an htmlgauge among their gauges.
      {"vc_only.cfg", 2, "section [VCockpit01]"},
      {"vc_only.cfg", 5, "VCockpit01 texture=$VC01"},
      {"vc_only.cfg", 10, "VCockpit01 htmlgauge00 html module=NavSystems/AS1000/PFD/AS1000_PFD.html?Index=1 gauge= "
                          "at 256,256 size 256x256"},
      {"vc_only.cfg", 12, "section [Vcockpit02]"},
      {"vc_only.cfg", 14, "Vcockpit02 pixel_size=256"},
      // FS98's one gauge to a file, and Latin-1 comments.
      {"fs98.cfg", 2, "kept"},
      {"fs98.cfg", 13, "Window00 gauge00 FS98 module=Turen gauge=Airspeed at 20,20 size 150x-"},
      {"fs98.cfg", 15, "Window00 gauge02 FS98 module=Schweizer gauge=Compass at 340,20 size -x-"},
      {"fs98.cfg", 16, "Window00 gauge03 module alone module=Turen gauge= at 480,20 size 120x120"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " line " + std::to_string(c.line));
    const std::string bytes = slurp(fixtures / c.fixture);
    ASSERT_FALSE(bytes.empty());
    const PanelConfig cfg = parse_panel_cfg(bytes);
    // Guards the indexing in the failure message below, should a fixture become shorter than its
    // cases assume.
    ASSERT_LE(std::size_t(c.line), cfg.lines.size());
    EXPECT_EQ(reads_as(cfg, c.line), c.reads_as) << cfg.lines[std::size_t(c.line - 1)].text;
    EXPECT_EQ(cfg.text(), bytes);
  }
}

TEST(PanelCfg, ExposesTheKeysTheScreenViewDrawsFrom) {
  const PanelConfig cfg = parse_panel_cfg(slurp(fixtures / "airliner.cfg"));
  EXPECT_EQ(cfg.problems.size(), 1u) << cfg.problems.front().reason;  // the title gap alone
  ASSERT_EQ(cfg.windows.size(), 7u);
  const PanelWindow &main = cfg.windows[0];
  EXPECT_EQ(main.file_1024, "..\\panel.common\\Main_1024.bmp");
  EXPECT_EQ(main.file_1024_night, "..\\panel.common\\Main_1024_night.bmp");
  EXPECT_EQ(main.window_pos, (std::array<double, 2>{0, 0}));
  EXPECT_EQ(main.window_size, (std::array<double, 2>{1, 1}));
  EXPECT_EQ(main.window_size_ratio, 1.0);
  EXPECT_EQ(main.zorder, 0);
  EXPECT_EQ(main.position_number, 7);
  EXPECT_EQ(main.visible_at_start, true);
  EXPECT_EQ(main.ident, "MAIN_PANEL");
  // An ident written as a name leaves ident_number empty; one written as a number fills it, as the
  // third window's 10200 does.
  EXPECT_FALSE(main.ident_number);
  // Keys are found whatever their case. The null check must come first, because the next line
  // dereferences the same lookup.
  ASSERT_NE(main.key("NO_LUMINOUS"), nullptr);
  EXPECT_EQ(main.key("no_luminous")->value, "1");
  EXPECT_EQ(main.gauges.size(), 9u);
  // Nine gauges, yet the last is number 98: numbering may have gaps, so a gauge's place in the
  // list is not its number, and find_gauge is the way to look one up by number.
  EXPECT_EQ(main.gauges.back().number, 98);
  const PanelWindow &overhead = cfg.windows[1];
  EXPECT_EQ(overhead.zorder, 2);
  EXPECT_EQ(overhead.visible_at_start, false);
  EXPECT_EQ(overhead.key("child_3d")->value, "1");
  EXPECT_EQ(cfg.windows[2].ident_number, 10200);
  // Compared exactly, so the reader has to turn 0.70 into the same double as the compiler does.
  EXPECT_EQ(cfg.windows[5].window_pos, (std::array<double, 2>{0.70, 0.50}));
  EXPECT_EQ(cfg.windows[5].window_size, (std::array<double, 2>{0.25, 0.45}));
  // The window at index 6 is Window07, because no Window06 exists. The title gap is the missing
  // number itself, 6, and only titles after it are marked.
  EXPECT_TRUE(cfg.windows[6].title_after_gap);
  EXPECT_FALSE(cfg.windows[5].title_after_gap);
  EXPECT_EQ(cfg.title_gap, 6);
  EXPECT_EQ(cfg.night_color, (std::array<int, 3>{223, 79, 46}));
  EXPECT_EQ(cfg.forward_windows, (std::vector<std::string>{"MAIN_PANEL", "MINI_PANEL", "EFIS_CPT"}));
  EXPECT_EQ(cfg.find_window("Window07"), &cfg.windows[6]);
  EXPECT_EQ(cfg.find_window("efis_cpt"), &cfg.windows[3]);

  const PanelConfig vc = parse_panel_cfg(slurp(fixtures / "vc_only.cfg"));
  EXPECT_TRUE(vc.problems.empty()) << vc.problems.front().reason;
  EXPECT_TRUE(vc.windows.empty());
  ASSERT_EQ(vc.virtual_cockpits.size(), 2u);
  EXPECT_EQ(vc.virtual_cockpits[0].kind, SheetKind::virtual_cockpit);
  EXPECT_EQ(vc.virtual_cockpits[0].pixel_w, 512);
  EXPECT_EQ(vc.virtual_cockpits[0].pixel_h, 512);
  EXPECT_EQ(vc.virtual_cockpits[1].pixel_w, 256);
  // A pixel size given as one number fills the width alone.
  EXPECT_FALSE(vc.virtual_cockpits[1].pixel_h);
  EXPECT_EQ(vc.virtual_cockpits[0].html_gauges.size(), 1u);
  // find_sheet reaches virtual cockpits, again ignoring case, while find_window looks only among
  // windows and gives null for the same name.
  EXPECT_EQ(vc.find_sheet("vcockpit02"), &vc.virtual_cockpits[1]);
  EXPECT_EQ(vc.find_window("vcockpit02"), nullptr);
}

TEST(PanelCfg, TellsEachWindowItsOwnProblemsAndTheFilesOnes) {
  const PanelConfig cfg = parse_panel_cfg(
      "[Window Titles]\nWindow00=Main\nWindow01=Radio\nWindow03=Gap\n"  // line 4: a title after the gap
      "[Window00]\ngauge00=M!G, 1\n"                                    // line 6: Window00's
      "[Window01]\ngauge00=M!G, 1, 2\ngauge00=M!H, 3, 4\n"               // line 9: Window01's
      "[Window03]\n[Views]\nwhat\n");                                   // line 12: the file's
  ASSERT_EQ(cfg.windows.size(), 3u);
  // Reduces the problems reported for one window to their line numbers, counted from 1, so each
  // window's share can be compared as a plain list.
  auto lines = [&](const PanelWindow &w) {
    std::vector<int> out;
    for (const PanelProblem &p : cfg.problems_for(w)) out.push_back(p.line);
    return out;
  };
  EXPECT_EQ(lines(cfg.windows[0]), (std::vector<int>{4, 6, 12}));
  EXPECT_EQ(lines(cfg.windows[1]), (std::vector<int>{4, 9, 12}));
  EXPECT_EQ(lines(cfg.windows[2]), (std::vector<int>{4, 12}));
  EXPECT_EQ(cfg.problems[0].kind, PanelProblemKind::window_titles);
  EXPECT_EQ(cfg.problems[1].kind, PanelProblemKind::unreadable_line);
  EXPECT_EQ(cfg.problems[2].kind, PanelProblemKind::duplicate_gauge);
}

TEST(PanelFile, FindsModulesInSubfoldersCabinetsAndFoldersWhereTheSimulatorDoes) {
  const fs::path sim = fresh_folder("lookup") / "FS9";
  const fs::path panel = sim / "Aircraft" / "B767" / "Panel";
  fs::create_directories(panel / "lvld");
  fs::create_directories(sim / "Gauges" / "LVLD" / "B767ped");
  fs::create_directories(sim / "Gauges" / "Things");
  spill(panel / "lvld" / "B767OH.gau", "MZ");
  spill(sim / "Gauges" / "LVLD" / "B767oh.gau", "MZ");  // the panel folder's comes first
  spill(sim / "Gauges" / "LVLD" / "B767ped" / "Radio.XML", "<Gauge/>");
  spill(sim / "Gauges" / "LVLD" / "B767ped" / "notes.txt", "");
  const fs::path xml = fresh_folder("lookup-xml");
  for (const char *f : {"Clock.xml", "Attitude.xml", "face.bmp"}) spill(xml / f, "<Gauge/>");
  // Makes a real cabinet with the gcab program, which must be installed. Changing into the folder
  // first lets the files be named without a path. The shell's status is asserted because the
  // cabinet cases below depend on the result.
  ASSERT_EQ(std::system(("cd '" + xml.string() + "' && gcab -c -n '" + (sim / "Gauges" / "Things" / "172things.cab").string() +
                         "' Clock.xml Attitude.xml face.bmp")
                            .c_str()),
            0);
  // Two files that the lookup accepts by name but that cannot be opened as cabinets: one starts
  // with another format's signature, the other has the right signature and too little after it.
  spill(sim / "Gauges" / "Broken.CAB", "PK\x03\x04 a zip file named .cab, long enough for any header");
  spill(sim / "Gauges" / "Short.cab", "MSCF\0\0\0\0");
  const fs::path extra = fresh_folder("lookup-extra");
  spill(extra / "Extra.GAU", "MZ");

  // The panel folder is passed again among the extra folders but listed once, in its first place.
  // The order is the search order: the panel's own folder, then the simulator's, then the extras.
  const std::vector<fs::path> folders = gauge_search_folders(panel, {extra, panel});
  ASSERT_EQ(folders, (std::vector<fs::path>{panel, sim / "Gauges", extra}));
  struct Case {
    const char *module;
    std::optional<fs::path> path;
    ModuleKind kind;
  };
  // Names are given without an ending, with either slash and in any case; the result has the
  // spelling on disk. The refused names include ones that climb, start at a root or name a drive,
  // and the first of the climbing ones would reach a real file from the Gauges folder. The kind
  // given with an empty path is never compared.
  const Case cases[] = {
      {"LVLD\\B767oh", panel / "lvld" / "B767OH.gau", ModuleKind::gau},
      {"lvld/b767ped", sim / "Gauges" / "LVLD" / "B767ped", ModuleKind::xml_folder},
      {"Things\\172Things", sim / "Gauges" / "Things" / "172things.cab", ModuleKind::cabinet},
      {"extra", extra / "Extra.GAU", ModuleKind::gau},
      {"LVLD\\Missing", std::nullopt, ModuleKind::gau},
      {"..\\Gauges\\LVLD\\B767oh", std::nullopt, ModuleKind::gau},
      {"LVLD\\..\\..\\B767oh", std::nullopt, ModuleKind::gau},
      {"\\LVLD\\B767oh", std::nullopt, ModuleKind::gau},
      {"C:\\FS9\\Gauges\\LVLD\\B767oh", std::nullopt, ModuleKind::gau},
      {"", std::nullopt, ModuleKind::gau},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.module);
    std::string why;
    const std::optional<FoundModule> found = locate_module(folders, c.module, why);
    ASSERT_EQ(found.has_value(), c.path.has_value()) << why;
    if (!found) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(found->path, *c.path);
    EXPECT_EQ(found->kind, c.kind);
  }
  std::string why;
  EXPECT_FALSE(locate_module(folders, "LVLD\\Missing", why));
  EXPECT_EQ(why, "no LVLD\\Missing (.GAU, .CAB or folder) in " + panel.string() + ", " + (sim / "Gauges").string() +
                     ", " + extra.string());

  // What XML gauges a cabinet and a folder hold: names alone, from libmspack's file list.
  const std::optional<FoundModule> cabinet = locate_module(folders, "Things\\172Things", why);
  // Names come in the cabinet's order, not sorted, and without their ending. face.bmp is left out
  // because it is not an XML file.
  EXPECT_EQ(xml_gauge_names(*cabinet, why), (std::vector<std::string>{"Clock", "Attitude"}));
  EXPECT_EQ(xml_gauges_in(*cabinet), "XML gauges in 172things.cab");
  const std::optional<FoundModule> folder = locate_module(folders, "LVLD\\B767ped", why);
  EXPECT_EQ(xml_gauge_names(*folder, why), (std::vector<std::string>{"Radio"}));
  // Finding a module goes by its name, so a broken cabinet is still found. The fault appears only
  // when its list of files is read, which gives no list and a reason instead.
  const std::optional<FoundModule> broken = locate_module(folders, "broken", why);
  ASSERT_TRUE(broken);
  EXPECT_FALSE(xml_gauge_names(*broken, why));
  EXPECT_EQ(why, "Broken.CAB is not a cabinet (no MSCF signature)") << why;
  EXPECT_FALSE(xml_gauge_names(*locate_module(folders, "short", why), why));
  EXPECT_EQ(why, "Short.cab is cut short or cannot be read") << why;
  // Sorted by likeness to the name asked for, ignoring case: "altimeters" is one letter away from
  // Altimeter, while Clock has the least in common with it and comes last.
  EXPECT_EQ(nearest_first({"Clock", "Attitude", "Altimeter"}, "altimeters"),
            (std::vector<std::string>{"Altimeter", "Attitude", "Clock"}));
}

// The same steps are run on two folder layouts, because the panel lies three levels below the
// simulator's folder in one and four in the other, so the limit cannot be a fixed number of steps
// up.
TEST(PanelFile, BitmapsClimbNoHigherThanTheSimulatorsFolder) {
  const fs::path root = fresh_folder("climb");
  struct Layout {
    fs::path panel, sim;
  };
  const Layout layouts[] = {
      {root / "FS9" / "Aircraft" / "B767" / "panel", root / "FS9"},
      {root / "FSX" / "SimObjects" / "Airplanes" / "B767" / "panel", root / "FSX"},
  };
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.panel.string());
    fs::create_directories(l.panel);
    fs::create_directories(l.panel.parent_path() / "panel.common");
    spill(l.panel.parent_path() / "panel.common" / "Main.BMP", "BM");
    spill(l.sim / "top.bmp", "BM");
    spill(root / "outside.bmp", "BM");
    EXPECT_EQ(simulator_folder(l.panel), l.sim);
    std::string why;
    EXPECT_EQ(find_panel_bitmap(l.panel, "..\\panel.common\\main.bmp", why), l.panel.parent_path() / "panel.common" / "Main.BMP");
    EXPECT_EQ(find_panel_bitmap(l.panel, "../../B767/Panel.Common/MAIN.bmp", why),
              l.panel.parent_path() / "panel.common" / "Main.BMP");
    // One ".." for each level between the panel and the simulator's folder, so the path ends
    // exactly at the highest place allowed.
    const std::string to_top = l.sim == root / "FS9" ? "..\\..\\..\\top.bmp" : "..\\..\\..\\..\\top.bmp";
    EXPECT_EQ(find_panel_bitmap(l.panel, to_top, why), l.sim / "top.bmp");
    // Cuts the seven characters of "top.bmp" off and adds one more "..": for FS9 the path becomes
    // ..\..\..\..\outside.bmp. That file exists one level above the simulator's folder, so only
    // the limit can make the lookup fail.
    EXPECT_FALSE(find_panel_bitmap(l.panel, "..\\" + to_top.substr(0, to_top.size() - 7) + "outside.bmp", why));
    EXPECT_NE(why.find("leads out of the simulator's folder"), std::string::npos) << why;
  }
  // A panel in no simulator's tree keeps to its own folder.
  const fs::path loose = root / "loose" / "panel";
  fs::create_directories(loose);
  spill(root / "loose" / "up.bmp", "BM");
  // With no simulator's folder to be found above it, the limit shrinks to the panel's own folder.
  // up.bmp exists just one level up and is still refused, with a message that names the other
  // limit.
  EXPECT_FALSE(simulator_folder(loose));
  std::string why;
  EXPECT_FALSE(find_panel_bitmap(loose, "..\\up.bmp", why));
  EXPECT_NE(why.find("leads out of the panel's folder"), std::string::npos) << why;
}

TEST(PanelFile, AnAliasIsFollowedToTheOtherAircraftsPanelAndNeverSavedThrough) {
  const fs::path sim = fresh_folder("alias") / "FS9";
  const fs::path c172 = sim / "Aircraft" / "C172" / "Panel";
  const fs::path floats = sim / "Aircraft" / "C172_Floats" / "panel";
  fs::create_directories(c172);
  fs::create_directories(floats);
  const std::string light = slurp(fixtures / "light.cfg"), alias = slurp(fixtures / "alias.cfg");
  // The folder and the file are spelt differently from the alias, C172\panel, so following it also
  // has to ignore case.
  spill(c172 / "Panel.CFG", light);
  spill(floats / "panel.cfg", alias);

  const PanelFile f = read_panel_file((floats / "panel.cfg").string());
  ASSERT_TRUE(f.alias);
  EXPECT_EQ(f.alias->given, (floats / "panel.cfg").string());
  // Counted from 1, for showing to people, while alias_line in the parsed config counts from 0.
  EXPECT_EQ(f.alias->line, 4);
  EXPECT_EQ(f.alias->value, "C172\\panel");
  // The expected path is made canonical because the result is, and the temporary folder may itself
  // be reached through a link.
  EXPECT_EQ(f.alias->drawn, fs::canonical(c172 / "Panel.CFG"));
  // Once an alias is followed, the name, folder, bytes and windows are all those of the other
  // aircraft's file. Only f.alias still tells which file was asked for.
  EXPECT_EQ(f.name, f.alias->drawn.string());
  EXPECT_EQ(f.folder(), fs::canonical(c172));
  EXPECT_EQ(f.bytes, light);
  ASSERT_EQ(f.config.windows.size(), 2u);
  // Caught by hand instead of with EXPECT_THROW so that the message can be read: it has to name
  // the file that was really drawn. An exception of another type would leave the test and fail it.
  try {
    save_moved_gauge(f, f.config.windows[0], 0, {1, 2});
    ADD_FAILURE() << "saved through an alias";
  } catch (const PanelEditError &e) {
    EXPECT_NE(std::string(e.what()).find("change that file instead"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(f.alias->drawn.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(slurp(c172 / "Panel.CFG"), light);
  EXPECT_EQ(slurp(floats / "panel.cfg"), alias);
  // The refusal comes before the backup is made, so not even a .bak appears beside the other
  // aircraft's panel.
  EXPECT_FALSE(fs::exists(c172 / "Panel.CFG.bak"));

  // Aliases that lead nowhere: a problem on the alias= line, the file read as it is.
  struct Nowhere {
    const char *alias;
    const char *says;
  };
  // In order: a folder that does not exist, a path that climbs too far, an alias that names its
  // own file, and a full path with a drive letter.
  const Nowhere nowhere[] = {
      {"Missing\\panel", "alias=Missing\\panel: no file"},
      {"..\\..\\..\\panel", "leads out of the simulator's folder"},
      {"C172_Floats\\panel", "leads back to"},
      {"C:\\FS9\\Aircraft\\C172\\panel", "is not a path inside"},
  };
  for (const Nowhere &n : nowhere) {
    SCOPED_TRACE(n.alias);
    spill(floats / "panel.cfg", "[fltsim]\nalias=" + std::string(n.alias) + "\n");
    const PanelFile g = read_panel_file((floats / "panel.cfg").string());
    EXPECT_FALSE(g.alias);
    ASSERT_EQ(g.config.problems.size(), 1u);
    EXPECT_EQ(g.config.problems[0].line, 2);
    EXPECT_EQ(g.config.problems[0].kind, PanelProblemKind::alias);
    EXPECT_NE(g.config.problems[0].reason.find(n.says), std::string::npos) << g.config.problems[0].reason;
    EXPECT_TRUE(g.config.windows.empty());
  }
}

TEST(PanelCfg, TextIsPrintedAsUtf8WithWhatIsNotUtf8AsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string bytes, printed;
  };
  // There is one replacement character for each byte that cannot be used, not one for each broken
  // sequence: the overlong slash gives two, the surrogate three, and the value past the Unicode
  // range four. Control characters are valid UTF-8 and are written as \x09 and \x7f instead of
  // being replaced.
  const Case cases[] = {
      {"Tableau de bord g\xe9n\xe9ral", "Tableau de bord g" + r + "n" + r + "ral"},  // Latin-1
      {"\xc2\xa9 1998", "\xc2\xa9 1998"},                                           // the same © in UTF-8
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb1\xd0\xbe\xd1\x80", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb1\xd0\xbe\xd1\x80"},
      {"\xf0\x9f\x9b\xa9", "\xf0\x9f\x9b\xa9"},  // four bytes
      {"\xc0\xaf", r + r},                     // an overlong "/"
      {"\xed\xa0\x80", r + r + r},             // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},     // past U+10FFFF
      {"end \xe2\x82", "end " + r + r},        // cut short
      {"tab\there\x7f", "tab\\x09here\\x7f"},
  };
  for (const Case &c : cases) EXPECT_EQ(printable(c.bytes), c.printed) << c.bytes;
}
