#include "panel/panel_lock.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "panel/panel_file.h"

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

// The paths to remove when the process stops, kept where a signal handler
// may read them: fixed slots, each claimed and released through an atomic
// state, no allocation. A save holds two or three at once (its lock, its
// temporary file, perhaps the copy that becomes the .bak), and the live
// panel saves one file at a time.
constexpr int slot_count = 16;
constexpr std::size_t longest_path = 4096;

enum SlotState : int { free_slot = 0, being_filled = 1, held = 2 };

struct Slot {
  std::atomic<int> state{free_slot};
  pid_t owner = 0;  // a forked child never removes its parent's files
  char path[longest_path] = {};
};

Slot slots[slot_count];

void remove_held_paths() {
  const pid_t self = ::getpid();
  for (Slot &s : slots)
    if (s.state.load(std::memory_order_acquire) == held && s.owner == self) ::unlink(s.path);
}

extern "C" void remove_held_paths_at_exit() { remove_held_paths(); }

extern "C" void remove_held_paths_and_stop(int signal_number) {
  remove_held_paths();
  // Stopped as the signal would have stopped it, so whoever started the
  // process still sees how it ended.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_removal_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(remove_held_paths_at_exit);
    for (const int signal_number : {SIGINT, SIGTERM}) {
      struct sigaction old {};
      if (::sigaction(signal_number, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;  // ignored, or the program's own
      struct sigaction removing {};
      removing.sa_handler = remove_held_paths_and_stop;
      sigemptyset(&removing.sa_mask);
      sigaddset(&removing.sa_mask, SIGINT);
      sigaddset(&removing.sa_mask, SIGTERM);
      ::sigaction(signal_number, &removing, nullptr);
    }
  });
}

std::string system_reason(int error) { return std::strerror(error); }

// The process id a lock holds, or 0 when it holds none (it is being made,
// or is not one of ours).
pid_t pid_in(int fd) {
  char text[32] = {};
  ssize_t n;
  do {
    n = ::pread(fd, text, sizeof text - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  long long pid = 0;
  ssize_t i = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + (text[i] - '0');
    if (pid > 0x7fffffff) return 0;
  }
  if (i == 0 || (i < n && text[i] != '\n')) return 0;
  return static_cast<pid_t>(pid);
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void flock_waiting(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// What was found where a lock could not be made.
struct ExistingLock {
  enum { gone, cleared, held } state = held;
  pid_t pid = 0;         // the process it names, or 0
  bool flocked = true;   // someone holds its flock
};

// Looks at the lock another saver made and clears it when it is stale: it
// names a process that no longer runs and nobody holds its flock. It is
// removed only while its flock is held here and only if the path still
// names that very file, so a lock made afresh in its place is never taken.
ExistingLock look_at(const fs::path &path) {
  ExistingLock found;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) found.state = ExistingLock::gone;
    return found;
  }
  found.pid = pid_in(fd);
  found.flocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!found.flocked && found.pid > 0 && !process_runs(found.pid)) {
    found.pid = pid_in(fd);  // as it is now that it cannot change
    struct stat opened {}, named {};
    if (found.pid > 0 && !process_runs(found.pid) && ::fstat(fd, &opened) == 0 &&
        ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        ::unlink(path.c_str()) == 0)
      found.state = ExistingLock::cleared;
  }
  ::close(fd);
  return found;
}

}  // namespace

RemovedAtExit::RemovedAtExit(const fs::path &path) {
  const std::string &text = path.native();
  if (text.size() >= longest_path) throw PanelFileError("cannot save: the path " + text + " is too long");
  install_removal_once();
  for (int i = 0; i < slot_count; ++i) {
    int expected = free_slot;
    if (!slots[i].state.compare_exchange_strong(expected, being_filled, std::memory_order_acq_rel)) continue;
    std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
    slots[i].owner = ::getpid();
    slots[i].state.store(held, std::memory_order_release);
    slot_ = i;
    return;
  }
  throw PanelFileError("cannot save " + text + ": too many saves at once");
}

RemovedAtExit::RemovedAtExit(RemovedAtExit &&other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

RemovedAtExit &RemovedAtExit::operator=(RemovedAtExit &&other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

RemovedAtExit::~RemovedAtExit() { release(); }

void RemovedAtExit::release() {
  if (slot_ < 0) return;
  slots[slot_].state.store(free_slot, std::memory_order_release);
  slot_ = -1;
}

PanelLock::PanelLock(const fs::path &file, const std::string &name, std::chrono::milliseconds patience)
    : path_(file.string() + ".lock") {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Registered before anything else: from here on a stop removes it.
      try {
        removal_ = RemovedAtExit(path_);
      } catch (...) {
        ::unlink(path_.c_str());
        ::close(fd);
        throw;
      }
      flock_waiting(fd);
      const std::string pid = std::to_string(::getpid()) + "\n";
      ssize_t n;
      do {
        n = ::write(fd, pid.data(), pid.size());
      } while (n < 0 && errno == EINTR);
      if (n != static_cast<ssize_t>(pid.size())) {
        const std::string reason = n < 0 ? system_reason(errno) : "a short write";
        removal_.release();
        ::unlink(path_.c_str());
        ::close(fd);
        throw PanelFileError("cannot save " + name + ": cannot write " + path_.string() + " (" + reason +
                             "); nothing written");
      }
      fd_ = fd;
      return;
    }
    if (errno != EEXIST)
      throw PanelFileError("cannot save " + name + ": cannot make " + path_.string() + " (" + system_reason(errno) +
                           "); nothing written");
    const ExistingLock found = look_at(path_);
    if (found.state == ExistingLock::cleared) {
      cleared_ = "cleared a stale " + path_.filename().string() + " of process " + std::to_string(found.pid) +
                 ", which is no longer running";
      continue;
    }
    if (found.state == ExistingLock::gone) continue;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string who;
      if (found.flocked)
        who = "it is being saved by " +
              (found.pid > 0 ? "process " + std::to_string(found.pid) : std::string("another process")) + " (" +
              path_.string() + " is held); try again when that save is done";
      else if (found.pid > 0)
        who = path_.string() + " names process " + std::to_string(found.pid) +
              ", which runs but does not hold it; if no other save of it is going on, remove " + path_.string();
      else
        who = path_.string() + " names no process; if no other save of it is going on, remove it";
      throw PanelFileError("cannot save " + name + ": " + who + "; nothing written");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PanelLock::~PanelLock() {
  // Released before it goes: a stop in between leaves a stale lock, which
  // the next saver clears, never a removal of someone else's new one.
  removal_.release();
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace gaugehost
