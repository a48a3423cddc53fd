// Names for people: a gauge by its name in any case, a prefix or its index;
// a variable by its short name; `vars` listing what the gauges show. All
// through gaugehost run on the built module.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "sim/variables.h"
#include "users_support.h"

using nlohmann::json;

namespace {

// Counts newline characters, not lines of text, so a last line without its newline is not counted.
// A check for 1 therefore asks for one line that is also ended.
std::size_t lines_in(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

// One way of naming a gauge and what must come of it. For an error, an empty `error_lists` means
// that the message must list as many gauges as the module has; otherwise it must list exactly as
// many as are given here.
struct GaugeNameCase {
  const char *given;
  const char *means;  // the gauge it names, or null for a usage error
  std::vector<std::string> error_lists = {};  // gauge names the error must list
};

// `vars MODULE GAUGE --json` names the gauge it took: each variable lists
// the gauges that show it.
void expect_gauge_name(const std::string &module, const GaugeNameCase &c, std::size_t gauges_in_module) {
  // The cases share this helper, so the trace tells which one failed. An ASSERT below returns from
  // the helper alone, and the caller's loop goes on to its next case.
  SCOPED_TRACE(std::string("gauge \"") + c.given + "\"");
  const HostRun r = run_host({"vars", module, c.given, "--json"});
  if (c.means) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json list = json::parse(r.out);
    ASSERT_FALSE(list.empty());
    // The array must hold this gauge and no other. An empty list would pass this loop without a
    // check, hence the ASSERT before it.
    for (const json &v : list) EXPECT_EQ(v["gauges"], json::array({c.means}));
    return;
  }
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines_in(r.err), 1u) << r.err;
  // The message lists gauges as `INDEX "NAME"`.
  const std::regex entry(R"re(\d+ "[^"]*")re");
  // The pattern wants a number and a space before the quote, so the name echoed in `gauge "fuel"
  // is ambiguous` is not counted as a listed gauge.
  const auto listed = static_cast<std::size_t>(
      std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), entry), std::sregex_iterator()));
  for (const std::string &name : c.error_lists) EXPECT_NE(r.err.find("\"" + name + "\""), std::string::npos) << r.err;
  // An ambiguous prefix lists the gauges it fits and no others.
  EXPECT_EQ(listed, c.error_lists.empty() ? gauges_in_module : c.error_lists.size()) << r.err;
}

}  // namespace

TEST(Names, AGaugeIsItsNameInAnyCaseAPrefixOnlyItHasOrItsIndex) {
  // The prefixes fit from the first letter on and ignore case: "a" fits Altimeter and Airspeed,
  // while "vert speed" skips a word and fits nothing. "06" is read as index 6.
  const std::vector<GaugeNameCase> cases = {
      {"Vertical Speed Indicator", "Vertical Speed Indicator"},
      {"vertical speed INDICATOR", "Vertical Speed Indicator"},
      {"tachometer", "Tachometer"},
      {"vert", "Vertical Speed Indicator"},
      {"fuel-s", "Fuel-Selector"},
      {"FUEL Q", "Fuel Quantity"},
      {"engine temp/", "Engine Temp/Press"},
      {"0", "Tachometer"},
      {"11", "Fuel-Selector"},
      {"06", "Altimeter"},
      {"fuel", nullptr, {"Fuel Quantity", "Fuel-Selector"}},
      {"a", nullptr, {"Altimeter", "Airspeed"}},
      {"12", nullptr},
      {"tachometr", nullptr},
      {"", nullptr},
      {"vert speed", nullptr},
  };
  const std::size_t count = users::module_dump()["gauges"].size();
  // The index cases rest on this count: with 12 gauges, "11" is the last one and "12" is one past
  // the end, so it must be refused.
  ASSERT_EQ(count, 12u);
  for (const GaugeNameCase &c : cases) expect_gauge_name(module_path(), c, count);
}

TEST(Names, TheExactNameWinsOverAPrefixOfAnother) {
  // The Altimeter renamed "Air", which begins "Airspeed": "Air" and "air"
  // are it, "airs" the Airspeed, "ai" fits both.
  users::Scratch dir;
  const json &altimeter = users::dumped_gauge("Altimeter");
  // The new name goes over the old one in place. It is shorter, and its own zero byte ends it, so
  // the rest of "Altimeter" is left behind unread.
  users::Patch rename{altimeter["name_address"].get<std::uint64_t>(), {'A', 'i', 'r', 0}};
  const std::string module = dir.path("air.gau");
  users::write_patched_module(module, {rename});
  // Taken from the module before the change, which is enough because renaming a gauge does not
  // alter how many there are.
  const std::size_t count = users::module_dump()["gauges"].size();
  for (const GaugeNameCase &c : std::vector<GaugeNameCase>{{"Air", "Air"},
                                                          {"air", "Air"},
                                                          {"airs", "Airspeed"},
                                                          {"ai", nullptr, {"Air", "Airspeed"}}})
    expect_gauge_name(module, c, count);
}

// The verbs are read from the help text, so a new verb with a GAUGE argument is tested without
// being named here. "fuel" fits two gauges, which each of these verbs must refuse in the same
// words.
TEST(Names, EveryVerbThatTakesAGaugeTakesItThisWay) {
  const HostRun help = run_host({"--help"});
  // If the heading is gone, `find` gives npos and `substr` throws, so the test fails instead of
  // finding no verbs.
  std::istringstream lines(help.out.substr(help.out.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  int verbs = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string verb;
    if (line.rfind("  ", 0) != 0 || !(words >> verb)) continue;
    const std::string verb_help = run_host({verb, "--help"}).out;
    // The newline and the two spaces tie the match to an entry in the list of arguments, not to
    // the word GAUGE in running text.
    if (verb_help.find("\n  GAUGE ") == std::string::npos) continue;
    SCOPED_TRACE(verb);
    ++verbs;
    EXPECT_NE(verb_help.find("a prefix that fits it alone"), std::string::npos) << verb_help;
    // A whole command line: each required positional after GAUGE gets 1,
    // a required output a file; then the gauge is the only thing wrong.
    std::vector<std::string> args = {verb, module_path(), "fuel"};
    // The text starts at the newline before GAUGE, so the first read below gives an empty line and
    // the second GAUGE's own line. Both are dropped, and the loop begins with the argument after
    // it.
    std::istringstream help_lines(verb_help.substr(verb_help.find("\n  GAUGE ")));
    std::string help_line;
    std::getline(help_lines, help_line);
    std::getline(help_lines, help_line);
    // Stops at the first line that is not indented, so options under a later heading add no
    // arguments. The pattern allows exactly two spaces before the first word, which passes over
    // wrapped description lines indented further.
    while (std::getline(help_lines, help_line) && help_line.rfind("  ", 0) == 0)
      if (std::regex_search(help_line, std::regex("^  \\S.* REQUIRED( |$)"))) args.push_back("1");
    users::Scratch dir;
    // Without its required output, a verb could complain about the missing option and never get to
    // the gauge name.
    if (verb_help.find("-o,--output TEXT REQUIRED") != std::string::npos) args.insert(args.end(), {"-o", dir.path("out")});
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_in(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("gauge \"fuel\" is ambiguous"), std::string::npos) << r.err;
    // For a verb given `-o`, this shows that the gauge is refused before any output file is made.
    EXPECT_FALSE(users::file_exists(dir.path("out")));
  }
  // Guards against a change in the help layout that makes the loop skip the verbs and pass with
  // nothing checked.
  EXPECT_GE(verbs, 7);
}

// With status 0, `err` is the whole of stderr; with any other status it is only a part that must
// occur in it, and `same_as` is null.
struct SetCase {
  std::vector<std::string> set;  // the --set arguments
  int status;
  const char *err;      // what stderr holds ("" for nothing)
  const char *same_as;  // an assignment giving the same needles, or null
};

TEST(Names, SetTakesAShortNameOrATokenNumber) {
  // 0x41 is 4 * 16 + 1 = 65, so the first three cases set the same variable by short name, by name
  // in capitals and by hexadecimal token.
  const std::vector<SetCase> cases = {
      {{"vsi=-650"}, 0, "", "65=-650"},
      {{"VSI=-650"}, 0, "", "65=-650"},
      {{"0x41=-650"}, 0, "", "65=-650"},
      {{"vsi=-650", "65=300"}, 0, "", "65=300"},  // one variable: the later wins
      {{"vertical=-650"}, 1, "no variable named \"vertical\" (names: rpm, manifold,", nullptr},
      {{"fuel_selecter=1"}, 1, "no variable named \"fuel_selecter\"", nullptr},
      // A variable the gauge does not show: done, and a warning says so.
      {{"vsi=-650", "rpm=2600"}, 0, "gaugehost: warning: --set rpm=2600: gauge \"Vertical Speed Indicator\" shows no rpm (390), so it changes nothing there\n", "65=-650"},
      {{"vsi=-650", "7=1"}, 0, "gaugehost: warning: --set 7=1: gauge \"Vertical Speed Indicator\" shows no 7, so it changes nothing there\n", "65=-650"},
  };
  for (const SetCase &c : cases) {
    std::vector<std::string> args = {"needles", module_path(), "vert", "--json"};
    std::string shown;
    // The comma keeps both steps in the loop body. Each assignment gets its own `--set`, in the
    // order given, which the case where the later one wins depends on.
    for (const std::string &a : c.set) args.insert(args.end(), {"--set", a}), shown += a + " ";
    SCOPED_TRACE(shown);
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(lines_in(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("vsi"), std::string::npos) << "the names are listed: " << r.err;
      // Must leave here: `same_as` is null for these cases, and the run below makes a std::string
      // from it.
      continue;
    }
    EXPECT_EQ(r.err, c.err);
    const HostRun same = run_host({"needles", module_path(), "Vertical Speed Indicator", "--json", "--set", c.same_as});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(r.out, same.out);
  }
}

TEST(Names, RpmAnd390GiveTheSameNeedles) {
  const HostRun by_name = run_host({"needles", module_path(), "Tachometer", "--set", "rpm=2600", "--json"});
  const HostRun by_token = run_host({"needles", module_path(), "Tachometer", "--set", "390=2600", "--json"});
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(by_name.out, by_token.out);
  const json needles = json::parse(by_name.out);
  ASSERT_EQ(needles.size(), 2u);
  for (const json &n : needles) {
    EXPECT_EQ(n["token"], 390);
    EXPECT_EQ(n["name"], "rpm");
    EXPECT_EQ(n["value"], 2600.0);
  }
  // Two runs that are wrong in the same way would still agree with each other, so the second
  // needle's angle is also held to a fixed number.
  EXPECT_NEAR(needles[1]["angle"].get<double>(), 214.670, 0.001);
}

// Works out from the module dump what `vars` should say, merging the elements of all gauges by
// token, and then compares that with the JSON, the built-in variable list and the README.
TEST(Names, VarsListsWhatTheGaugesShowWithTheRangeOfTheirTables) {
  const HostRun r = run_host({"vars", module_path(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json list = json::parse(r.out);
  // What the records say each token spans, and which gauges show it.
  struct Shown {
    // `low` is set before `high`, so the range starts as +infinity to -infinity. It stays upside
    // down until a table value is seen, which is how a variable with no table is told apart
    // further down.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    std::uint32_t frames = 0;
    std::set<std::string> gauges;
  };
  std::map<std::uint32_t, Shown> expected;
  for (const json &g : users::module_dump()["gauges"])
    for (const json &e : g["elements"]) {
      if (!e.contains("variable") || e["variable"]["token"] == 0) continue;
      // The first use of a token creates its entry and later ones add to it, so a variable shown
      // by several gauges ends up with all their names and one range over all their tables.
      Shown &s = expected[e["variable"]["token"].get<std::uint32_t>()];
      s.gauges.insert(g["name"].get<std::string>());
      if (e.contains("frame_count")) s.frames = std::max(s.frames, e["frame_count"].get<std::uint32_t>());
      if (e.contains("calibration_table"))
        for (const json &c : e["calibration_table"]) {
          s.low = std::min(s.low, c["value"].get<double>());
          s.high = std::max(s.high, c["value"].get<double>());
        }
    }
  // The loop below goes over the listed variables only, so one that `vars` leaves out shows up
  // here, as a shorter list.
  ASSERT_EQ(list.size(), expected.size());
  EXPECT_EQ(expected.size(), 14u);
  const std::string readme = [] {
    std::ifstream in(KVL_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  for (const json &v : list) {
    const std::uint32_t token = v["token"];
    SCOPED_TRACE(token);
    // Has to come before the lookup, since `expected[token]` would quietly add an empty entry for
    // an unknown token.
    ASSERT_TRUE(expected.count(token));
    const Shown &s = expected[token];
    const gaugehost::SimulatorVariable *known = gaugehost::find_variable(token);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(v["name"], known->name);
    EXPECT_EQ(v["unit"], known->unit);
    EXPECT_EQ(v["meaning"], known->meaning);
    EXPECT_EQ(v["cruise"], known->cruise);
    EXPECT_EQ(std::set<std::string>(v["gauges"].begin(), v["gauges"].end()), s.gauges);
    // True once any table value was seen, so tables take precedence over icon frames where a
    // variable has both.
    if (s.high >= s.low) {
      EXPECT_EQ(v["range_from"], "calibration tables");
      EXPECT_EQ(v["low"], s.low);
      EXPECT_EQ(v["high"], s.high);
    } else {
      EXPECT_EQ(v["range_from"], "icon frames");
      EXPECT_EQ(v["low"], 0.0);
      // Frames count from 0, so five frames give a range of 0 to 4.
      EXPECT_EQ(v["high"], s.frames - 1.0);
    }
    // The README's table of names agrees.
    EXPECT_NE(readme.find("| `" + std::string(known->name) + "` | " + std::to_string(token) + " | "), std::string::npos);
  }

  // The text: a header, then one line per variable, token and name first.
  const HostRun engine = run_host({"vars", module_path(), "engine"});
  ASSERT_EQ(engine.status, 0) << engine.err;
  std::istringstream lines(engine.out);
  std::string line, token, name;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("token  name ", 0), 0u) << line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    words >> token >> name;
    rows.push_back(token + " " + name);
    EXPECT_NE(line.find("Engine Temp/Press"), std::string::npos) << line;
  }
  // Compares the rows as a whole, so a missing, extra or reordered variable fails too.
  EXPECT_EQ(rows, (std::vector<std::string>{"416 engine_temp", "418 pressure_15", "425 pressure_3"}));
}

// The byte 0xF6 never occurs in valid UTF-8, and EF BF BD is U+FFFD, the replacement character.
// Only the bad byte is replaced; the letters round it stay.
TEST(Names, VarsWritesAGaugeNameThatIsNotUtf8WithAReplacementCharacter) {
  users::Scratch dir;
  const std::string module = dir.path("latin1.gau");
  users::write_patched_module(module, {{users::dumped_gauge("Altimeter")["name_address"].get<std::uint64_t>(),
                                        {'H', 0xF6, 'h', 'e', 0}}});
  // The gauge is picked by its index, so the test does not depend on matching the broken name.
  const HostRun r = run_host({"vars", module, "6", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)[0]["gauges"], json::array({"H\xEF\xBF\xBDhe"}));
}

// A --set past every table is told with the range `vars` gives; one that
// falls between two tables of one variable, with each table's own.
TEST(Names, ASetOutsideEveryTableNamesTheRangeTheTablesCover) {
  users::Scratch dir;
  const std::string module = dir.path("apart.gau");
  // The Tachometer's long hand turned into a table from 20000 to 30000,
  // apart from the short hand's 0 to 10000.
  const std::vector<json> hands = users::dumped_needles("Tachometer");
  ASSERT_EQ(hands.size(), 2u);
  const json &table = hands[1]["calibration_table"];
  ASSERT_EQ(table.size(), 2u);
  constexpr std::uint64_t value_offset = 0x08;
  users::write_patched_module(module, {users::patch_f64(table[0]["address"].get<std::uint64_t>() + value_offset, 20000),
                                       users::patch_f64(table[1]["address"].get<std::uint64_t>() + value_offset, 30000)});
  const HostRun vars = run_host({"vars", module, "tach", "--json"});
  ASSERT_EQ(vars.status, 0) << vars.err;
  // The JSON gives one range for both tables, so the gap between 10000 and 20000 does not show in
  // it. The warnings below have to tell of it.
  EXPECT_EQ(json::parse(vars.out)[0]["high"], 30000.0);

  const std::string warning = "gaugehost: warning: --set rpm=";
  const std::string tables = " is outside the calibration tables of gauge \"Tachometer\", which cover rpm (390) from ";
  struct Case {
    const char *value;
    std::string err;
  };
  // 15000 lies in the gap, so both ranges are named; 30001 and -5 lie beyond everything, so the
  // outer range is enough. 25000 is in the second table and 10000 is the very end of the first,
  // and neither draws a warning.
  const Case cases[] = {
      {"15000", warning + "15000: 15000" + tables + "0 to 10000 or from 20000 to 30000\n"},
      {"30001", warning + "30001: 30001" + tables + "0 to 30000\n"},
      {"-5", warning + "-5: -5" + tables + "0 to 30000\n"},
      {"25000", ""},
      {"10000", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    const HostRun r = run_host({"needles", module, "tach", "--set", std::string("rpm=") + c.value});
    // A value outside the tables only warns: the run still succeeds and prints a line for each of
    // the two hands.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  }
}
