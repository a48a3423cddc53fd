// A window's place on the screen, window_pos=X,Y, set by an edit of the
// list a Save writes: its line's numbers replaced where they stand, or a
// new line where the window has none, every other byte kept; the line
// named among those written; in one save with the gauges' edits, its .bak
// the file as it was; and refused, or left out of a merge, when the other
// editor changed that line on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "panel/panel_edits.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;
using testfiles::spill;
using Kind = PanelEdit::Kind;

// The file's lines, each with its ending.
std::vector<std::string> lines_of(const std::string &bytes) {
  // Text and ending are joined, so comparing two of these lists compares the files byte for byte:
  // a lost CR or an ending added to the last line shows up as a difference in that one line.
  std::vector<std::string> out;
  for (const PanelLine &l : parse_panel_cfg(bytes).lines) out.push_back(l.text + l.ending);
  return out;
}

// Two windows as other editors write them: CRLF, a Latin-1 comment, keys
// in any case, a tab, numbers spaced out, a comment after the value.
const std::string two_windows =
    "// Tableau de bord, \xA9 2004 Gr\xFCner\r\n"   // 0
    "[Window Titles]\r\n"                           // 1
    "Window00=Main\r\n"                             // 2
    "Window01=Radio\r\n"                            // 3
    "\r\n"                                          // 4
    "[Window00]\r\n"                                // 5
    "size_mm=1000,250\r\n"                          // 6
    "Window_Pos=0.0,   0.75\t; bottom\r\n"          // 7
    "window_size=1.00,0.25\r\n"                     // 8
    "VISIBLE=1\r\n"                                 // 9
    "gauge00=KVL_TUREN!Airspeed, 10, 10, 200, 200\r\n"  // 10
    "\r\n"                                          // 11
    "[Window01]\r\n"                                // 12
    "size_mm=200,100\r\n"                           // 13
    "position=2\r\n"                                // 14
    "visible=1\r\n"                                 // 15
    "//window_pos=0.5,0.5\r\n"                      // 16
    "gauge00=KVL_TUREN!Tachometer, 5, 5, 90, 90";   // 17, no ending

// The conflict test calls this with the same name for each of its cases, so the text has to be
// written anew each time: the case before left a merged file behind.
fs::path fresh_file(const std::string &name, const std::string &text) {
  const fs::path p = testfiles::fresh_folder("window-pos-edit-test", name) / "panel.cfg";
  spill(p, text);
  return p;
}

}  // namespace

// Each case applies one edit in memory, compares the whole text line by line, then parses the
// result again, so that the bytes, the value read back and the reported line have to agree.
TEST(WindowPosEdit, ItsNumbersAreReplacedWhereTheyStandOrANewLineIsAdded) {
  struct Case {
    const char *what;
    std::string text;
    PanelEdit edit;
    // Indices count in the edited text and are applied in the order given, so a replacement listed
    // before an insertion must lie above it.
    std::vector<std::pair<std::size_t, std::string>> changed;  // from 0: the lines after, each with its ending
    // 0 can stand for none because a window's new line goes below its section header, so it is
    // never the file's first line.
    std::size_t inserted_at = 0;                               // a new line's index, or 0 for none
  };
  // In the first case the second number's field, spaces and digits together, stays 7 wide: "
  // 0.75" becomes "  0.500", the longer number taking up one of the three spaces.
  const Case cases[] = {
      {"spaced numbers and a comment: the numbers alone, lined up as before, each as fine as it was (3 at least)",
       two_windows, PanelEdit::window_placed(0, {0.125, 0.5}),
       {{7, "Window_Pos=0.125,  0.500\t; bottom\r\n"}}},
      {"a window without one: a line after its last key, before the commented-out one and the gauges, spelt as "
       "the file's other window_pos and window_size (a space after the comma, 3 decimals)",
       two_windows, PanelEdit::window_placed(1, {0.8, 0.0}),
       {{16, "window_pos=0.800, 0.000\r\n"}}, 16},
      {"six decimals at most; never -0.000",
       "[Window00]\nwindow_pos=0.1234567890,-0.0000001\n", PanelEdit::window_placed(0, {0.3333333333, -0.0000001}),
       {{1, "window_pos=0.333333,0.000000\n"}}},
      {"a value that cannot be read is replaced whole, its comment kept",
       "[Window00]\nwindow_pos=left ; keep me\nvisible=1\n", PanelEdit::window_placed(0, {0.25, 0.5}),
       {{1, "window_pos=0.250,0.500 ; keep me\n"}}},
      {"the first of two window_pos lines, the one the simulator reads",
       "[Window00]\nwindow_pos=0.1,0.1\nwindow_pos=0.9,0.9\n", PanelEdit::window_placed(0, {0.2, 0.3}),
       {{1, "window_pos=0.200,0.300\n"}}},
      {"a section of only its header, the file's last line without an ending: the header gains the file's ending",
       "[Window01]\r\nvisible=1\r\n[Window00]", PanelEdit::window_placed(0, {0.5, 0.5}),
       {{2, "[Window00]\r\n"}, {3, "window_pos=0.500,0.500"}}, 3},
      {"off the screen to the left and below: as written",
       "[Window00]\nwindow_pos=0.000,0.000\n", PanelEdit::window_placed(0, {-0.25, 1.5}),
       {{1, "window_pos=-0.250,1.500\n"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const PanelConfig cfg = parse_panel_cfg(c.text);
    const EditedText t = apply_panel_edits(cfg, {c.edit});
    std::vector<std::string> expected = lines_of(c.text);
    for (const auto &[index, line] : c.changed) {
      // Only the inserted line shifts what follows; the others overwrite in place. In the
      // header-only case index 2 is overwritten to gain its CRLF, then index 3, equal to the size,
      // inserts at the end.
      if (c.inserted_at && index == c.inserted_at)
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(index), line);
      else
        expected[index] = line;
    }
    EXPECT_EQ(lines_of(t.text), expected);
    // Read back, the window is where the edit put it.
    const PanelConfig after = parse_panel_cfg(t.text);
    // The window is looked up by its bare number: "0" has to find [Window00].
    const PanelWindow *w = after.find_window(std::to_string(c.edit.window));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->window_pos.has_value());
    // The tolerance allows for six written decimals: 0.3333333333 comes back as 0.333333, about
    // 3.3e-7 off.
    EXPECT_NEAR((*w->window_pos)[0], c.edit.window_pos[0], 1e-6);
    EXPECT_NEAR((*w->window_pos)[1], c.edit.window_pos[1], 1e-6);
    // The edit must not bring a problem into a file that had none. A file that already had some,
    // whatever they are, passes here.
    EXPECT_TRUE(after.problems.empty() || !cfg.problems.empty());
    // Named as the line it wrote.
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].kind, Kind::window_pos);
    EXPECT_EQ(t.lines[0].name(), "window_pos of [" + w->section + "]");
    EXPECT_EQ(t.lines[0].new_line, c.inserted_at != 0);
    // The reported line counts from 1, the parsed lines from 0, hence the - 1 here and the + 1 on
    // the key's line below.
    EXPECT_EQ(t.lines[0].text, after.lines[t.lines[0].line - 1].text);
    // Asked for in lower case, the key must be found where the file spells it Window_Pos, and
    // where there are two it must be the first, the one the edit wrote.
    const PanelKey *key = w->key("window_pos");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->line + 1, t.lines[0].line);
  }
}

// Window 1 is placed twice among the five edits. The last place, 0.65, is the one written, and the
// two edits are reported as one line, so four lines are named.
TEST(WindowPosEdit, WithTheGaugesEditsItIsOneSaveAndEachLineIsNamed) {
  const fs::path p = fresh_file("one-save", two_windows);
  const PanelFile f = read_panel_file(p.string());
  const PanelSaved saved = save_panel_edits(f, {
                                                   PanelEdit::added(1, "KVL_TUREN!G-Force", {100, 5}),
                                                   PanelEdit::window_placed(1, {0.6, 0.1}),
                                                   PanelEdit::removed(0, 0),
                                                   PanelEdit::window_placed(0, {0.0, 0.7}),
                                                   PanelEdit::window_placed(1, {0.65, 0.1}),
                                               });
  // The expected file is built with the indices of the original: replacements first, then the
  // append, then the insertion at 16, and the erasure at 10 last. Erasing first would move the
  // insertion point to 15.
  std::vector<std::string> expected = lines_of(two_windows);
  expected[7] = "Window_Pos=0.000,  0.700\t; bottom\r\n";
  // The old last line had no ending. It gains a CRLF because a gauge now follows it, and the new
  // last line goes without one in its place.
  expected[17] = "gauge00=KVL_TUREN!Tachometer, 5, 5, 90, 90\r\n";
  expected.push_back("gauge01=KVL_TUREN!G-Force, 100, 5");
  expected.insert(expected.begin() + 16, "window_pos=0.650, 0.100\r\n");
  expected.erase(expected.begin() + 10);
  EXPECT_EQ(lines_of(slurp(p)), expected);
  EXPECT_EQ(slurp(p.string() + ".bak"), two_windows);

  // One line each, numbered in the file as saved, the removed one in the file before.
  struct Named {
    Kind kind;
    const char *name;
    std::size_t line;
    bool new_line;
  };
  const Named named[] = {{Kind::add, "gauge01 of [Window01]", 19, false},
                         {Kind::window_pos, "window_pos of [Window01]", 16, true},
                         {Kind::remove, "gauge00 of [Window00]", 11, false},
                         {Kind::window_pos, "window_pos of [Window00]", 8, false}};
  ASSERT_EQ(saved.lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(named[i].name);
    EXPECT_EQ(saved.lines[i].kind, named[i].kind);
    EXPECT_EQ(saved.lines[i].name(), named[i].name);
    EXPECT_EQ(saved.lines[i].line, named[i].line);
    EXPECT_EQ(saved.lines[i].new_line, named[i].new_line);
  }
}

TEST(WindowPosEdit, APlaceTheReaderWouldRefuseIsRefusedAndNothingApplied) {
  const PanelConfig cfg = parse_panel_cfg(two_windows);
  struct Refused {
    PanelEdit edit;
    const char *says;
  };
  // NaN needs its own case because every ordered comparison with it is false: a check for below
  // -16 or above 16 would let it through.
  const Refused refused[] = {
      {PanelEdit::window_placed(0, {16.5, 0}), "window_pos of [Window00]: window_pos 16.500 is outside -16 to 16 (fractions of the screen)"},
      {PanelEdit::window_placed(1, {0, std::numeric_limits<double>::quiet_NaN()}), "window_pos of [Window01]: window_pos nan is outside -16 to 16 (fractions of the screen)"},
      {PanelEdit::window_placed(4, {0, 0}), "window_pos of [Window04]: the file has no [Window04]"},
  };
  for (const Refused &r : refused) {
    try {
      // The move ahead of it is valid by itself, so the exception shows that one refused edit
      // stops the whole list and no edited text is returned.
      apply_panel_edits(cfg, {PanelEdit::moved(0, 0, {1, 1}), r.edit});
      ADD_FAILURE() << r.says;
    } catch (const PanelEditError &e) {
      EXPECT_STREQ(e.what(), r.says);
    }
  }
}

// Each case saves twice from the same earlier reading: first without leave to merge, which must
// throw and report, then with OnChange::merge.
TEST(WindowPosEdit, AChangeOnDiskToItsLineIsRefusedAndAMergeLeavesItOut) {
  struct Case {
    const char *what;
    std::function<std::string(std::string)> theirs;  // the other editor's change
    int window;
    const char *reason;  // empty: the edit goes
  };
  // The searches depend on two_windows as it stands: "visible=1\r\n//" matches only in [Window01],
  // and 33 is the length of the whole Window_Pos line with its CRLF. Inserting before index 15
  // makes the new line number 16.
  const Case cases[] = {
      {"they moved the window too", [](std::string t) { return t.replace(t.find("0.75"), 4, "0.70"); }, 0,
       "window_pos of [Window00]: the other editor changed its line (line 8 now)"},
      {"they gave the window a window_pos line",
       [](std::string t) { return t.insert(t.find("visible=1\r\n//"), "window_pos=0.1,0.1\r\n"); }, 1,
       "window_pos of [Window01]: the other editor gave the window a window_pos line (line 16 now)"},
      {"they took its line out", [](std::string t) { return t.erase(t.find("Window_Pos="), 33); }, 0,
       "window_pos of [Window00]: the other editor took its line out"},
      {"they changed another line: the edit goes onto their file",
       [](std::string t) { return t.replace(t.find("size_mm=200,100"), 15, "size_mm=220,110"); }, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = fresh_file("conflict", two_windows);
    const PanelFile mine = read_panel_file(p.string());
    const std::string theirs = c.theirs(two_windows);
    spill(p, theirs);
    // The gauge move touches a line that none of the cases change, so it must survive whatever
    // becomes of the placement. Its index in this list, 1, is what would_apply holds.
    const std::vector<PanelEdit> edits = {PanelEdit::window_placed(c.window, {0.3, 0.4}),
                                          PanelEdit::moved(1, 0, {6, 6})};
    try {
      save_panel_edits(mine, edits);
      ADD_FAILURE() << "saved over a file changed on disk";
    } catch (const PanelChangedError &e) {
      ASSERT_NE(e.report, nullptr);
      if (*c.reason) {
        ASSERT_EQ(e.report->refused.size(), 1u);
        EXPECT_EQ(e.report->refused[0].name + ": " + e.report->refused[0].reason, c.reason);
        EXPECT_EQ(e.report->would_apply, std::vector<std::size_t>{1});
      } else {
        EXPECT_TRUE(e.report->refused.empty());
      }
    }
    // A save that throws must leave the other editor's bytes as they are.
    EXPECT_EQ(slurp(p), theirs);

    // Merged: their file, and on it the edits whose lines they left alone.
    const PanelSaved merged = save_panel_edits(mine, edits, OnChange::merge);
    const PanelConfig after = parse_panel_cfg(slurp(p));
    const PanelConfig was = parse_panel_cfg(theirs);
    const PanelWindow &w = *after.find_window(std::to_string(c.window));
    EXPECT_EQ(merged.refused.size(), *c.reason ? 1u : 0u);
    if (*c.reason) {
      // Their value stays, and both sides are empty where they took the line out.
      EXPECT_EQ(w.window_pos, was.find_window(std::to_string(c.window))->window_pos);
    } else {
      ASSERT_TRUE(w.window_pos.has_value());
      EXPECT_NEAR((*w.window_pos)[0], 0.3, 1e-9);
      EXPECT_NE(slurp(p).find("size_mm=220,110"), std::string::npos);
    }
    EXPECT_EQ(after.find_window("1")->gauges.at(0).x, 6);
    // The backup holds the file the merge replaced, with the other editor's change, not the text
    // first read.
    EXPECT_EQ(slurp(p.string() + ".bak"), theirs);
  }
}
