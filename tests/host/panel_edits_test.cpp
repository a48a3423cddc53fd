// A list of edits written in one save: each edit's own line and nothing
// else, the .bak the file as it was before that save, the lines written
// named; a file changed on disk told by its bytes, refused with the lines
// that differ, or merged where the other editor left the edited lines
// alone; and the lock that keeps two savers apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "panel/panel_edits.h"
#include "panel/panel_lock.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

using testfiles::slurp;
using testfiles::entries;
using testfiles::spill;
using Kind = PanelEdit::Kind;

const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "panel";

fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("panel-edits-test", name); }


// A copy of `fixture` alone in a folder of its own, as panel.cfg.
fs::path copy_of(const std::string &fixture, const std::string &folder) {
  const fs::path p = fresh_folder(folder) / "panel.cfg";
  spill(p, slurp(fixtures / fixture));
  return p;
}

std::vector<std::string> lines_of(const std::string &bytes) {
  std::vector<std::string> out;
  for (const PanelLine &l : parse_panel_cfg(bytes).lines) out.push_back(l.text + l.ending);
  return out;
}

// A process id that names no running process: a child that has ended and
// been waited for.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace

TEST(PanelEdits, ThreeEditsAreOneSaveOfThreeLinesAndTheBakIsTheFileAsItWas) {
  // Another editor's file: Latin-1 and Windows-1252 bytes, CRLF, tabs, a
  // comment after the numbers, a gap in the gauge numbers.
  const fs::path p = copy_of("latin1_gaps.cfg", "three");
  const std::string original = slurp(p);
  struct stat before {};
  ASSERT_EQ(::stat(p.c_str(), &before), 0);

  const PanelFile f = read_panel_file(p.string());
  const PanelSaved saved = save_panel_edits(f, {
                                                   PanelEdit::moved(0, 0, {25, 20}),
                                                   PanelEdit::moved(0, 5, {340, 20, 150, 150}),
                                                   PanelEdit::added(0, "KVL_TUREN!G-Force", {500, 20, 150, 150}),
                                               });
  std::vector<std::string> expected = lines_of(original);
  expected[13] = "Gauge00=KVL_TUREN!Airspeed,\t25,\t20,\t150,\t150\t// vitesse\r\n";
  expected[15] = "Gauge05=KVL_TUREN!Tachometer,\t340,\t20, 150, 150\r\n";
  expected.insert(expected.begin() + 16, "Gauge01=KVL_TUREN!G-Force, 500, 20, 150, 150\r\n");
  EXPECT_EQ(lines_of(slurp(p)), expected);
  EXPECT_EQ(saved.written.file.bytes, slurp(p));

  // The .bak is the file as it was: the very file, under a second name.
  EXPECT_EQ(slurp(p.string() + ".bak"), original);
  struct stat bak {};
  ASSERT_EQ(::stat((p.string() + ".bak").c_str(), &bak), 0);
  EXPECT_EQ(bak.st_ino, before.st_ino);
  EXPECT_EQ(entries(p.parent_path()), (std::set<std::string>{"panel.cfg", "panel.cfg.bak"}));

  struct Named {
    Kind kind;
    const char *name;
    std::size_t line;
  };
  const Named named[] = {{Kind::move, "gauge00 of [Window00]", 14},
                         {Kind::move, "gauge05 of [Window00]", 16},
                         {Kind::add, "gauge01 of [Window00]", 17}};
  ASSERT_EQ(saved.lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(named[i].name);
    EXPECT_EQ(saved.lines[i].kind, named[i].kind);
    EXPECT_EQ(saved.lines[i].name(), named[i].name);
    EXPECT_EQ(saved.lines[i].line, named[i].line);
    EXPECT_EQ(saved.lines[i].text + "\r\n", expected[named[i].line - 1]);
  }

  // A second save's .bak is the file after the first, not the original.
  const PanelSaved again = save_panel_edits(saved.written.file, {PanelEdit::removed(1, 3)});
  EXPECT_EQ(slurp(p.string() + ".bak"), saved.written.file.bytes);
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_EQ(again.lines[0].kind, Kind::remove);
  EXPECT_EQ(again.lines[0].name(), "gauge03 of [Window01]");
  EXPECT_EQ(again.lines[0].line, 22u);
  EXPECT_EQ(again.lines[0].text, "Gauge03=KVL_TUREN!Volt/Amp,\t10,\t10,\t120,\t120");
}

TEST(PanelEdits, ARemovedLineGoesWholeAndAnAddedOneRemovedGivesTheBytesBack) {
  struct Case {
    const char *fixture;
    int window, gauge;
    const char *line_gone;
  };
  const Case cases[] = {
      {"latin1_gaps.cfg", 0, 2, "Gauge02=KVL_TUREN!Altimeter,\t180,\t20,\t150,\t150\r\n"},
      {"crlf_quirks.cfg", 0, 1, "GAUGE01 = KVL_TUREN!Altimeter , 170,20,150,\r\n"},
      {"crlf_quirks.cfg", 1, 0, "gauge00=KVL_TUREN!Volt/Amp, 0, 0, 100\r\n"},
      // The last line, without an ending: the line before becomes the last
      // and gives up its own.
      {"no_final_newline.cfg", 0, 0, "\ngauge00=KVL_TUREN!G-Force, 5, 5, 120, 120"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line_gone);
    const std::string original = slurp(fixtures / c.fixture);
    const PanelConfig cfg = parse_panel_cfg(original);
    const PanelWindow &w = *cfg.find_window(std::to_string(c.window));
    const std::string removed = remove_gauge(cfg, w, c.gauge);
    const std::size_t at = original.find(c.line_gone);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(removed, original.substr(0, at) + original.substr(at + std::string(c.line_gone).size()));
    EXPECT_EQ(parse_panel_cfg(removed).find_window(std::to_string(c.window))->find_gauge(c.gauge), nullptr);

    // Added and taken out again, in one list or one edit at a time.
    int number = -1;
    const PanelConfig added = parse_panel_cfg(add_gauge(cfg, w, "KVL_TUREN!Airspeed", {1, 2}, number));
    EXPECT_EQ(remove_gauge(added, *added.find_window(std::to_string(c.window)), number), original);
    const EditedText both = apply_panel_edits(
        cfg, {PanelEdit::added(c.window, "KVL_TUREN!Airspeed", {1, 2}), PanelEdit::removed(c.window, number)});
    EXPECT_EQ(both.text, original);
    EXPECT_TRUE(both.lines.empty()) << "nothing was written";
  }
}

TEST(PanelEdits, TheLinesWrittenAreNamedByWhatTheyBecame) {
  const PanelConfig cfg = parse_panel_cfg(slurp(fixtures / "latin1_gaps.cfg"));
  struct Case {
    const char *what;
    std::vector<PanelEdit> edits;
    std::vector<std::pair<Kind, std::size_t>> written;  // kind, line
  };
  const Case cases[] = {
      {"added, then moved: added, at its place",
       {PanelEdit::added(0, "KVL_TUREN!G-Force", {1, 2}), PanelEdit::moved(0, 1, {3, 4})},
       {{Kind::add, 17}}},
      {"moved, then removed: removed, from its line in the file before",
       {PanelEdit::moved(0, 5, {1, 2}), PanelEdit::removed(0, 5)},
       {{Kind::remove, 16}}},
      {"a line taken out above moves the lines below up",
       {PanelEdit::moved(1, 3, {1, 2}), PanelEdit::removed(0, 0)},
       {{Kind::move, 20}, {Kind::remove, 14}}},
      {"a line added above moves the lines below down",
       {PanelEdit::moved(1, 3, {1, 2}), PanelEdit::added(0, "KVL_TUREN!G-Force", {1, 2})},
       {{Kind::move, 22}, {Kind::add, 17}}},
      {"one line moved twice is one line",
       {PanelEdit::moved(0, 2, {1, 2}), PanelEdit::moved(0, 2, {5, 6, 70, 80})},
       {{Kind::move, 15}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const EditedText t = apply_panel_edits(cfg, c.edits);
    const PanelConfig after = parse_panel_cfg(t.text);
    ASSERT_EQ(t.lines.size(), c.written.size());
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
      EXPECT_EQ(t.lines[i].kind, c.written[i].first);
      EXPECT_EQ(t.lines[i].line, c.written[i].second);
      const std::string &in = t.lines[i].kind == Kind::remove ? cfg.lines[t.lines[i].line - 1].text
                                                               : after.lines[t.lines[i].line - 1].text;
      EXPECT_EQ(t.lines[i].text, in);
    }
  }

  // An edit that cannot be made names itself, and nothing is applied.
  struct Refused {
    PanelEdit edit;
    const char *says;
  };
  const Refused refused[] = {
      {PanelEdit::moved(0, 31, {1, 2}), "gauge31 of [Window00]: [Window00] has no readable gauge31 (it has gauge00, gauge02, gauge05)"},
      {PanelEdit::removed(7, 0), "gauge00 of [Window07]: the file has no [Window07]"},
      {PanelEdit::moved(1, 3, {1, 2, 0, 5}), "gauge03 of [Window01]: W 0 is outside 1 to 16384"},
      {PanelEdit::added(0, "NoBang", {1, 2}), "the new NoBang in [Window00]: \"NoBang\" is not MODULE!GAUGE"},
  };
  for (const Refused &r : refused) {
    try {
      apply_panel_edits(cfg, {PanelEdit::moved(0, 0, {1, 1}), r.edit});
      ADD_FAILURE() << r.says;
    } catch (const PanelEditError &e) {
      EXPECT_STREQ(e.what(), r.says);
    }
  }
}

TEST(PanelEdits, LinesThatDifferAreFoundLineByLineEndingsIncluded) {
  const std::string a = "one\ntwo\nthree\nfour\nfive\n";
  struct Case {
    const char *now;
    std::vector<ChangedLines> differ;
    const char *said;
  };
  const Case cases[] = {
      {"one\ntwo\nthree\nfour\nfive\n", {}, "no line differs"},
      {"one\nTWO\nthree\nfour\nfive\n", {{2, 1, 2, 1}}, "line 2 differs"},
      {"one\ntwo\r\nthree\nfour\nfive\n", {{2, 1, 2, 1}}, "line 2 differs"},
      {"one\ntwo\nnew\nthree\nfour\nfive\n", {{3, 0, 3, 1}}, "line 3 is new"},
      {"one\nthree\nfour\nfive\n", {{2, 1, 2, 0}}, "line 2 is taken out"},
      {"ONE\ntwo\nthree\nfour\nFIVE\nsix\n", {{1, 1, 1, 1}, {5, 1, 5, 2}},
       "line 1 differs, line 5 differs (lines 5 to 6 now)"},
      {"one\ntwo\nthree\nfour\nfive", {{5, 1, 5, 1}}, "line 5 differs"},
      {"", {{1, 5, 1, 0}}, "lines 1 to 5 are taken out"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    const std::vector<ChangedLines> got = changed_lines(a, c.now);
    ASSERT_EQ(got.size(), c.differ.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].was_line, c.differ[i].was_line);
      EXPECT_EQ(got[i].was_count, c.differ[i].was_count);
      EXPECT_EQ(got[i].now_line, c.differ[i].now_line);
      EXPECT_EQ(got[i].now_count, c.differ[i].now_count);
    }
    EXPECT_EQ(describe_changed_lines(got), c.said);
  }
  // Past what is worth comparing line by line, the stretch from the first
  // difference to the last, at once.
  std::string big_a, big_b;
  for (int i = 0; i < 6000; ++i) {
    big_a += "a" + std::to_string(i) + "\n";
    big_b += "b" + std::to_string(i) + "\n";
  }
  const std::vector<ChangedLines> big = changed_lines("same\n" + big_a + "end\n", "same\n" + big_b + "end\n");
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].was_line, 2u);
  EXPECT_EQ(big[0].was_count, 6000u);
}

TEST(PanelEdits, ATouchOrTheSameBytesWrittenAgainIsNoChangeOnDisk) {
  const fs::path p = copy_of("latin1_gaps.cfg", "touch");
  int x = 180;
  for (const char *how : {"touched", "written again by another editor"}) {
    SCOPED_TRACE(how);
    ++x;
    const PanelFile f = read_panel_file(p.string());
    if (std::string(how) == "touched") {
      fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
    } else {
      fs::remove(p);
      spill(p, f.bytes);  // a new file, a new time, the same bytes
    }
    const PanelSaved saved = save_panel_edits(f, {PanelEdit::moved(0, 2, {x, 20})});
    EXPECT_TRUE(saved.written.wrote());
    EXPECT_EQ(slurp(p.string() + ".bak"), f.bytes);
    EXPECT_NE(slurp(p).find("Gauge02=KVL_TUREN!Altimeter,\t" + std::to_string(x) + ","), std::string::npos);
  }
}

TEST(PanelEdits, AChangeOnDiskIsRefusedWithItsLinesOrMergedWhereTheEditedLinesAreUnchanged) {
  const fs::path p = copy_of("latin1_gaps.cfg", "merge");
  const std::string original = slurp(p);
  const PanelFile mine = read_panel_file(p.string());
  const std::vector<PanelEdit> edits = {
      PanelEdit::moved(0, 0, {25, 20}),               // line 14, which the other editor changes
      PanelEdit::moved(0, 5, {345, 20}),              // line 16, left alone
      PanelEdit::added(1, "KVL_TUREN!G-Force", {200, 10}),
  };
  // The other editor moved gauge00 too, and added a comment line at the top.
  std::string theirs = original;
  theirs.replace(theirs.find("\t20,\t20,"), 8, "\t30,\t20,");
  theirs.insert(0, "// checked\r\n");
  spill(p, theirs);

  try {
    save_panel_edits(mine, edits);
    ADD_FAILURE() << "saved over a file changed on disk";
  } catch (const PanelChangedError &e) {
    const std::string said = e.what();
    EXPECT_NE(said.find("changed on disk"), std::string::npos) << said;
    EXPECT_NE(said.find("line 1 is new, line 14 differs (line 15 now)"), std::string::npos) << said;
    EXPECT_NE(said.find("2 of the 3 edits could go"), std::string::npos) << said;
    EXPECT_NE(said.find("gauge00 of [Window00]: the other editor changed its line (line 15 now)"), std::string::npos) << said;
    ASSERT_NE(e.report, nullptr);
    EXPECT_EQ(e.report->now.bytes, theirs);
    EXPECT_EQ(e.report->would_apply, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(e.report->refused.size(), 1u);
    EXPECT_EQ(e.report->refused[0].edit, 0u);
    EXPECT_EQ(e.report->refused[0].name, "gauge00 of [Window00]");
  }
  EXPECT_EQ(slurp(p), theirs);
  EXPECT_FALSE(fs::exists(p.string() + ".bak"));
  EXPECT_EQ(entries(p.parent_path()), std::set<std::string>{"panel.cfg"});

  // Merged: theirs kept, the two edits whose lines they left alone on top,
  // the .bak their file.
  const PanelSaved merged = save_panel_edits(mine, edits, OnChange::merge);
  std::vector<std::string> expected = lines_of(theirs);
  expected[16] = "Gauge05=KVL_TUREN!Tachometer,\t345,\t20\r\n";
  expected.insert(expected.begin() + 22, "Gauge00=KVL_TUREN!G-Force, 200, 10\r\n");
  EXPECT_EQ(lines_of(slurp(p)), expected);
  EXPECT_EQ(slurp(p.string() + ".bak"), theirs);
  ASSERT_EQ(merged.refused.size(), 1u);
  EXPECT_EQ(merged.refused[0].name, "gauge00 of [Window00]");
  ASSERT_EQ(merged.lines.size(), 2u);
  EXPECT_EQ(merged.lines[0].line, 17u);
  EXPECT_EQ(merged.lines[1].line, 23u);

  // None of them can go: nothing is written, even when merging.
  const std::string now = slurp(p);
  spill(p, now + "; more\r\n");
  const std::string later = slurp(p);
  try {
    save_panel_edits(mine, {PanelEdit::moved(0, 0, {1, 1})}, OnChange::merge);
    ADD_FAILURE() << "merged an edit whose line the other editor changed";
  } catch (const PanelChangedError &e) {
    EXPECT_NE(std::string(e.what()).find("none of the edits can go onto it as it now is: gauge00 of [Window00]: the "
                                         "other editor changed its line (line 15 now); nothing written"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(slurp(p), later);
  EXPECT_EQ(slurp(p.string() + ".bak"), theirs);
}

TEST(PanelEdits, AMergeRefusesEditsOfLinesTakenOutOrWindowsGoneAndFollowsRenumberedAdds) {
  const std::string original = slurp(fixtures / "latin1_gaps.cfg");
  const fs::path p = copy_of("latin1_gaps.cfg", "renumber");
  const PanelFile mine = read_panel_file(p.string());
  // Ours: a gauge added to window 0 (gauge01 there, the gap) and then
  // moved; gauge02 taken out; gauge03 of window 1 moved.
  const std::vector<PanelEdit> edits = {
      PanelEdit::added(0, "KVL_TUREN!G-Force", {500, 20}),
      PanelEdit::moved(0, 1, {510, 25}),
      PanelEdit::removed(0, 2),
      PanelEdit::moved(1, 3, {11, 11}),
  };
  // Theirs: gauge01 added to window 0 first, gauge02 taken out, window 1
  // taken out whole.
  std::string theirs = original.substr(0, original.find("[Window01]"));
  const std::string their_gauge02 = "Gauge02=KVL_TUREN!Altimeter,\t180,\t20,\t150,\t150\r\n";
  theirs.replace(theirs.find(their_gauge02), their_gauge02.size(), "Gauge01=KVL_TUREN!Airspeed, 1, 1\r\n");
  spill(p, theirs);

  const PanelSaved saved = save_panel_edits(mine, edits, OnChange::merge);
  const PanelConfig now = parse_panel_cfg(slurp(p));
  const PanelWindow &w = *now.find_window("0");
  // Their gauge01 is where they put it; ours took the next free number and
  // the move followed it.
  EXPECT_EQ(w.find_gauge(1)->x, 1);
  ASSERT_NE(w.find_gauge(2), nullptr);
  EXPECT_EQ(w.find_gauge(2)->module + "!" + w.find_gauge(2)->gauge, "KVL_TUREN!G-Force");
  EXPECT_EQ(w.find_gauge(2)->x, 510);
  ASSERT_EQ(saved.lines.size(), 1u);
  EXPECT_EQ(saved.lines[0].name(), "gauge02 of [Window00]");
  ASSERT_EQ(saved.refused.size(), 2u);
  EXPECT_EQ(saved.refused[0].name, "gauge02 of [Window00]");
  EXPECT_EQ(saved.refused[0].reason, "the other editor took its line out");
  EXPECT_EQ(saved.refused[1].name, "gauge03 of [Window01]");
  EXPECT_EQ(saved.refused[1].reason, "[Window01] is no longer in the file");
}

TEST(PanelLock, TwoSaversNeverInterleave) {
  // Eight savers at once, each from the same read, each moving a gauge of
  // its own and merging onto what the others saved: every move arrives.
  const fs::path dir = fresh_folder("many");
  std::string text = "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\n";
  for (int i = 0; i < 8; ++i) text += "gauge0" + std::to_string(i) + "=KVL_TUREN!Airspeed, 0, 0\r\n";
  spill(dir / "panel.cfg", text);
  const PanelFile read = read_panel_file((dir / "panel.cfg").string());
  std::atomic<int> failures{0};
  std::vector<std::thread> savers;
  for (int i = 0; i < 8; ++i)
    savers.emplace_back([&, i] {
      try {
        save_panel_edits(read, {PanelEdit::moved(0, i, {i + 1, 10 * (i + 1)})}, OnChange::merge);
      } catch (const std::exception &) {
        ++failures;
      }
    });
  for (std::thread &t : savers) t.join();
  EXPECT_EQ(failures, 0);
  const PanelConfig now = parse_panel_cfg(slurp(dir / "panel.cfg"));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(now.windows[0].find_gauge(i)->x, i + 1);
    EXPECT_EQ(now.windows[0].find_gauge(i)->y, 10 * (i + 1));
  }
  EXPECT_EQ(entries(dir), (std::set<std::string>{"panel.cfg", "panel.cfg.bak"}));
}

TEST(PanelLock, AStaleLockIsNamedAndClearedAndALiveOneIsWaitedForThenRefused) {
  const fs::path p = copy_of("latin1_gaps.cfg", "lock");
  const fs::path lock = p.string() + ".lock";

  // Left by a process that has gone.
  const pid_t gone = dead_pid();
  spill(lock, std::to_string(gone) + "\n");
  const PanelSaved saved = save_panel_edits(read_panel_file(p.string()), {PanelEdit::moved(0, 0, {21, 20})});
  EXPECT_EQ(saved.written.stale_lock, "cleared a stale panel.cfg.lock of process " + std::to_string(gone) +
                                          ", which is no longer running");
  EXPECT_FALSE(fs::exists(lock));

  // Held, as a saver holds it.
  const std::string before = slurp(p);
  {
    const PanelLock held(p, "panel.cfg");
    EXPECT_EQ(slurp(lock), std::to_string(::getpid()) + "\n");
    const auto start = std::chrono::steady_clock::now();
    try {
      const PanelLock second(p, "panel.cfg", std::chrono::milliseconds(200));
      ADD_FAILURE() << "a second lock was taken";
    } catch (const PanelFileError &e) {
      EXPECT_NE(std::string(e.what()).find("it is being saved by process " + std::to_string(::getpid())),
                std::string::npos)
          << e.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(fs::exists(lock));

  // Naming a live process that does not hold it (its id reused), or no
  // process at all: never cleared, refused with what to do.
  struct Kept {
    std::string inside;
    const char *says;
  };
  const Kept kept[] = {{std::to_string(::getpid()) + "\n", "which runs but does not hold it"},
                       {"", "names no process"},
                       {"gaugehost\n", "names no process"}};
  for (const Kept &k : kept) {
    SCOPED_TRACE(k.says);
    spill(lock, k.inside);
    try {
      const PanelLock refused(p, "panel.cfg", std::chrono::milliseconds(50));
      ADD_FAILURE() << "the lock was taken";
    } catch (const PanelFileError &e) {
      EXPECT_NE(std::string(e.what()).find(k.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("remove " ), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp(lock), k.inside);
  }
  fs::remove(lock);
  EXPECT_EQ(slurp(p), before);
}

TEST(PanelSave, TheSavedFileKeepsItsModeOwnerAndGroup) {
  const fs::path p = copy_of("crlf_quirks.cfg", "owner");
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // As root, another user's file stays theirs; as anyone else, one's own
  // file in one's own group.
  const uid_t owner = root ? 1234 : ::geteuid();
  const gid_t group = root ? 5678 : ::getegid();
  ASSERT_EQ(::chown(p.c_str(), owner, group), 0);
  const PanelSaved saved = save_panel_edits(read_panel_file(p.string()), {PanelEdit::moved(0, 0, {11, 21})});
  ASSERT_TRUE(saved.written.wrote());
  for (const fs::path &f : {p, fs::path(p.string() + ".bak")}) {
    SCOPED_TRACE(f);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
  }
}
