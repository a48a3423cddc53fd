// Runs the installed gaugehost as a separate process and collects what it
// says, so the command-line tests exercise exactly what users run.
#pragma once

#include <string>
#include <vector>

struct HostRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
};

// gaugehost with these arguments (no shell in between). With a time limit
// it is killed once that many seconds have passed, and the status is -1, so
// a hang shows as a failed case instead of a stuck test. `runner`, when
// given, is a program and its arguments that run gaugehost in turn (setpriv
// to run it as another user).
HostRun run_host(const std::vector<std::string> &args, int kill_after_seconds = 0,
                 const std::vector<std::string> &runner = {});

// The built module and host, as CMake placed them.
std::string host_path();
std::string module_path();
