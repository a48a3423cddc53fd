/*
 * Finds the gauge a user means by a typed name, trying looser readings in turn: the exact name,
 * the name in another case, a number in the gauge table, the beginning of a name. The first
 * reading that fits a single gauge wins; failure is a UsageError that lists gauges to choose from.
 */
#include "format/gauge_names.h"

#include <cctype>
#include <vector>

#include "format/errors.h"
#include "format/text.h"

namespace gaugehost {

namespace {

// The cast to unsigned char is required: tolower is undefined for negative values other than EOF,
// which a plain char above 127 can be.
std::string lower_case(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string quoted_names(const std::vector<const Gauge *> &gauges) {
  std::string names;
  for (const Gauge *g : gauges)
    names += (names.empty() ? "" : ", ") + std::to_string(g->index) + " \"" + printable(g->name) + "\"";
  return names.empty() ? "none" : names;
}

}  // namespace

const Gauge &require_gauge(const Module &module, const std::string &name) {
  std::vector<const Gauge *> all;
  // These point into the module's own records, as does the returned reference, so the module must
  // outlive the result.
  for (const Gauge &g : module.records.gauges) all.push_back(&g);
  const std::string in = " in " + module.pe.name();
  const std::string unknown = "no gauge named \"" + printable(name) + "\"" + in + " (gauges: " + quoted_names(all) + ")";
  if (name.empty()) throw UsageError(unknown);  // it would begin every name

  // The exact name first, so that a gauge whose name begins another's can
  // still be had; then the same name in another case.
  if (const Gauge *g = module.records.find_gauge(name)) return *g;
  const std::string wanted = lower_case(name);
  std::vector<const Gauge *> same, prefixed;
  for (const Gauge *g : all) {
    const std::string have = lower_case(g->name);
    if (have == wanted) same.push_back(g);
    // A name shorter than `wanted` compares unequal here, so it is never taken as a match.
    if (have.compare(0, wanted.size(), wanted) == 0) prefixed.push_back(g);
  }
  if (same.size() == 1) return *same.front();
  if (same.size() > 1)
    throw UsageError("gauge \"" + printable(name) + "\" fits " + quoted_names(same) + in +
                     " in another case; give the name exactly");

  // Digits alone are the gauge's place in the table.
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    // The length test comes before stoul, so a long run of digits cannot overflow and throw
    // something other than a UsageError. Leading zeros are accepted: "007" finds gauge 7.
    for (const Gauge *g : all)
      if (name.size() <= 9 && g->index == std::stoul(name)) return *g;
    throw UsageError("no gauge " + name + in + ", whose gauge table " +
                     (all.empty() ? std::string("is empty")
                                  : "runs from 0 to " + std::to_string(all.size() - 1) + " (gauges: " +
                                        quoted_names(all) + ")"));
  }

  // With "Altimeter" and "Altitude", "altim" finds the first and "alti" is ambiguous. Names of
  // digits alone never get this far.
  if (prefixed.size() == 1) return *prefixed.front();
  if (prefixed.size() > 1)
    throw UsageError("gauge \"" + printable(name) + "\" is ambiguous" + in + ": it begins the names of " +
                     quoted_names(prefixed) + "; give more of the name");
  throw UsageError(unknown);
}

}  // namespace gaugehost
