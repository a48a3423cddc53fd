// The ways gaugehost gives up, and the exit status each one means: how we
// were called (1), an input that cannot be read or is broken (2). A module
// that reads but breaks a rule of the format (3) is `check`'s answer, not
// an error of the reader, and lives with the verbs (cli/cli.h).
#pragma once

#include <stdexcept>
#include <string>

#include "format/text.h"  // hex(), which nearly every message uses

namespace gaugehost {

// A file given to us cannot be read, or is not what it should be. The
// message names the file, or what was being read in it and where.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The module file is unreadable, truncated, malformed or hostile.
class ModuleError : public InputError {
 public:
  using InputError::InputError;
};

// The arguments ask for something that cannot be done: an unknown gauge, a
// malformed --set, an output file that cannot be written.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_bad_input = 2;
inline constexpr int exit_rules_broken = 3;
// Anything else that ends a run is a fault of gaugehost's own, never
// blamed on the input.
inline constexpr int exit_internal_fault = 4;

}  // namespace gaugehost
