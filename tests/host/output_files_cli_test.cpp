// What the picture verbs do to the file they are told to write, run as
// users run them: the old picture is replaced whole or kept whole, never
// left half written; links, permissions and devices are treated as a
// careful tool treats them; and no temporary file is ever left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_host.h"
#include "test_files.h"

namespace fs = std::filesystem;
using testfiles::slurp;
using testfiles::spill;

namespace {

fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("gaugehost-output", name); }

std::set<std::string> names_in(const fs::path &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

unsigned permissions_of(const fs::path &p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A verb that writes a picture to `out`: the one-frame sweep stands for the
// GIF, the rest for the PNGs.
std::vector<std::string> writing(const std::string &verb, const std::string &out) {
  if (verb == "sweep") return {"sweep", module_path(), "Tachometer", "--frames", "2", "-o", out};
  if (verb == "panel") return {"panel", module_path(), "-o", out};
  return {verb, module_path(), "Tachometer", "-o", out};
}

// The picture `verb` writes to a fresh file, for comparing with what it
// writes over an old one.
std::string fresh_picture(const std::string &verb) {
  const fs::path out = fresh_folder("fresh-" + verb) / "picture";
  const HostRun r = run_host(writing(verb, out.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  return slurp(out);
}

// While it lives, the files this process and its children write are held
// to `bytes`, and a write past that fails (EFBIG) instead of killing the
// writer: a full disk in miniature.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// Makes `file` (or a folder) one this process may not write while it
// lives: read-only for a user, immutable for root (whom permissions do not
// stop).
class Unwritable {
 public:
  explicit Unwritable(const fs::path &file) : file_(file) {
    if (::geteuid() != 0) {
      old_ = fs::status(file_).permissions();
      fs::permissions(file_, old_ & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write));
      made_ = true;
      return;
    }
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = made_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  ~Unwritable() {
    if (made_ && !immutable_) fs::permissions(file_, old_);
    if (!immutable_) return;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  bool made() const { return made_; }

 private:
  fs::path file_;
  fs::perms old_ = fs::perms::none;
  bool made_ = false, immutable_ = false;
};

const char *const picture_verbs[] = {"render", "sheet", "panel", "sweep"};

}  // namespace

// An old picture is replaced by the new one, keeps its permissions, and
// the folder holds nothing else afterwards.
TEST(OutputFiles, AnOldPictureIsReplacedWholeAndKeepsItsPermissions) {
  for (const std::string verb : picture_verbs) {
    SCOPED_TRACE(verb);
    const std::string picture = fresh_picture(verb);
    const fs::path dir = fresh_folder("replace-" + verb), out = dir / "picture";
    spill(out, std::string(300000, 'x'));  // longer than any of the pictures
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const HostRun r = run_host(writing(verb, out.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(out) == picture);
    EXPECT_EQ(permissions_of(out), 0640u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"picture"});
  }
}

// A link is followed: the file it names gets the picture and the link
// stays a link, also when the file is not there yet.
TEST(OutputFiles, ALinkStaysALinkAndTheFileItNamesGetsThePicture) {
  const std::string picture = fresh_picture("render");
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "over an old picture" : "to a file not yet there");
    const fs::path dir = fresh_folder(target_exists ? "link-old" : "link-new");
    fs::create_directory(dir / "pictures");
    if (target_exists) spill(dir / "pictures" / "tach.png", "old");
    fs::create_symlink("pictures/tach.png", dir / "latest.png");
    const HostRun r = run_host(writing("render", (dir / "latest.png").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "latest.png"));
    EXPECT_TRUE(slurp(dir / "pictures" / "tach.png") == picture);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"latest.png", "pictures"}));
    EXPECT_EQ(names_in(dir / "pictures"), std::set<std::string>{"tach.png"});
  }
}

// A write that fails part way (here the file-size limit, as a full disk
// would) leaves the old picture as it was and no temporary file.
TEST(OutputFiles, AWriteThatFailsKeepsTheOldPictureWhole) {
  for (const std::string verb : picture_verbs) {
    SCOPED_TRACE(verb);
    const fs::path dir = fresh_folder("fail-" + verb), out = dir / "picture";
    const std::string old = "the old picture, kept";
    spill(out, old);
    HostRun r;
    {
      const FileSizeLimit limit(4096);
      r = run_host(writing(verb, out.string()));
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gaugehost: cannot write " + out.string() + ": File too large\n");
    EXPECT_EQ(slurp(out), old);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"picture"});
  }
}

// A file this process may not write is refused with one line, not
// replaced, even though its folder would let a new file be renamed over it.
TEST(OutputFiles, AFileThatMayNotBeWrittenIsRefusedNotReplaced) {
  for (const std::string verb : picture_verbs) {
    SCOPED_TRACE(verb);
    const fs::path dir = fresh_folder("refused-" + verb), out = dir / "picture";
    spill(out, "not to be written");
    const Unwritable guard(out);
    if (!guard.made()) GTEST_SKIP() << "cannot make a file this process may not write here";
    const HostRun r = run_host(writing(verb, out.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("gaugehost: cannot write " + out.string() + ": ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(out), "not to be written");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"picture"});
  }
}

// A file that may be written, in a folder that may not, cannot be replaced
// by a rename: refused, saying so, and left as it was.
TEST(OutputFiles, AFileInAFolderThatMayNotBeWrittenIsRefused) {
  const fs::path dir = fresh_folder("locked"), out = dir / "picture.png";
  spill(out, "kept");
  const Unwritable guard(dir);
  if (!guard.made()) GTEST_SKIP() << "cannot make a folder this process may not write here";
  const HostRun r = run_host(writing("render", out.string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gaugehost: cannot write " + out.string() +
                       ": no new file can be made beside it to replace it (" +
                       (::geteuid() == 0 ? "Operation not permitted" : "Permission denied") + ")\n");
  EXPECT_EQ(slurp(out), "kept");
}

// What a rename cannot replace is written straight through: a device, and
// a descriptor already open (standard output, here a pipe).
TEST(OutputFiles, DevicesAndOpenDescriptorsAreWrittenStraightThrough) {
  const std::string picture = fresh_picture("render");
  HostRun r = run_host(writing("render", "/dev/null"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  r = run_host(writing("render", "/dev/stdout"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == picture) << r.out.size() << " bytes on standard output";
}

// Names that cannot be a picture file: one line naming it, nothing made.
TEST(OutputFiles, ANameThatCannotBeAFileIsOneLine) {
  const fs::path dir = fresh_folder("names");
  fs::create_directory(dir / "folder");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  struct Case {
    std::string out, says;
  };
  const Case cases[] = {
      {(dir / "folder").string(), "Is a directory"},
      {(dir / "missing" / "").string(), "Is a directory"},
      {(dir / "missing" / "tach.png").string(), "No such file or directory"},
      {(dir / "loop-a").string(), "Too many levels of symbolic links"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out);
    const HostRun r = run_host(writing("render", c.out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gaugehost: cannot write " + c.out + ": " + c.says + "\n");
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"folder", "loop-a", "loop-b"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}
