// A gauge's records as `gaugehost dump --json` decodes them, by offset,
// against a table that reads like the gauge's description
// (tests/host/expected/<gauge>.json).
//
// Every key of the table must be in the dump with that value; arrays match
// entry by entry and must be of the same length. Addresses, which the build
// decides, are named by role:
//   "@gauge"            this gauge's header
//   "@element:N"        the Nth element of its chain, in drawing order
//   "@failures_of:N"    the same failure list as element N's (a shared list)
//   "@code"             an address in one of the module's executable sections
//   "@shared_routines"  the same seven routines as the first gauge's
// and a value the description gives rounded, such as a direction, as
//   {"approx": 18.99, "within": 0.005}.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_host.h"

namespace dumptables {

using nlohmann::json;

inline const json &module_dump() {
  static const json d = [] {
    const HostRun r = run_host({"dump", module_path(), "--json"});
    if (r.status != 0) throw std::runtime_error("gaugehost dump failed: " + r.err);
    return json::parse(r.out);
  }();
  return d;
}

inline const json &dumped_gauge(const json &d, const std::string &name) {
  for (const json &g : d.at("gauges"))
    if (g.at("name") == name) return g;
  throw std::runtime_error("the dump has no gauge \"" + name + "\"");
}

inline bool in_code(const json &d, std::uint64_t address) {
  const std::uint64_t base = d.at("headers").at("image_base").get<std::uint64_t>();
  for (const json &s : d.at("sections")) {
    if (!s.at("executable").get<bool>()) continue;
    const std::uint64_t start = base + s.at("rva").get<std::uint64_t>();
    if (address >= start && address < start + s.at("virtual_size").get<std::uint64_t>()) return true;
  }
  return false;
}

inline void match(const json &d, const json &gauge, const json &want, const json &got,
                  const std::string &path, std::vector<std::string> &faults) {
  auto fault = [&](const std::string &what) { faults.push_back(path + ": " + what); };
  if (want.is_string() && want.get<std::string>().rfind('@', 0) == 0) {
    const std::string role = want.get<std::string>();
    if (role == "@shared_routines") {
      const json &first = d.at("gauges").at(0).at("routines");
      if (got != first) fault("routines differ from the first gauge's " + first.dump());
      for (const json &r : got)
        if (!r.is_number() || !in_code(d, r.get<std::uint64_t>()))
          fault("routine " + r.dump() + " is not code");
      return;
    }
    if (!got.is_number_unsigned() && !got.is_number_integer())
      return fault("not an address: " + got.dump());
    const std::uint64_t address = got.get<std::uint64_t>();
    const json &elements = gauge.at("elements");
    auto element_field = [&](const std::string &prefix, const char *field) -> const json * {
      const std::size_t n = std::stoul(role.substr(prefix.size()));
      if (n >= elements.size()) return nullptr;
      return &elements.at(n).at(field);
    };
    if (role == "@gauge") {
      if (address != gauge.at("address").get<std::uint64_t>()) fault("not this gauge's header");
    } else if (role.rfind("@element:", 0) == 0) {
      const json *a = element_field("@element:", "address");
      if (!a || address != a->get<std::uint64_t>()) fault("not " + role.substr(1) + " of the chain");
    } else if (role.rfind("@failures_of:", 0) == 0) {
      const json *a = element_field("@failures_of:", "failures");
      if (!a || address == 0 || address != a->get<std::uint64_t>())
        fault("not the failure list of element " + role.substr(13));
    } else if (role == "@code") {
      if (!in_code(d, address)) fault(std::to_string(address) + " is not in the module's code");
    } else {
      fault("unknown role " + role + " in the expected table");
    }
    return;
  }
  if (want.is_object() && want.contains("approx")) {
    if (!got.is_number()) return fault("not a number: " + got.dump());
    const double g = got.get<double>(), w = want.at("approx").get<double>();
    if (!(std::fabs(g - w) <= want.at("within").get<double>()))
      fault("got " + got.dump() + ", want " + want.dump());
    return;
  }
  if (want.is_object()) {
    if (!got.is_object()) return fault("not an object: " + got.dump());
    for (auto it = want.begin(); it != want.end(); ++it) {
      if (!got.contains(it.key()))
        fault("no \"" + it.key() + "\"");
      else
        match(d, gauge, it.value(), got.at(it.key()), path + "." + it.key(), faults);
    }
    return;
  }
  if (want.is_array()) {
    if (!got.is_array() || got.size() != want.size())
      return fault("want " + std::to_string(want.size()) + " entries, got " + got.dump());
    for (std::size_t i = 0; i < want.size(); ++i)
      match(d, gauge, want[i], got[i], path + "[" + std::to_string(i) + "]", faults);
    return;
  }
  if (got != want) fault("got " + got.dump() + ", want " + want.dump());
}

inline json expected_table(const std::string &file) {
  std::ifstream in(std::string(KVL_EXPECTED_DIR) + "/" + file);
  if (!in) throw std::runtime_error("cannot read the expected table " + file);
  return json::parse(in);
}

// Every way the dumped gauge `name` differs from the table `want`. The
// dumped gauge may be replaced, to show that a change is caught.
inline std::vector<std::string> faults_against(const json &d, const std::string &name, const json &want,
                                               const json *gauge = nullptr) {
  std::vector<std::string> faults;
  const json &g = gauge ? *gauge : dumped_gauge(d, name);
  match(d, g, want, g, name, faults);
  return faults;
}

// One gauge and its expected table, for a test parameterised over gauges.
struct DumpCase {
  const char *gauge;
  const char *table;
};

inline void PrintTo(const DumpCase &c, std::ostream *os) { *os << c.gauge; }

// The test's name for a case: its table's file name without ".json".
inline std::string dump_case_name(const ::testing::TestParamInfo<DumpCase> &p) {
  const std::string t = p.param.table;
  return t.substr(0, t.find('.'));
}

// Every way the dumped gauge differs from its table, each a test failure.
inline void expect_reads_like_table(const DumpCase &c) {
  for (const std::string &f : faults_against(module_dump(), c.gauge, expected_table(c.table)))
    ADD_FAILURE() << f;
}

// A dumped gauge changed by `apply` must no longer read like its table,
// while the same gauge unchanged does: the table is tight enough to notice.
inline void expect_change_caught(const char *what, const char *gauge, const char *table,
                                 const std::function<void(json &gauge)> &apply) {
  SCOPED_TRACE(what);
  const json want = expected_table(table);
  json changed = dumped_gauge(module_dump(), gauge);
  ASSERT_TRUE(faults_against(module_dump(), gauge, want, &changed).empty());
  apply(changed);
  EXPECT_FALSE(faults_against(module_dump(), gauge, want, &changed).empty());
}

}  // namespace dumptables
