#include "draw/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/errors.h"

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

// An open descriptor, not a name: rename cannot put a file behind it.
bool names_a_descriptor(const fs::path &p) {
  const std::string s = p.lexically_normal().string();
  return s.starts_with("/proc/") || s.starts_with("/dev/fd/");
}

struct Resolved {
  fs::path path;         // the file a name's links lead to
  bool descriptor = false;
  int error = 0;         // ELOOP, or what reading a link failed with
};

// Follows the links of the last part of `given` (the folders on the way
// are the kernel's business: the rename happens in the folder reached).
Resolved follow_links(const fs::path &given) {
  Resolved r{given, names_a_descriptor(given)};
  for (int hops = 0; !r.descriptor; ++hops) {
    struct stat st {};
    if (::lstat(r.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) return r.error = ELOOP, r;
    std::error_code ec;
    const fs::path to = fs::read_symlink(r.path, ec);
    if (ec) return r.error = ec.value(), r;
    r.path = to.is_absolute() ? to : r.path.parent_path() / to;
    r.descriptor = names_a_descriptor(r.path);
  }
  return r;
}

// ".tachometer.png.4711-0" beside "tachometer.png": hidden, and short
// enough for any file name the target may have.
std::string temporary_name(const fs::path &target, unsigned attempt) {
  const std::string name = target.filename().string();
  std::string hidden = "." + name.substr(0, 200) + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
  return (target.parent_path().empty() ? fs::path(".") : target.parent_path()) / hidden;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) fail(errno);
  if (exists && S_ISDIR(st.st_mode)) fail(EISDIR);
  const Resolved resolved = follow_links(path_);
  if (resolved.error) fail(resolved.error);

  if (resolved.descriptor || (exists && !S_ISREG(st.st_mode))) {
    // A device, a pipe or a descriptor already open: written straight.
    if (!exists) fail(ENOENT);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) fail(errno);
    return;
  }
  if (resolved.path.filename().empty()) fail(EISDIR);  // "out/"
  target_ = resolved.path.string();
  if (exists) {
    // The name must still lead to the file that stat saw, and the file be
    // one this process may write.
    struct stat there {};
    if (::stat(target_.c_str(), &there) != 0 || there.st_dev != st.st_dev || there.st_ino != st.st_ino)
      fail(ENOENT);
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
  }

  for (unsigned attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = temporary_name(target_, attempt);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
      const int reason = errno;
      temporary_.clear();
      // A file that may be written in a folder that may not: say which.
      if (exists)
        throw UsageError("cannot write " + path_ + ": no new file can be made beside it to replace it (" +
                         std::strerror(reason) + ")");
      fail(reason);
    }
  }
  if (exists) {
    // The old file's permissions; its owner and group too, where this
    // process may give them (root, or a group it belongs to).
    mode_t mode = st.st_mode & 0777;
    struct stat made {};
    if (::fstat(fd_, &made) != 0) fail(errno);
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(fd_, st.st_uid, st.st_gid) != 0)
      mode &= 0700;
    if (::fchmod(fd_, mode) != 0) fail(errno);
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::write(const void *data, std::size_t size) noexcept {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0 && !error_) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      error_ = n == 0 ? EIO : errno;
    }
  }
  return !error_;
}

// No fsync: a picture can be drawn again, and on ext4 (its default
// auto_da_alloc) a rename over an existing file already puts the new
// blocks on the disk before the rename, so a crash leaves one or the other.
void OutputFile::finish() {
  if (error_) fail(error_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  if (!temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  temporary_.clear();
}

void OutputFile::fail(int reason) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  throw UsageError("cannot write " + path_ + ": " + std::strerror(reason));
}

}  // namespace gaugehost
