// The cross-built hostile modules, run through the installed gaugehost as a
// user runs it: every verb that reads the module meets each hostile record
// (a gauge table or element chain that points back into itself, a
// calibration count of a million), and the click handlers and value
// callback of HOSTILE.GAU that write or call what is not theirs or never
// return. Each must end in one line on stderr and exit status 2; the sound
// twin of the record fixtures, built from the same source without its
// fault, must read in every verb, so the fault alone is what is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <vector>

namespace {

const std::string host = KVL_HOST_PATH;
const std::string fixtures = KVL_FIXTURE_DIR;

struct Outcome {
  int status = -1;  // -1: killed, crashed or did not exit
  std::string out, err;
};

// gaugehost with `args`, killed if it has not finished in 30 s, so that a
// hang shows as a failed case instead of a stuck test.
Outcome run(const std::vector<std::string> &args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    std::vector<std::string> all = {"timeout", "-s", "KILL", "30", host};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("timeout", argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  for (int open_pipes = 2; open_pipes > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (r.status == 124 || r.status == 137) r.status = -1;  // timeout's own
  return r;
}

std::string temp_file(const std::string &name) {
  const auto dir = std::filesystem::temp_directory_path() / ("gaugehost-hostile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Every verb that reads a module, on the one gauge the record fixtures hold.
std::vector<std::vector<std::string>> every_verb(const std::string &module, const std::string &gauge) {
  const std::string png = temp_file("out.png"), gif = temp_file("out.gif");
  return {{"list", module},
          {"dump", module},
          {"dump", "--json", module},
          {"needles", module, gauge},
          {"render", module, gauge, "-o", png},
          {"panel", module, "-o", png},
          {"click", module, gauge, "1", "1"},
          {"call", module, gauge, "1"},
          {"sheet", module, gauge, "-o", png},
          {"sweep", module, gauge, "--frames", "2", "-o", gif}};
}

std::string joined(const std::vector<std::string> &args) {
  std::string line;
  for (const std::string &a : args) line += a + ' ';
  return line;
}

}  // namespace

TEST(HostileModules, EachHostileRecordIsOneLineAndStatus2InEveryVerb) {
  struct Case {
    const char *file;
    const char *says;
  };
  const Case cases[] = {
      {"LOOPING_TABLE.GAU", "reading gauge header 1 name at address 0x0: the address is outside the image"},
      {"LOOPING_CHAIN.GAU", "this element was reached before: the gauge's element lists loop or share an element"},
      {"MILLION_CALIBRATION.GAU", "calibration table of 1000000 entries at address"},
      {"TABLE_AS_ELEMENTS.GAU", "unknown element type 700"},
  };
  for (const Case &c : cases) {
    for (const std::vector<std::string> &args : every_verb(fixtures + "/" + c.file, "Records")) {
      SCOPED_TRACE(joined(args));
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(temp_file("out.png")));
  EXPECT_FALSE(std::filesystem::exists(temp_file("out.gif")));
}

TEST(HostileModules, TheSoundTwinReadsInEveryVerb) {
  for (const std::vector<std::string> &args : every_verb(fixtures + "/SOUND_RECORDS.GAU", "Records")) {
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    // Its routines are null, which `call` names as such; everything else reads.
    if (args[0] == "call") {
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("names no routine 1"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const Outcome list = run({"list", fixtures + "/SOUND_RECORDS.GAU"});
  EXPECT_EQ(list.out, "Records\n");
  const Outcome needles = run({"needles", fixtures + "/SOUND_RECORDS.GAU", "Records", "--set", "390=100"});
  EXPECT_EQ(needles.out, "2 390 100 90.000\n");
}

TEST(HostileModules, HandlersAndCallbacksThatOverstepAreOneLineAndStatus2) {
  struct Case {
    std::vector<std::string> args;  // HOSTILE.GAU goes after the verb
    const char *says;
  };
  const std::string png = temp_file("hostile.png");
  const Case cases[] = {
      {{"click", "Hostile", "210", "10"},
       "click handler of area 7 of \"Hostile\" failed: sandbox: routine at 0x30001068 wrote 4 bytes at 0x60000000, "
       "in unmapped memory"},
      {{"click", "Hostile", "210", "60"}, "click handler of area 8 of \"Hostile\" failed: sandbox: routine at "
                                          "0x3000107a wrote 4 bytes at"},
      {{"click", "Hostile", "210", "110"},
       "click handler of area 9 of \"Hostile\" failed: sandbox: routine at 0x30001091 wrote into its code"},
      {{"click", "Hostile", "210", "160"},
       "click handler of area 10 of \"Hostile\" failed: sandbox: routine at 0x300010a3 called an imported routine"},
      {{"render", "Hostile Loop", "-o", png}, "ran past its budget of 1000000 instructions"},
      {{"sweep", "Hostile Loop", "--frames", "2", "-o", temp_file("hostile.gif")},
       "ran past its budget of 1000000 instructions"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, fixtures + "/HOSTILE.GAU");
    SCOPED_TRACE(joined(args));
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A handler that faults hands back no result.
    EXPECT_EQ(r.out.find("result "), std::string::npos) << r.out;
  }
  // The write onto the services table is named as that, not as some stray
  // address.
  const Outcome services = run({"click", fixtures + "/HOSTILE.GAU", "Hostile", "210", "60"});
  EXPECT_NE(services.err.find("in the panel services table"), std::string::npos) << services.err;
  // The looping value callback is named as the icon's.
  const Outcome loop = run({"render", fixtures + "/HOSTILE.GAU", "Hostile Loop", "-o", png});
  EXPECT_NE(loop.err.find("the value callback of the icon at"), std::string::npos) << loop.err;
  EXPECT_FALSE(std::filesystem::exists(png));
}
