// The two ways gaugehost gives up, and the exit status each one means:
// something wrong with the module file (2) or with how we were called (1).
#pragma once

#include <stdexcept>
#include <string>

#include "format/text.h"  // hex(), which nearly every message uses

namespace gaugehost {

// The module file is unreadable, truncated, malformed or hostile. The message
// says what was being read and where.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments ask for something that cannot be done: an unknown gauge, a
// malformed --set, an output file that cannot be written.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_bad_module = 2;

}  // namespace gaugehost
