// A save that fails where disks and people make it fail: the close of the
// temporary file (some file systems report a failed write only there), the
// flush of the folder after the rename, and a stop signal or an exit in
// the middle of the save. This program stands in front of the C library's
// close() and fsync(), passing every call through unless a test asks for
// one to fail, so the save under test is the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "panel/panel_edits.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

std::atomic<bool> fail_temporary_close{false};
std::atomic<bool> fail_folder_fsync{false};
// At the flush of a temporary file: 0 goes on, a signal number raises that
// signal, -1 calls exit(7).
std::atomic<int> stop_at_temporary_fsync{0};

// One of the save's temporary files: ".panel.cfg.PID.N.tmp".
bool is_temporary(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string name = fs::path(std::string(target, static_cast<std::size_t>(n))).filename().string();
  return name.rfind(".panel.cfg.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
}

bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" int close(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "close"));
  if (fail_temporary_close && is_temporary(fd)) {
    real(fd);
    errno = EIO;
    return -1;
  }
  return real(fd);
}

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  if (fail_folder_fsync && is_folder(fd)) {
    errno = EIO;
    return -1;
  }
  if (const int stop = stop_at_temporary_fsync; stop != 0 && is_temporary(fd)) {
    if (stop < 0) std::exit(7);
    std::raise(stop);
  }
  return real(fd);
}

namespace {

using testfiles::slurp;
using testfiles::entries;
using testfiles::spill;


const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "panel";

fs::path fresh_copy(const std::string &name) {
  const fs::path p = testfiles::fresh_folder("panel-save-faults", name) / "panel.cfg";
  spill(p, slurp(fixtures / "crlf_quirks.cfg"));
  return p;
}

void save_one_move(const fs::path &p) {
  save_panel_edits(read_panel_file(p.string()), {PanelEdit::moved(0, 0, {11, 21})});
}

}  // namespace

TEST(PanelSaveFaults, AFailedCloseOfTheTemporaryFileIsAFailedSaveThatLeavesNothing) {
  const fs::path p = fresh_copy("close");
  const std::string before = slurp(p);
  fail_temporary_close = true;
  try {
    save_one_move(p);
    ADD_FAILURE() << "a save whose close failed was taken as done";
  } catch (const PanelFileError &e) {
    EXPECT_NE(std::string(e.what()).find("closing its temporary file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("nothing written"), std::string::npos) << e.what();
  }
  fail_temporary_close = false;
  EXPECT_EQ(slurp(p), before);
  EXPECT_EQ(entries(p.parent_path()), std::set<std::string>{"panel.cfg"});
}

TEST(PanelSaveFaults, AFailedFlushOfTheFolderIsSaidWithTheFileWritten) {
  const fs::path p = fresh_copy("folder");
  const std::string before = slurp(p);
  fail_folder_fsync = true;
  const PanelSaved saved = save_panel_edits(read_panel_file(p.string()), {PanelEdit::moved(0, 0, {11, 21})});
  fail_folder_fsync = false;
  EXPECT_TRUE(saved.written.wrote());
  EXPECT_NE(saved.written.unsynced.find("flushing its folder to the disk failed (Input/output error)"),
            std::string::npos)
      << saved.written.unsynced;
  EXPECT_EQ(slurp(p), saved.written.file.bytes);
  EXPECT_EQ(slurp(p.string() + ".bak"), before);
  // And when it works, nothing is said.
  const PanelSaved again = save_panel_edits(saved.written.file, {PanelEdit::moved(0, 0, {12, 21})});
  EXPECT_EQ(again.written.unsynced, "");
}

TEST(PanelSaveFaults, AStopOrAnExitInTheMiddleOfASaveLeavesNeitherTemporaryFileNorLock) {
  struct Case {
    int stop;
    const char *what;
  };
  for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{-1, "exit"}}) {
    SCOPED_TRACE(c.what);
    const fs::path p = fresh_copy(std::string("stop-") + c.what);
    const std::string before = slurp(p);
    auto stopped_mid_save = [&] {
      stop_at_temporary_fsync = c.stop;
      save_one_move(p);
    };
    if (c.stop > 0)
      EXPECT_EXIT(stopped_mid_save(), ::testing::KilledBySignal(c.stop), "");
    else
      EXPECT_EXIT(stopped_mid_save(), ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(slurp(p), before);
    EXPECT_EQ(entries(p.parent_path()), std::set<std::string>{"panel.cfg"});
  }
}
