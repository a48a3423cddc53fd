#include "cli/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gaugehost {

void add_set_option(CLI::App *verb, std::vector<std::string> &assignments) {
  verb->add_option("--set", assignments,
                   "TOKEN=VALUE: the host variable TOKEN holds VALUE (repeatable; a token "
                   "not set is 0)")
      ->type_name("TOKEN=VALUE")
      ->expected(1)  // one assignment per --set, so positionals after it stay positionals
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void apply_assignments(const std::vector<std::string> &assignments, VariableValues &values) {
  for (const std::string &a : assignments) {
    const auto eq = a.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == a.size())
      throw UsageError("--set " + a + ": expected TOKEN=VALUE, such as 390=2600");
    const std::string token_text = a.substr(0, eq), value_text = a.substr(eq + 1);
    errno = 0;
    char *end = nullptr;
    const unsigned long long token = std::strtoull(token_text.c_str(), &end, 0);
    if (errno || *end || token_text[0] == '-' || token_text[0] == '+' || token > 0xFFFFFFFFull)
      throw UsageError("--set " + a + ": token \"" + token_text + "\" is not a 32-bit number");
    // Only overflow makes a value unusable: strtod also reports a number too
    // small for a normal double, and that is still the number meant.
    const double value = std::strtod(value_text.c_str(), &end);
    if (end == value_text.c_str() || *end || !std::isfinite(value))
      throw UsageError("--set " + a + ": value \"" + value_text + "\" is not a finite number");
    values[static_cast<std::uint32_t>(token)] = value;
  }
}

const Gauge &require_gauge(const Module &module, const std::string &name) {
  if (const Gauge *g = module.records.find_gauge(name)) return *g;
  std::string names;
  for (const Gauge &g : module.records.gauges) names += (names.empty() ? "\"" : ", \"") + g.name + "\"";
  throw UsageError("no gauge named \"" + name + "\" in " + module.pe.name() + " (gauges: " +
                   (names.empty() ? "none" : names) + ")");
}

void add_scale_option(CLI::App *verb, int &scale) {
  verb->add_option("--scale", scale, "draw every pixel N times as wide and tall (1 to 8)")
      ->check(CLI::Range(1, 8));
}

}  // namespace gaugehost
