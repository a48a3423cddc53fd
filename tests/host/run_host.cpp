/*
 * Starts gaugehost as a child process with its stdout and stderr on two pipes, reads both to their
 * end, then reaps it and turns its wait status into a HostRun. The child's command is built from
 * the outside in: timeout, the runner, gaugehost, its arguments.
 */
#include "run_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

std::string host_path() { return KVL_HOST_PATH; }
std::string module_path() { return KVL_MODULE_PATH; }

HostRun run_host(const std::vector<std::string> &args, int kill_after_seconds, const std::vector<std::string> &runner) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    std::vector<std::string> all;
    if (kill_after_seconds > 0) all = {"timeout", "-s", "KILL", std::to_string(kill_after_seconds)};
    all.insert(all.end(), runner.begin(), runner.end());
    all.push_back(host_path());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of that pipe and the loop
  // below would not finish.
  close(out[1]);
  close(err[1]);
  HostRun r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the closed pipe is not polled again.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 137 is 128 + 9, the status that stands for SIGKILL.
  if (kill_after_seconds > 0 && (r.status == 124 || r.status == 137)) r.status = -1;  // timeout's own
  return r;
}
