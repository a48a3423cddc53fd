// The panel.cfg reader and editor: real-world quirks, problems with their
// line numbers, byte-for-byte round trips, edits that touch one line, and
// saving beside a .bak only over the bytes that were read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "panel/panel_cfg.h"
#include "panel/panel_file.h"
#include "panel/panel_save.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;
using testfiles::spill;

fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("panel-cfg-test", name); }

const std::string header = "[Window Titles]\nWindow00=Main\n\n[Window00]\n";

const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "panel";

}  // namespace

TEST(PanelCfg, ReadsGaugeLinesWrittenEveryWayPeopleWriteThem) {
  struct Case {
    const char *line;
    const char *module, *gauge;
    int x, y;
    std::optional<int> w, h;
  };
  const Case cases[] = {
      {"gauge00=M!Airspeed, 1, 2, 3, 4 // after the values", "M", "Airspeed", 1, 2, 3, 4},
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
  EXPECT_EQ(gps.background_color, (std::array<int, 3>{16, 16, 16}));
  EXPECT_EQ(gps.size_w, 200);
  EXPECT_FALSE(gps.size_h);
  EXPECT_EQ(cfg.find_window("main_panel"), &main);
  EXPECT_EQ(cfg.find_window("00"), &main);
  EXPECT_EQ(cfg.find_window("10000"), &gps);
  EXPECT_EQ(cfg.find_window("1"), &gps);
  EXPECT_EQ(cfg.find_window("2"), nullptr);
}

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
    EXPECT_NE(cfg.problems[0].reason.find(c.reason), std::string::npos) << cfg.problems[0].reason;
    ASSERT_EQ(cfg.windows.size(), 1u);
    const GaugePlacement *later = cfg.windows[0].find_gauge(1);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->gauge, "Later");
  }
  // Windows without a title and titles without a window; a broken header.
  const PanelConfig cfg = parse_panel_cfg(
      "[Window Titles]\nWindow00=Main\nWindow05=Gone\n[Window00]\n[Window07]\ngauge00=M!G, 1, 2\n[Window00\n");
  ASSERT_EQ(cfg.problems.size(), 3u);
  EXPECT_EQ(cfg.problems[0].line, 3);
  EXPECT_NE(cfg.problems[0].reason.find("unknown window: there is no [Window05]"), std::string::npos);
  EXPECT_EQ(cfg.problems[1].line, 5);
  EXPECT_NE(cfg.problems[1].reason.find("[Window07] has no Window07= line in [Window Titles]"), std::string::npos);
  EXPECT_EQ(cfg.problems[2].line, 7);
  EXPECT_NE(cfg.problems[2].reason.find("closing"), std::string::npos);
  ASSERT_EQ(cfg.windows.size(), 2u);
  EXPECT_EQ(cfg.windows[1].gauges.size(), 1u);
}

TEST(PanelCfg, ReadingAndWritingBackGivesTheSameBytes) {
  const fs::path dir = fresh_folder("round-trip");
  static const char odd[] = "\n\r\n[Window00]\r\ngauge00=M!G, 1, 2\n\nodd\rline\r\r\n\xff\xfe binary\0 tail";
  const std::vector<std::string> files = {
      slurp(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg"),
      slurp(fixtures / "crlf_quirks.cfg"),
      slurp(fixtures / "no_final_newline.cfg"),
      std::string(odd, sizeof odd - 1),
      "",
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(i < 3 && files[i].empty());
    EXPECT_EQ(parse_panel_cfg(files[i]).text(), files[i]);
    const fs::path p = dir / ("panel" + std::to_string(i) + ".cfg");
    spill(p, files[i]);
    const PanelFile f = read_panel_file(p.string());
    save_panel_file(f, f.config.text());
    EXPECT_EQ(slurp(p), files[i]);
  }
}

TEST(PanelCfg, AMoveChangesOnlyThatLinesNumbers) {
  struct Case {
    const char *fixture;
    int window, gauge;
    NewPlacement place;
    const char *line_after;
  };
  const Case cases[] = {
      {"dist", 0, 1, {210, 20}, "gauge01=KVL_TUREN!Altimeter,                210,  20, 150, 150"},
      {"dist", 0, 1, {5, 1000, 75, 9999}, "gauge01=KVL_TUREN!Altimeter,                  5, 1000, 75, 9999"},
      {"quirks", 0, 0, {5, 6, 70, 80}, "Gauge00=KVL_TUREN!Airspeed,\t 5, 6, 70, 80 // top left"},
      {"quirks", 0, 1, {171, 20, 100, 90}, "GAUGE01 = KVL_TUREN!Altimeter , 171,20,100,90,"},
      {"quirks", 0, 2, {331, 21, 100, 100}, "gauge02=kvl_turen!Tachometer,  331,  21, 100, 100"},
      {"quirks", 1, 0, {-3, 4}, "gauge00=KVL_TUREN!Volt/Amp, -3, 4, 100"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line_after);
    const std::string before = std::string(c.fixture) == "dist" ? slurp(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg")
                                                                : slurp(fixtures / "crlf_quirks.cfg");
    const PanelConfig cfg = parse_panel_cfg(before);
    const PanelWindow &w = cfg.windows[std::size_t(c.window)];
    const PanelConfig after = parse_panel_cfg(move_gauge(cfg, w, c.gauge, c.place));
    ASSERT_EQ(after.lines.size(), cfg.lines.size());
    const std::size_t changed = w.find_gauge(c.gauge)->line;
    for (std::size_t i = 0; i < cfg.lines.size(); ++i) {
      EXPECT_EQ(after.lines[i].ending, cfg.lines[i].ending);
      if (i != changed) {
        EXPECT_EQ(after.lines[i].text, cfg.lines[i].text) << "line " << i + 1;
      }
    }
    EXPECT_EQ(after.lines[changed].text, c.line_after);
    const GaugePlacement *g = after.windows[std::size_t(c.window)].find_gauge(c.gauge);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, c.place.x);
    EXPECT_EQ(g->y, c.place.y);
    if (c.place.width) {
      EXPECT_EQ(g->width, c.place.width);
    }
  }
  const PanelConfig cfg = parse_panel_cfg(slurp(fixtures / "crlf_quirks.cfg"));
  EXPECT_THROW(move_gauge(cfg, cfg.windows[0], 7, {1, 2}), PanelEditError);
  EXPECT_THROW(move_gauge(cfg, cfg.windows[0], 0, {1, 2, 0, 5}), PanelEditError);
  EXPECT_THROW(move_gauge(cfg, cfg.windows[0], 0, {1, 16385}), PanelEditError);
}

TEST(PanelCfg, AnAddedGaugeTakesTheLowestFreeNumberAfterTheLastGaugeLine) {
  const PanelConfig quirks = parse_panel_cfg(slurp(fixtures / "crlf_quirks.cfg"));
  int number = -1;
  const PanelConfig added = parse_panel_cfg(add_gauge(quirks, quirks.windows[0], "KVL_TUREN!G-Force", {1, 2, 30, 40}, number));
  EXPECT_EQ(number, 3);
  ASSERT_EQ(added.lines.size(), quirks.lines.size() + 1);
  const std::size_t at = quirks.windows[0].gauges.back().line + 1;
  EXPECT_EQ(added.lines[at].text, "Gauge03=KVL_TUREN!G-Force, 1, 2, 30, 40");
  EXPECT_EQ(added.lines[at].ending, "\r\n");
  EXPECT_TRUE(added.problems.empty());

  // A gap is filled; a file without a last line ending keeps having none.
  const PanelConfig gap = parse_panel_cfg(header + "gauge00=M!A, 1, 2\ngauge02=M!B, 3, 4");
  const std::string text = add_gauge(gap, gap.windows[0], "M!C", {5, 6}, number);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(text, header + "gauge00=M!A, 1, 2\ngauge02=M!B, 3, 4\ngauge01=M!C, 5, 6");
  for (const char *bad : {"NoBang", "M!", "!G", "M!G, 5", "M!G\r\ngauge09=X!Y", "M!G // c"})
    EXPECT_THROW(add_gauge(gap, gap.windows[0], bad, {1, 2}, number), PanelEditError) << bad;
}

TEST(PanelFile, SavingKeepsTheOldBytesAsBakAndRefusesAFileChangedSinceRead) {
  const fs::path dir = fresh_folder("save");
  const fs::path p = dir / "panel.cfg";
  const std::string original = slurp(fixtures / "crlf_quirks.cfg");
  spill(p, original);
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  PanelFile f = read_panel_file(p.string());
  f = save_moved_gauge(f, f.config.windows[0], 0, {11, 21});
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), original);
  EXPECT_EQ(f.config.windows[0].gauges[0].x, 11);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Another program saves the file after it was read: the edit is refused
  // and neither the file nor its .bak is touched.
  const std::string theirs = f.bytes + "// their line\r\n";
  spill(p, theirs);
  EXPECT_THROW(save_moved_gauge(f, f.config.windows[0], 0, {99, 99}), PanelChangedError);
  EXPECT_EQ(slurp(p), theirs);
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), original);
  // A touch alone, the same bytes under a new time, is no change: the save
  // goes through. A file taken away is one.
  const PanelFile g = read_panel_file(p.string());
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
  const std::string mine = g.bytes + "// my line\r\n";
  EXPECT_TRUE(save_panel_file(g, mine).wrote());
  EXPECT_EQ(slurp(p), mine);
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), g.bytes);
  fs::remove(p);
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
  spill(sim / "Aircraft" / "secret.bmp", "BM");
  std::string why;
  EXPECT_EQ(find_in_folder(panel, "bitmaps\\MAIN.BMP", why), panel / "Bitmaps" / "Main.bmp");
  EXPECT_EQ(find_in_folder(panel, "Bitmaps/main.bmp", why), panel / "Bitmaps" / "Main.bmp");
  for (const char *outside : {"..\\..\\secret.bmp", "../../secret.bmp", "/etc/passwd", "C:\\x.bmp", "Bitmaps"}) {
    EXPECT_FALSE(find_in_folder(panel, outside, why)) << outside;
    EXPECT_FALSE(why.empty());
  }
  const std::vector<fs::path> folders = default_gauge_folders(panel);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1], sim / "GAUGES");
  EXPECT_EQ(find_module(folders, "KVL_TUREN", why), sim / "GAUGES" / "Kvl_Turen.GAU");
  for (const char *bad : {"MISSING", "../GAUGES/KVL_TUREN", "..", ""}) {
    EXPECT_FALSE(find_module(folders, bad, why)) << bad;
    EXPECT_FALSE(why.empty());
  }
}
