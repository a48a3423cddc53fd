// `gaugehost click` and `gaugehost call`, run as a user runs them: the
// installed program on the built module, and on a gauge module whose
// routines misbehave on purpose (each fault one line on stderr, status 2).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string host = KVL_HOST_PATH;
const std::string module_file = KVL_MODULE_PATH;
// The path is joined by literal concatenation, so KVL_FIXTURE_DIR has to be defined as a string
// literal.
const std::string hostile = KVL_FIXTURE_DIR "/HOSTILE.GAU";

struct Outcome {
  // Stays -1 when the command could not be started, and is -1 too when the shell did not exit
  // normally; no test expects that value.
  int status = -1;
  std::string out, err;
};

// Makes one shell word of `s`. Inside single quotes only the quote itself is special, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Runs gaugehost through the shell: stdout comes back through the pipe and stderr goes to a file,
// so the two stay apart without reading two pipes at once. The arguments are quoted, so names with
// spaces such as "Landing Gear" arrive whole.
Outcome run(const std::vector<std::string> &args) {
  // One file per test process: ctest runs several at once.
  const std::string err_file = ::testing::TempDir() + "sandbox_cli_stderr_" + std::to_string(getpid()) + ".txt";
  // A run that passes 60 seconds ends with timeout's status 124, which differs from the 0, 1 and 2
  // the tests expect, so a hang shows as a failure.
  std::string command = "timeout 60 ";
  command.append(quoted(host));
  for (const std::string &a : args) {
    command.push_back(' ');
    command.append(quoted(a));
  }
  command.append(" 2>");
  command.append(quoted(err_file));
  Outcome r;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  // pclose waits for the command to end, so the stderr file is complete when it is read below.
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

// The prefix counts only at the start of a line. Callers end it with a space, so that "result "
// matches a line whose first word is exactly that. The lines come back in output order, without
// their newlines.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// --- click on the built module ---------------------------------------------

struct ClickCase {
  const char *gauge;
  // May lie outside the gauge's face, negative values included; such a click is a miss, not an
  // error.
  int x, y;
  const char *event;  // the one send_event line, or null for no handler
};

class Click : public ::testing::TestWithParam<ClickCase> {};

// A hit and a miss both exit with status 0 and a silent stderr; only stdout tells them apart. A
// miss must say so and print neither an event nor a result, a hit must print exactly one of each.
TEST_P(Click, HitsTheBoxThatHoldsThePoint) {
  const ClickCase &c = GetParam();
  const Outcome r = run({"click", module_file, c.gauge, std::to_string(c.x), std::to_string(c.y)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto events = lines_starting(r.out, "send_event ");
  if (c.event == nullptr) {
    EXPECT_NE(r.out.find("no handler called"), std::string::npos) << r.out;
    EXPECT_TRUE(events.empty()) << r.out;
    EXPECT_TRUE(lines_starting(r.out, "result ").empty()) << r.out;
  } else {
    ASSERT_EQ(events.size(), 1u) << "exactly one event per click:\n" << r.out;
    EXPECT_EQ(events[0], c.event);
    EXPECT_EQ(lines_starting(r.out, "result "), std::vector<std::string>{"result 1"}) << r.out;
    EXPECT_EQ(r.out.find("no handler called"), std::string::npos) << r.out;
  }
}

// Box edges: a box (x, y, w, h) holds x to x+w-1 and y to y+h-1.
INSTANTIATE_TEST_SUITE_P(
    BuiltModule, Click,
    ::testing::Values(
        // Fuel-Selector: off 75,143 100x100; left 4,38 80x80; right 164,41 80x80; both 100,0 50x75.
        ClickCase{"Fuel-Selector", 126, 126, nullptr},  // the face centre
        ClickCase{"Fuel-Selector", 75, 143, "send_event 65962 0"},
        ClickCase{"Fuel-Selector", 174, 242, "send_event 65962 0"},
        ClickCase{"Fuel-Selector", 175, 242, nullptr},
        ClickCase{"Fuel-Selector", 74, 143, nullptr},
        ClickCase{"Fuel-Selector", 126, 243, nullptr},
        ClickCase{"Fuel-Selector", 40, 200, nullptr},   // lower half, left of the off box
        ClickCase{"Fuel-Selector", 210, 200, nullptr},  // lower half, right of it
        ClickCase{"Fuel-Selector", 4, 38, "send_event 65962 2"},
        ClickCase{"Fuel-Selector", 83, 117, "send_event 65962 2"},
        ClickCase{"Fuel-Selector", 84, 117, nullptr},
        ClickCase{"Fuel-Selector", 3, 38, nullptr},
        ClickCase{"Fuel-Selector", 164, 41, "send_event 65962 3"},
        ClickCase{"Fuel-Selector", 243, 120, "send_event 65962 3"},
        ClickCase{"Fuel-Selector", 243, 121, nullptr},
        ClickCase{"Fuel-Selector", 100, 0, "send_event 65962 1"},
        ClickCase{"Fuel-Selector", 149, 74, "send_event 65962 1"},
        ClickCase{"Fuel-Selector", 126, 75, nullptr},  // upper middle sector, below the top box
        ClickCase{"Fuel-Selector", 126, 100, nullptr},
        ClickCase{"Fuel-Selector", -1, -1, nullptr},
        ClickCase{"Fuel-Selector", 100000, -100000, nullptr},
        ClickCase{"Landing Gear", 126, 126, "send_event 65570 0"},
        ClickCase{"Tachometer", 126, 126, nullptr},  // no click areas
        ClickCase{"Altimeter", 0, 0, nullptr}),
    [](const ::testing::TestParamInfo<ClickCase> &info) {
      // gtest allows only letters, digits and underscores in a parameter name, and the names must
      // differ within the suite. The point keeps them apart: Fuel-Selector at -1, -1 becomes
      // Fuel_Selector__1__1.
      std::string name = std::string(info.param.gauge) + "_" + std::to_string(info.param.x) + "_" +
                         std::to_string(info.param.y);
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Each run is a new process, so nothing carries over from the first click to the second. The point
// 10, 50 lies in the left box, which holds x 4 to 83 and y 38 to 117.
TEST(Click, SameBoxTwiceSendsTheSameEventAgain) {
  for (int i = 0; i < 2; ++i) {
    const Outcome r = run({"click", module_file, "Fuel-Selector", "10", "50"});
    EXPECT_EQ(lines_starting(r.out, "send_event "), std::vector<std::string>{"send_event 65962 2"}) << r.out;
  }
}

// --- call on the built module ----------------------------------------------

struct CallCase {
  int routine;
  const char *arg;  // null: none given
  // Must contain the word FACE, since the test replaces it without checking that it was found.
  const char *service;  // the expected line, with FACE for the Tachometer's face
};

// Learns the face's address by running routine 1, whose service line ends with it, so no address
// is written into the cases. If the line is missing, the text returned holds the whole output; it
// matches no expected line, and the failure message then shows what went wrong.
std::string tachometer_face() {
  const Outcome r = run({"call", module_file, "Tachometer", "1"});
  const std::regex line("service 24 (0x[0-9a-f]{8})\n");
  std::smatch m;
  if (!std::regex_search(r.out, m, line)) return "(no face in: " + r.out + r.err + ")";
  return m[1];
}

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// CallCase. The null check matters because streaming a null char pointer is undefined.
void PrintTo(const CallCase &c, std::ostream *os) { *os << "routine " << c.routine << ' ' << (c.arg ? c.arg : ""); }

class Call : public ::testing::TestWithParam<CallCase> {};

// Checks the service line and the way the service's result travels back. The value given with
// --result must come out unchanged as the routine's own; 3735928559 is above 2147483647, so it
// would show as negative if it were printed as a signed word.
TEST_P(Call, NamesTheSlotAndArgumentsAndHandsBackTheResult) {
  const CallCase &c = GetParam();
  const std::string face = tachometer_face();
  std::string expected = c.service;
  expected.replace(expected.find("FACE"), 4, face);
  // Every gauge's routines pass the first gauge's face, whichever gauge.
  for (const char *gauge : {"Tachometer", "Fuel-Selector"}) {
    std::vector<std::string> args = {"call", module_file, gauge, std::to_string(c.routine)};
    if (c.arg) args.push_back(c.arg);
    args.insert(args.end(), {"--result", "3735928559"});
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << gauge << ": " << r.err;
    EXPECT_EQ(lines_starting(r.out, "service "), std::vector<std::string>{expected}) << gauge << ":\n" << r.out;
    EXPECT_EQ(lines_starting(r.out, "result "), std::vector<std::string>{"result 3735928559"}) << r.out;
    const auto count = lines_starting(r.out, "instructions ");
    ASSERT_EQ(count.size(), 1u) << r.out;
    // Skips the 13 characters of "instructions " to reach the number.
    EXPECT_GT(std::stoul(count[0].substr(13)), 3u) << r.out;
  }
}

// Only routines 2 and 5 are given a word. It may be decimal or hexadecimal and is printed as eight
// hex digits: 17 gives 0x00000011. When routine 2 gets none, it passes zero. The service numbers
// follow the routine up to 6 (routine + 23), but routine 7 uses 31, not 30.
INSTANTIATE_TEST_SUITE_P(BuiltModule, Call,
                         ::testing::Values(CallCase{1, nullptr, "service 24 FACE"},
                                           CallCase{2, "0xffffffff", "service 25 FACE 0xffffffff"},
                                           CallCase{2, nullptr, "service 25 FACE 0x00000000"},
                                           CallCase{3, nullptr, "service 26 FACE"},
                                           CallCase{4, nullptr, "service 27 FACE"},
                                           CallCase{5, "17", "service 28 FACE 0x00000011"},
                                           CallCase{6, nullptr, "service 29 FACE"},
                                           CallCase{7, nullptr, "service 31 FACE"}));

TEST(Call, TheFaceIsTheTachometersFirstElement) {
  // `dump` and `call` read the same records two ways.
  const Outcome dump = run({"dump", module_file});
  const std::string face = tachometer_face();
  EXPECT_NE(dump.out.find("static image at " + face), std::string::npos) << face;
}

struct UsageCase {
  // The word MODULE stands for the path of the built module and is replaced when the test runs.
  std::vector<std::string> args;
  int status;
};

void PrintTo(const UsageCase &c, std::ostream *os) {
  for (const std::string &a : c.args) *os << a << ' ';
}

class BadArguments : public ::testing::TestWithParam<UsageCase> {};

// The single newline counted in stderr and the "gaugehost: " at its start together mean one
// message line. Stdout must be empty, so the arguments have to be refused before anything is
// printed.
TEST_P(BadArguments, OneLineOnStderrAndTheStatus) {
  const UsageCase &c = GetParam();
  std::vector<std::string> args = c.args;
  for (std::string &a : args)
    if (a == "MODULE") a = module_file;
  const Outcome r = run(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

// Status 1 is for arguments that cannot be used, a gauge name the module lacks among them; status
// 2 is for a module file that cannot be opened. The numbers probe the limits: 0 and 8 lie just
// outside routines 1 to 7, and 0x100000000 is one more than the largest 32-bit word, 0xffffffff,
// which the cases above accept.
INSTANTIATE_TEST_SUITE_P(
    Sandbox, BadArguments,
    ::testing::Values(UsageCase{{"call", "MODULE", "Tachometer", "0"}, 1},
                      UsageCase{{"call", "MODULE", "Tachometer", "8"}, 1},
                      UsageCase{{"call", "MODULE", "Tachometer", "1", "5"}, 1},  // routine 1 takes no word
                      UsageCase{{"call", "MODULE", "Tachometer", "2", "-1"}, 1},
                      UsageCase{{"call", "MODULE", "Tachometer", "2", "0x100000000"}, 1},
                      UsageCase{{"call", "MODULE", "Tachometer", "2", "ten"}, 1},
                      UsageCase{{"call", "MODULE", "Tachometer", "1", "--result", "x"}, 1},
                      UsageCase{{"call", "MODULE", "No Such Gauge", "1"}, 1},
                      UsageCase{{"call", "/nonexistent/KVL.GAU", "Tachometer", "1"}, 2},
                      UsageCase{{"click", "MODULE", "Fuel-Selector", "x", "1"}, 1},
                      UsageCase{{"click", "MODULE", "Fuel-Selector", "1"}, 1},
                      UsageCase{{"click", "MODULE", "Fuel-Selector", "99999999999", "1"}, 1},
                      UsageCase{{"click", "MODULE", "No Such Gauge", "1", "1"}, 1},
                      UsageCase{{"click", "/nonexistent/KVL.GAU", "Fuel-Selector", "1", "1"}, 2}));

// --- A module whose routines misbehave ---------------------------------------

struct FaultCase {
  // The command line without the module path, which the test inserts after the command; the first
  // element must therefore be the command.
  std::vector<std::string> args;
  // A part of the stderr line, not the whole of it.
  const char *message;
};

void PrintTo(const FaultCase &c, std::ostream *os) {
  for (const std::string &a : c.args) *os << a << ' ';
}

class HostileModule : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HostileModule, EachFaultIsOneLineAndStatus2) {
  const FaultCase &c = GetParam();
  std::vector<std::string> args = c.args;
  // Turns call Hostile 1 into call, the fixture's path, Hostile, 1.
  args.insert(args.begin() + 1, hostile);
  const Outcome r = run(args);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Only result lines are ruled out; whatever else was printed before the fault is not checked.
  EXPECT_TRUE(lines_starting(r.out, "result ").empty()) << "no result from a routine that faulted:\n" << r.out;
}

// Faults are reached through each way into module code: a routine, a click handler and a value
// callback during render. The first message holds a code address, so it depends on where the
// fixture places routine 1; the import messages stop before the entry's address and do not.
INSTANTIATE_TEST_SUITE_P(
    Fixture, HostileModule,
    ::testing::Values(
        FaultCase{{"call", "Hostile", "1"}, "gauge routine 1 of \"Hostile\" failed: sandbox: routine at 0x30001000 ran past its budget"},
        FaultCase{{"call", "Hostile", "2", "9"}, "popped 0 bytes of arguments, not 4"},
        FaultCase{{"call", "Hostile", "3"}, "wrote into its code"},
        FaultCase{{"call", "Hostile", "4"}, "called an imported routine KERNEL32.dll!GetTickCount (import entry at "},
        FaultCase{{"call", "Hostile", "5"}, "jumped to 0x00000010, in unmapped memory"},
        FaultCase{{"call", "Hostile", "7"}, "jumped to 0x00000001"},
        FaultCase{{"click", "Hostile", "10", "10"}, "click handler of area 2 of \"Hostile\" failed"},
        FaultCase{{"click", "Hostile", "60", "10"}, "ran past its budget"},
        FaultCase{{"click", "Hostile", "200", "150"}, "called an imported routine KERNEL32.dll!GetTickCount (import entry at "},
        FaultCase{{"render", "Hostile", "-o", "/dev/null"}, "value callback of the icon"}));

// Shows that the sandbox refuses the faults and not the module: the same file runs normally
// wherever its code behaves. Routine 6 is the one left out of the fault cases above.
TEST(HostileModule, SoundRoutinesAmongThemStillRun) {
  const Outcome six = run({"call", hostile, "Hostile", "6"});
  EXPECT_EQ(six.status, 0) << six.err;
  EXPECT_EQ(lines_starting(six.out, "service ").size(), 1u) << six.out;

  // Two events from one handler, in the order sent; the first box in list
  // order wins where two overlap.
  for (const char *xy : {"110 10", "180 180"}) {
    // Split at the space into the two arguments: "110 10" gives 110 and 10.
    const std::string point = xy;
    const Outcome r = run({"click", hostile, "Hostile", point.substr(0, point.find(' ')),
                           point.substr(point.find(' ') + 1)});
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing whole vectors checks the order and the number of events as well as their values.
    EXPECT_EQ(lines_starting(r.out, "send_event "),
              (std::vector<std::string>{"send_event 1 2", "send_event 3 4"}))
        << r.out;
  }
  // The handler of area 2 faults, as the cases above expect, so this run ends with status 2. Only
  // the area named on stdout is checked here.
  const Outcome overlap = run({"click", hostile, "Hostile", "10", "10"});
  EXPECT_NE(overlap.out.find("area 2 "), std::string::npos) << overlap.out;

  // A click that calls no handler is an ordinary outcome even in this module: status 0 and the
  // same words as a miss on the built one.
  const Outcome null_handler = run({"click", hostile, "Hostile", "160", "10"});
  EXPECT_EQ(null_handler.status, 0) << null_handler.err;
  EXPECT_NE(null_handler.out.find("no handler called"), std::string::npos) << null_handler.out;
}

}  // namespace
