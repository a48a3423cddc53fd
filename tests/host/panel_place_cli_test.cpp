// `gaugehost place` as users run it, on copies of the sample panel.cfg and
// of files in the shape other editors write: one line changed, added or
// taken out, as diff sees it, the old file kept as .bak, and every refusal
// leaving the file as it was; a gauge added checked against its module;
// files the user may not write refused, run as a user without root; locks
// stale and held; savers at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_host.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using testfiles::slurp;
using testfiles::entries;
using testfiles::spill;

// Binds the suite name, so a test here passes only its own folder name. Names have to differ
// within this file where both folders are needed at once, as with "at-once" and "at-once-logs" in
// the last test.
fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("gaugehost-place", name); }

const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "panel";

// `module_path()` names the module file itself, while `--gauges` takes the folder that holds it.
std::string module_folder() { return fs::path(module_path()).parent_path().string(); }

// What diff says from `a` to `b` (paths without a single quote).
std::string diff(const fs::path &a, const fs::path &b) {
  // The command goes through a shell, so the single quotes are what lets a folder name with spaces
  // arrive as one word. The exit status is not looked at, since diff exits with 1 merely because
  // the files differ. The text alone is compared, and as each expected text is non-empty, a diff
  // that could not be started fails the test too.
  std::string out;
  FILE *p = ::popen(("diff '" + a.string() + "' '" + b.string() + "'").c_str(), "r");
  char buffer[512];
  while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
  if (p) ::pclose(p);
  return out;
}


// A user without root to run gaugehost as: this one when it is not root,
// else nobody, through setpriv; root may write any file, so a refusal
// would never show.
struct PlainUser {
  // These ids are also what the permission test gives its files and folders to, so they have to be
  // the ids that `runner` switches to. An empty `runner` means gaugehost is started directly, as
  // the user of this test.
  uid_t uid;
  gid_t gid;
  std::vector<std::string> runner;
};

PlainUser plain_user() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid(), {}};
  // Changing only the user and group ids would leave root's supplementary groups in place, and a
  // group could still grant access that a plain user lacks. `--clear-groups` drops them.
  return {65534, 65534, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}};
}

}  // namespace

TEST(PlaceVerb, ChangesExactlyOneLineAndKeepsTheOldFileAsBak) {
  const fs::path dir = fresh_folder("place");
  const fs::path cfg = dir / "panel.cfg";
  const std::string original = slurp(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg");
  spill(cfg, original);
  spill(dir / "original.cfg", original);
  // Inside this test the lambda hides the `diff` function above and compares one fixed pair of
  // files. Its paths go to the shell without quotes, so the folder name given to `fresh_folder`
  // here must have no spaces.
  auto diff = [&] {
    std::string out;
    FILE *p = ::popen(("diff " + (dir / "original.cfg").string() + " " + cfg.string()).c_str(), "r");
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (p) ::pclose(p);
    return out;
  };

  // The window is named by its title entry here and by its number, "0", in the add below. Only X
  // and Y are given, so W and H must stay 150, and the padding before 210 must stay as well, or
  // diff would show more than the one number changed.
  const HostRun moved = run_host({"place", cfg.string(), "MAIN_PANEL", "gauge01", "210", "20"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(diff(),
            "19c19\n"
            "< gauge01=KVL_TUREN!Altimeter,                200,  20, 150, 150\n"
            "---\n"
            "> gauge01=KVL_TUREN!Altimeter,                210,  20, 150, 150\n");
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), original);

  // Starts again from the sample, so that the next diff shows the added line alone and not the
  // move as well. The .bak of the first save is still in the folder, so the second save also shows
  // that an existing .bak does not stop it.
  spill(cfg, original);
  const HostRun added = run_host({"place", cfg.string(), "0", "--add", "KVL_TUREN!Tachometer", "700", "-20", "90", "90",
                                  "--gauges", fs::path(module_path()).parent_path().string()});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(diff(), "33a34\n> gauge12=KVL_TUREN!Tachometer, 700, -20, 90, 90\n");

  // `says` may be empty: an empty string is found at position 0 of any text, so the row that
  // succeeds passes the same search as the refusals.
  struct Refused {
    std::vector<std::string> args;
    int status;
    const char *says;
  };
  const Refused refused[] = {
      {{"MAIN_PANEL", "gauge12", "1", "2"}, 0, ""},  // the gauge just added
      {{"MAIN_PANEL", "gauge31", "1", "2"}, 1, "has no readable gauge31"},
      {{"MAIN_PANEL", "gauge01", "1", "2", "0", "5"}, 1, "W 0 is outside"},
      {{"MAIN_PANEL", "gauge01", "1"}, 1, "expected X Y or X Y W H"},
      {{"MAIN_PANEL", "gauge01", "1", "two"}, 1, "Y \"two\" is not a whole number"},
      {{"OTHER", "gauge01", "1", "2"}, 1, "no window \"OTHER\""},
      {{"0", "--add", "NoBang", "1", "2"}, 1, "is not MODULE!GAUGE"},
  };
  for (const Refused &c : refused) {
    // Read again for each row, because the first row is a move that succeeds and changes the file.
    // Comparing later refusals with a copy taken before the loop would fail on that change.
    const std::string before = slurp(cfg);
    std::vector<std::string> args = {"place", cfg.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(slurp(cfg), before) << c.says;
    }
  }
}

TEST(PlaceVerb, RemovesALineWholeAddsIntoAGapAndTakesNegativeNumbersAfterDashDash) {
  // Another editor's file: Latin-1 and Windows-1252 bytes, CRLF, tabs, gaps
  // in the gauge numbers, in a folder whose name has spaces and an umlaut.
  const fs::path dir = fresh_folder("Flugzeug \xc3\x96l Panel");
  const fs::path cfg = dir / "panel.cfg", original = dir / "original.cfg";
  struct Case {
    std::vector<std::string> args;
    const char *says;
    const char *diff;
  };
  const Case cases[] = {
      {{"MAIN_PANEL", "--remove", "gauge02"}, "removed gauge02 of [Window00] from line 15",
       "15d14\n< Gauge02=KVL_TUREN!Altimeter,\t180,\t20,\t150,\t150\r\n"},
      {{"--remove", "1", "Gauge3"}, "removed gauge03 of [Window01] from line 21",
       "21d20\n< Gauge03=KVL_TUREN!Volt/Amp,\t10,\t10,\t120,\t120\r\n"},
      {{"0", "--add", "KVL_TUREN!G-Force", "500", "20", "--gauges", module_folder()},
       "added gauge01 of [Window00] on line 17", "16a17\n> Gauge01=KVL_TUREN!G-Force, 500, 20\r\n"},
      {{"0", "gauge05", "--", "-5", "-15"}, "moved gauge05 of [Window00] on line 16",
       "16c16\n< Gauge05=KVL_TUREN!Tachometer,\t340,\t20\r\n---\n> Gauge05=KVL_TUREN!Tachometer,\t-5,\t-15\r\n"},
      {{"0", "--", "gauge00", "-5", "-15", "60", "60"}, "moved gauge00 of [Window00] on line 14",
       "14c14\n< Gauge00=KVL_TUREN!Airspeed,\t20,\t20,\t150,\t150\t// vitesse\r\n---\n"
       "> Gauge00=KVL_TUREN!Airspeed,\t-5,\t-15,\t60,\t60\t// vitesse\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    spill(cfg, slurp(fixtures / "latin1_gaps.cfg"));
    spill(original, slurp(fixtures / "latin1_gaps.cfg"));
    std::vector<std::string> args = {"place", cfg.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(diff(original, cfg), c.diff);
    // The folder is shared by all cases, so a .bak from the case before is already there. Each
    // save has to replace it; since the fixture is restored each time, the right content is the
    // same for every case.
    EXPECT_EQ(slurp(dir / "panel.cfg.bak"), slurp(original));
  }

  // Added, then taken out again: the very bytes come back.
  spill(cfg, slurp(fixtures / "no_final_newline.cfg"));
  const std::string before = slurp(cfg);
  // The only gauge in this fixture is gauge00, as the refusal further down spells out, so the new
  // line becomes gauge01 and that is what the removal names. If the add has to end the former last
  // line to make room for its own, the removal must take that ending away again for the bytes to
  // match.
  ASSERT_EQ(run_host({"place", cfg.string(), "0", "--add", "KVL_TUREN!Airspeed", "1", "2", "--gauges", module_folder()}).status, 0);
  ASSERT_EQ(run_host({"place", cfg.string(), "0", "--remove", "gauge01"}).status, 0);
  EXPECT_EQ(slurp(cfg), before);

  struct Refused {
    std::vector<std::string> args;
    const char *says;
  };
  // None of these may change the file, so all of them are compared with the one `before` taken
  // ahead of the add and remove.
  const Refused refused[] = {
      {{"0", "--remove", "gauge09"}, "has no readable gauge09 (it has gauge00)"},
      {{"0", "--remove", "gauge00", "5"}, "expected gaugeNN alone"},
      {{"0", "--remove", "--add", "KVL_TUREN!Airspeed", "1", "2"}, "do not go together"},
  };
  for (const Refused &c : refused) {
    std::vector<std::string> args = {"place", cfg.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(slurp(cfg), before);
  }
}

TEST(PlaceVerb, AnAddedGaugeMustBeOneItsModuleHoldsAndARefusalNamesThemNearestFirst) {
  const fs::path dir = fresh_folder("add");
  const fs::path cfg = dir / "panel.cfg";
  spill(cfg, slurp(fixtures / "crlf_quirks.cfg"));
  const std::string before = slurp(cfg);
  struct Refused {
    std::vector<std::string> args;
    int status;
    std::vector<const char *> says;  // in this order
  };
  // Without `--gauges` the module is looked for beside the panel.cfg, where there is none yet, so
  // the refusal suggests the option. The name with ".." would lead out of the gauges folder. The
  // README row points at the source folder, which does hold a README.md, to show that a file of
  // the right name but another extension is not taken for a module.
  const Refused refused[] = {
      {{"--add", "KVL_TUREN!Nosuch", "1", "2", "--gauges", module_folder()}, 1,
       {"KVL_TUREN.GAU holds no gauge \"Nosuch\"; it holds \"", "(nearest first)"}},
      {{"--add", "KVL_TUREN!Altimetr", "1", "2", "--gauges", module_folder()}, 1,
       {"holds no gauge \"Altimetr\"; it holds \"Altimeter\", ", "\"Vertical Speed Indicator\""}},
      {{"--add", "KVL_TUREN!Tachometer", "1", "2"}, 1,
       {"no KVL_TUREN (.GAU, .CAB or folder) in ", "give --gauges DIR"}},
      {{"--add", "../KVL_TUREN!Tachometer", "1", "2", "--gauges", module_folder()}, 1,
       {"is not a name or a path inside a gauges folder"}},
      {{"--add", "README!Tachometer", "1", "2", "--gauges", fs::path(KVL_SOURCE_DIR).string()}, 1,
       {"no README (.GAU, .CAB or folder) in"}},
  };
  for (const Refused &c : refused) {
    std::vector<std::string> args = {"place", cfg.string(), "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Each search starts where the part before was found, so the parts must appear in the order
    // listed. For "Altimetr" this puts "Altimeter" directly after "it holds" and "Vertical Speed
    // Indicator" somewhere behind it. After a miss the loop stops, since every later search would
    // miss as well.
    std::size_t at = 0;
    for (const char *part : c.says) {
      at = r.err.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << " in " << r.err;
      if (at == std::string::npos) break;
    }
    EXPECT_EQ(slurp(cfg), before);
    // A refused add must leave no lock, .bak or temporary file behind either.
    EXPECT_EQ(entries(dir), std::set<std::string>{"panel.cfg"});
  }
  // A module beside the panel.cfg is found there, and a gauge named in
  // another case is the gauge of that name, as `window` finds it.
  fs::copy_file(module_path(), dir / "kvl_turen.gau");
  // No `--gauges` this time: the copy beside the panel.cfg has to be found although its file name
  // is in lower case and the new line asks for KVL_TUREN.
  const HostRun r = run_host({"place", cfg.string(), "0", "--add", "KVL_TUREN!fuel quantity", "1", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("added gauge03 of [Window00] on line 19"), std::string::npos) << r.out;
}

TEST(PlaceVerb, AFileTheUserMayNotWriteIsRefusedWithNothingWrittenAndASavedOneKeepsItsMode) {
  const PlainUser user = plain_user();
  const bool root = ::geteuid() == 0;
  struct Case {
    const char *what;
    mode_t mode;
    bool theirs;          // the file belongs to another user (root)
    bool folder_closed;   // the folder is not the user's to write
    const char *says;     // empty: saved
  };
  // The first two rows lie in a folder the user may write, where replacing the file by a rename
  // would succeed whatever its mode, so the refusal has to come from looking at the file's own
  // mode. In the 0666 row the user may write the content, but a file saved by this user would not
  // keep owner 0. In the folder row the lock file is the first thing that cannot be made.
  const Case cases[] = {
      {"a file of mode 0444", 0444, false, false, "may not write it (mode 0444"},
      {"a file of mode 0400", 0400, false, false, "may not write it (mode 0400"},
      {"another user's file that anyone may write", 0666, true, false, "it belongs to user 0, group 0, which a file saved by user"},
      {"a file in a folder the user may not write", 0644, false, true, ".lock (Permission denied); nothing written"},
      {"the user's own file of mode 0640", 0640, false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.theirs && !root) {
      std::cout << "not run without root (a file of another user cannot be made): " << c.what << '\n';
      continue;
    }
    // `c` is a reference into the array, so its distance from the start is the row's index, and
    // each row gets its own folder: user-0, user-1 and so on.
    const fs::path dir = fresh_folder(std::string("user-") + std::to_string(&c - cases));
    const fs::path cfg = dir / "panel.cfg";
    spill(cfg, slurp(fixtures / "crlf_quirks.cfg"));
    const std::string before = slurp(cfg);
    const uid_t owner = c.theirs ? 0 : user.uid;
    const gid_t group = c.theirs ? 0 : user.gid;
    // Without root this hands the file to the user and group it is expected to have already, which
    // is allowed. Giving it away needs root, so the rows marked `theirs` were skipped above.
    ASSERT_EQ(::chown(cfg.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(cfg.c_str(), c.mode), 0);
    if (root) {
      // As root, this test made the folder, so the plain user could not create a lock or a .bak in
      // it until it is handed over. A closed folder stays with root.
      ASSERT_EQ(::chown(dir.c_str(), c.folder_closed ? 0 : user.uid, c.folder_closed ? 0 : user.gid), 0);
    }
    // Comes after the file is in place, because mode 0555 would keep a user without root from
    // putting it there, even in a folder of their own.
    ASSERT_EQ(::chmod(dir.c_str(), c.folder_closed ? 0555 : 0755), 0);

    const HostRun r = run_host({"place", cfg.string(), "0", "gauge00", "11", "21"}, 0, user.runner);
    struct stat st {};
    ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
    // Checked after refusals and after the save alike. A save that puts a new file in the old
    // one's place has to carry over mode, owner and group. The mask removes the file type bits,
    // which `stat` returns in the same field.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    ::chmod(dir.c_str(), 0755);
    if (*c.says) {
      // Status 2 stands for a file that cannot be read or saved; a wrong argument, such as an
      // unknown gauge, gives 1 in the tests above.
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(slurp(cfg), before);
      EXPECT_EQ(entries(dir), std::set<std::string>{"panel.cfg"});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(slurp(cfg), before);
      EXPECT_EQ(slurp(dir / "panel.cfg.bak"), before);
      EXPECT_EQ(entries(dir), (std::set<std::string>{"panel.cfg", "panel.cfg.bak"}));
    }
  }
}

TEST(PlaceVerb, AStaleLockIsNamedAndClearedAndAHeldOneRefusedNamingItsProcess) {
  const fs::path dir = fresh_folder("lock");
  const fs::path cfg = dir / "panel.cfg", lock = dir / "panel.cfg.lock";
  spill(cfg, slurp(fixtures / "crlf_quirks.cfg"));

  // Makes a process id that belongs to nobody. The child must be waited for, since one that has
  // exited but was not reaped still counts as an existing process. It leaves through `_exit`, so
  // it runs none of the exit handlers and flushes none of the output buffers copied from the test.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  spill(lock, std::to_string(gone) + "\n");
  const HostRun cleared = run_host({"place", cfg.string(), "0", "gauge00", "11", "21"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_NE(cleared.err.find("cleared a stale panel.cfg.lock of process " + std::to_string(gone) +
                             ", which is no longer running"),
            std::string::npos)
      << cleared.err;
  EXPECT_FALSE(fs::exists(lock));

  // Held as a saver holds it: made, flocked, with this process's id.
  const std::string before = slurp(cfg);
  // `O_EXCL` makes this fail if the save above had left a lock behind, so the lock held from here
  // on is surely this test's own.
  const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string pid = std::to_string(::getpid()) + "\n";
  ASSERT_EQ(::write(fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  // X is 12 and not 11 again: the first save already wrote 11, 21, so a save that wrongly went
  // through with the same numbers could leave the bytes equal and pass unseen.
  const HostRun held = run_host({"place", cfg.string(), "0", "gauge00", "12", "21"}, 30);
  EXPECT_EQ(held.status, 2) << held.err;
  EXPECT_NE(held.err.find("it is being saved by process " + std::to_string(::getpid())), std::string::npos) << held.err;
  EXPECT_EQ(slurp(cfg), before);
  EXPECT_EQ(slurp(lock), pid) << "another saver's lock is never taken away";
  ::unlink(lock.c_str());
  ::close(fd);
}

TEST(PlaceVerb, SaversAtOnceEachWaitForTheOtherAndEveryMoveArrives) {
  const fs::path dir = fresh_folder("at-once"), logs = fresh_folder("at-once-logs");
  const fs::path cfg = dir / "panel.cfg";
  std::string text = "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\n";
  constexpr int savers = 8;
  // Every gauge starts at 0, 0 and each saver moves a different one. A saver that read the file
  // before another's save and wrote after it would put that other line back to 0, 0, which the
  // search at the end would notice. For i = 2 the line must end up as gauge02 at 3, 30. The
  // "gauge0" prefix needs a single digit, so `savers` must not exceed 10.
  for (int i = 0; i < savers; ++i) text += "gauge0" + std::to_string(i) + "=KVL_TUREN!Airspeed, 0, 0\r\n";
  spill(cfg, text);
  std::vector<pid_t> children;
  for (int i = 0; i < savers; ++i) {
    std::vector<std::string> words = {host_path(), "place", cfg.string(), "0", "gauge0" + std::to_string(i),
                                      std::to_string(i + 1), std::to_string(10 * (i + 1))};
    std::vector<char *> argv;
    // `argv` holds pointers into the strings of `words`, so `words` must not change or go away
    // before the spawn. The list has to end with a null pointer.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string log = (logs / (std::to_string(i) + ".txt")).string();
    // Output and errors of each saver go to one log, shown if that saver fails. The logs have a
    // folder of their own, so that the listing at the end finds only what saving leaves behind.
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    children.push_back(child);
  }
  // Waiting starts only after all savers are running; waiting inside the loop above would run them
  // one after another and test nothing about locking. Each must exit with 0, so a saver that gives
  // up because the lock is held fails the test.
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ::waitpid(children[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(logs / (std::to_string(i) + ".txt"));
  }
  const std::string now = slurp(cfg);
  for (int i = 0; i < savers; ++i)
    EXPECT_NE(now.find("gauge0" + std::to_string(i) + "=KVL_TUREN!Airspeed, " + std::to_string(i + 1) + ", " +
                       std::to_string(10 * (i + 1)) + "\r\n"),
              std::string::npos)
        << now;
  EXPECT_EQ(entries(dir), (std::set<std::string>{"panel.cfg", "panel.cfg.bak"}));
}
