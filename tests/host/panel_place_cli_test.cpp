// `gaugehost place` as users run it, on a copy of the sample panel.cfg:
// one line changed, as diff sees it, the old file kept as .bak, and every
// refusal leaving the file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "run_host.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using testfiles::slurp;
using testfiles::spill;

fs::path fresh_folder(const std::string &name) { return testfiles::fresh_folder("gaugehost-place", name); }

}  // namespace

TEST(PlaceVerb, ChangesExactlyOneLineAndKeepsTheOldFileAsBak) {
  const fs::path dir = fresh_folder("place");
  const fs::path cfg = dir / "panel.cfg";
  const std::string original = slurp(fs::path(KVL_SOURCE_DIR) / "dist" / "panel.cfg");
  spill(cfg, original);
  spill(dir / "original.cfg", original);
  // Runs the system's diff against the untouched copy, so the expected texts below are in its
  // default format. When popen fails the result is empty, which then fails the comparison.
  auto diff = [&] {
    std::string out;
    FILE *p = ::popen(("diff " + (dir / "original.cfg").string() + " " + cfg.string()).c_str(), "r");
    // fgets takes at most 511 characters at a time; a longer line arrives in pieces that the
    // appending joins again.
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (p) ::pclose(p);
    return out;
  };

  // W and H are left out, so the 150, 150 already on the line must stay.
  const HostRun moved = run_host({"place", cfg.string(), "MAIN_PANEL", "gauge01", "210", "20"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(diff(),
            "19c19\n"
            "< gauge01=KVL_TUREN!Altimeter,                200,  20, 150, 150\n"
            "---\n"
            "> gauge01=KVL_TUREN!Altimeter,                210,  20, 150, 150\n");
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), original);

  // Starts again from the original bytes, so that the next diff holds the added line alone and not
  // the move as well.
  spill(cfg, original);
  const HostRun added = run_host({"place", cfg.string(), "0", "--add", "KVL_TUREN!Tachometer", "700", "-20", "90", "90"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(diff(), "33a34\n> gauge12=KVL_TUREN!Tachometer, 700, -20, 90, 90\n");

  struct Refused {
    std::vector<std::string> args;
    int status;
    const char *says;
  };
  // The rows run in order on the file left by the add above. The first one succeeds and so
  // rewrites the file, which is why the loop reads it again before every run.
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
    const std::string before = slurp(cfg);
    std::vector<std::string> args = {"place", cfg.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Only a refusal promises an untouched file; the row with status 0 is meant to change it.
    if (c.status != 0) {
      EXPECT_EQ(slurp(cfg), before) << c.says;
    }
  }
}
