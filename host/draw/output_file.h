// A picture file written whole or not at all. The bytes go into a
// temporary file beside the one named, which is renamed over it once every
// byte is written: a run that is interrupted or fails leaves the old
// picture or the new one, never half of each, and never a stray temporary
// file after an error.
//
// - A link is followed, and the file it names is replaced; the link stays.
//   A file with other hard links is replaced under this name only: the
//   others keep the old picture.
// - A file that already exists keeps its permission bits, and its owner and
//   group where they can be kept (else it keeps only its owner's bits, so
//   that no group it was hidden from can read it).
// - A file this process may not write is refused, never replaced.
// - What cannot be replaced by a rename is written straight through: a
//   device or a pipe (/dev/null, /dev/full), or a descriptor already open
//   (/dev/stdout, /dev/fd/N, anything under /proc).
#pragma once

#include <cstddef>
#include <string>

namespace gaugehost {

class OutputFile {
 public:
  // A UsageError naming `path` when it cannot be written.
  explicit OutputFile(std::string path);
  // Unless finish() ran: the temporary file is removed, the old file stays.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Appends the bytes; false when they could not be written (the reason is
  // kept for finish(), which then refuses). Never throws, so that a C
  // library's write callback may call it.
  bool write(const void *data, std::size_t size) noexcept;
  // The errno of the first write that failed, or 0.
  int write_error() const { return error_; }

  // Puts the file in place; a UsageError saying why when it cannot, and
  // then the old file is as it was.
  void finish();

  const std::string &path() const { return path_; }

 private:
  [[noreturn]] void fail(int reason);

  std::string path_;       // as given, for messages
  std::string target_;     // the file replaced, links followed
  std::string temporary_;  // empty when written straight through
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace gaugehost
