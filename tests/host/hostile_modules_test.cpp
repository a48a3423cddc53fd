// The cross-built hostile modules, run through the installed gaugehost as a
// user runs it: every verb that reads the module meets each hostile record
// (a gauge table or element chain that points back into itself, a
// calibration count of a million), and the click handlers and value
// callback of HOSTILE.GAU that write or call what is not theirs or never
// return. Each must end in one line on stderr and exit status 2; the sound
// twin of the record fixtures, built from the same source without its
// fault, must read in every verb, so the fault alone is what is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_host.h"

namespace {

const std::string fixtures = KVL_FIXTURE_DIR;

using Outcome = HostRun;  // status -1: killed, crashed or did not exit

// gaugehost with `args`, killed if it has not finished in 30 s.
Outcome run(const std::vector<std::string> &args) { return run_host(args, 30); }

// A folder of this test process's own, made anew: a folder named by the
// process id alone may be one an earlier process of that id left behind,
// pictures and all.
std::string temp_file(const std::string &name) {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gaugehost-hostile-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return std::filesystem::path(pattern);
  }();
  return (dir / name).string();
}

// Every verb that reads a module, on the one gauge the record fixtures hold.
std::vector<std::vector<std::string>> every_verb(const std::string &module, const std::string &gauge) {
  const std::string png = temp_file("out.png"), gif = temp_file("out.gif");
  return {{"list", module},
          {"vars", module},
          {"vars", module, gauge, "--json"},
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
