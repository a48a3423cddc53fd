/*
 * Wraps the sandbox for command-line use: text becomes checked words, sandbox faults become
 * ModuleErrors, and recorded service calls become lines of text.
 */
#include "sim/routines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "format/errors.h"

namespace gaugehost {

std::uint32_t parse_word(const std::string &text, const std::string &what) {
  // strtoull sets errno on overflow but never clears it, so a stale value would reject good input.
  errno = 0;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The sign test is needed because strtoull negates in unsigned arithmetic, which can wrap a
  // large negative number into range.
  if (text.empty() || errno || *end || text[0] == '-' || text[0] == '+' || text[0] == ' ' || v > 0xFFFFFFFFull)
    throw UsageError(what + " \"" + text + "\" is not a 32-bit word (decimal or 0x hex)");
  return static_cast<std::uint32_t>(v);
}

SandboxResult run_routine(Sandbox &box, std::uint32_t routine, const std::vector<std::uint32_t> &args,
                          const std::string &what) {
  try {
    return box.call(routine, args);
  } catch (const SandboxError &e) {
    throw ModuleError(what + " failed: " + e.what());
  }
}

void print_service_calls(std::ostream &out, const SandboxResult &result) {
  for (const ServiceCallRecord &c : result.service_calls) {
    // The size test guards both reads of args.
    if (c.slot == 36 && c.args.size() == 2) {
      out << "send_event " << c.args[0] << ' ' << c.args[1] << '\n';
      continue;
    }
    out << "service " << c.slot;
    for (std::uint32_t a : c.args) {
      char word[16];
      std::snprintf(word, sizeof word, " 0x%08x", a);
      out << word;
    }
    out << '\n';
  }
}

}  // namespace gaugehost
