// The shared angle table, readings.tsv: one test per row, each running
// `gaugehost needles ... --json` on the built module and comparing one
// needle's angle. The file's header says how a row is written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

#include "run_host.h"

namespace {

// The table is loaded before the tests run, since each row becomes a test of its own. A row that
// cannot be read is therefore not dropped or thrown on: it travels on with its problem filled in,
// and its test fails with that text. A good row is turned into a command line, run as a separate
// host process, and the angle in the JSON it prints is compared around the circle.
struct Reading {
  int line = 0;
  std::string gauge;
  std::vector<std::string> assignments;
  std::size_t needle = 0;
  double angle = 0, tolerance = 0;
  std::string note;
  std::string problem;  // why the row could not be read, if it could not
};

std::vector<std::string> split(const std::string &s, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, by)) parts.push_back(part);
  // getline gives no empty last part when the text ends in the separator. Adding it keeps a row
  // with an empty note at six columns instead of five.
  if (!s.empty() && s.back() == by) parts.emplace_back();
  return parts;
}

bool to_number(const std::string &s, double &out) {
  std::size_t used = 0;
  try {
    out = std::stod(s, &used);
  } catch (...) {
    return false;
  }
  // stod stops at the first character it cannot use: "12abc" gives 12 with 2 of 5 characters used,
  // and is refused. It also accepts "nan" and "inf", which isfinite turns away.
  return used == s.size() && std::isfinite(out);
}

std::vector<Reading> load_readings() {
  std::vector<Reading> rows;
  std::ifstream in(KVL_READINGS_PATH);
  if (!in) {
    // A missing file still gives one row, so the failure shows the path.
    Reading r;
    r.problem = "cannot open " KVL_READINGS_PATH;
    return {r};
  }
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    // Files with Windows line ends leave a carriage return, which would otherwise become part of
    // the note.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    Reading r;
    r.line = line;
    const auto cols = split(text, '\t');
    // Read as a double so that "1.5" and "-1" are seen and refused below instead of being cut to a
    // valid index.
    double needle = -1;
    if (cols.size() != 6) {
      r.problem = "expected 6 tab-separated columns, found " + std::to_string(cols.size());
    } else if (!to_number(cols[2], needle) || needle < 0 || needle != std::floor(needle)) {
      r.problem = "needle index \"" + cols[2] + "\" is not a whole number";
    } else if (!to_number(cols[3], r.angle)) {
      r.problem = "angle \"" + cols[3] + "\" is not a number";
    } else if (!to_number(cols[4], r.tolerance) || r.tolerance < 0) {
      r.problem = "tolerance \"" + cols[4] + "\" is not a number of at least 0";
    } else {
      // Set only once every column is good, so a row with a problem has an empty gauge name.
      r.gauge = cols[0];
      r.needle = static_cast<std::size_t>(needle);
      r.note = cols[5];
      if (cols[1] != "-")
        for (const std::string &a : split(cols[1], ' '))
          if (!a.empty()) r.assignments.push_back(a);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// How a row appears in test listings and failures.
void PrintTo(const Reading &r, std::ostream *out) {
  *out << "readings.tsv line " << r.line << ": " << r.gauge << " needle " << r.needle;
}

// The smaller way round between two dial angles.
double dial_gap(double a, double b) {
  // Angles 350 and 10 differ by 340, and 360 - 340 gives the true gap of 20. fmod first brings
  // differences of more than a full turn below 360.
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

class Readings : public testing::TestWithParam<Reading> {};

TEST_P(Readings, NeedleShowsTheExpectedAngle) {
  const Reading &r = GetParam();
  ASSERT_TRUE(r.problem.empty()) << "readings.tsv line " << r.line << ": " << r.problem;
  std::vector<std::string> args = {"needles", module_path(), r.gauge, "--json"};
  for (const std::string &a : r.assignments) args.insert(args.end(), {"--set", a});
  const HostRun run = run_host(args);
  ASSERT_EQ(run.status, 0) << "readings.tsv line " << r.line << ": " << run.err;
  const auto needles = nlohmann::json::parse(run.out);
  // Stops the test before an index past the end of the JSON array is used.
  ASSERT_LT(r.needle, needles.size()) << "readings.tsv line " << r.line << ": \"" << r.gauge << "\" has "
                                      << needles.size() << " needles";
  const double angle = needles[r.needle]["angle"].get<double>();
  EXPECT_LE(dial_gap(angle, r.angle), r.tolerance)
      << "readings.tsv line " << r.line << " (" << r.note << "): needle " << r.needle << " of \"" << r.gauge
      << "\" stands at " << angle << ", expected " << r.angle << " +- " << r.tolerance;
}

std::string row_name(const testing::TestParamInfo<Reading> &info) {
  std::string name = "line" + std::to_string(info.param.line) + "_";
  // isalnum is undefined for negative values, which a plain char can hold.
  for (char c : info.param.gauge) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Readings, testing::ValuesIn(load_readings()), row_name);

}  // namespace
