// Only in the wholly static gaugehost. The start files of a static program
// register its unwind tables with the unwinder, which then sorts all of
// them (some 60,000 entries, megabytes of memory) the first time anything
// is thrown: 35 to 50 ms before the first error message, or `--version`.
// Left unregistered, the unwinder finds each frame in the program's own
// sorted table (.eh_frame_hdr, which the link asks for), as it does in a
// dynamic program. The linker sends the start files' calls here (--wrap);
// a registration from anywhere else goes through as before.
#include <atomic>

extern "C" {
void __real___register_frame_info(const void *begin, void *object);
void *__real___deregister_frame_info(const void *begin);

namespace {
std::atomic<const void *> start_files_tables{nullptr};
}

// The first registration is the start files', before main.
void __wrap___register_frame_info(const void *begin, void *object) {
  const void *none = nullptr;
  if (!start_files_tables.compare_exchange_strong(none, begin)) __real___register_frame_info(begin, object);
}

void *__wrap___deregister_frame_info(const void *begin) {
  if (begin && begin == start_files_tables.load()) return nullptr;
  return __real___deregister_frame_info(begin);
}
}
