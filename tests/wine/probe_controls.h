// What the two clickable gauges' checks share: calling a click handler as
// the host does, and an icon element laid between guard pages so that a
// value callback touching any other byte faults at once.
#pragma once

#include <cstdio>
#include <cstring>

#include "probe.h"

namespace controls_probe {

// One click as the host makes it: two words of its own, __stdcall.
struct Click {
  StdcallResult result;
  std::vector<ServiceCall> calls;
};

inline Click click(gauge::ClickHandler handler, std::uint32_t word_1, std::uint32_t word_2) {
  service_calls().clear();
  const std::uint32_t args[2] = {word_1, word_2};
  Click c;
  c.result = call_stdcall(reinterpret_cast<const void *>(handler), args, 2);
  c.calls = service_calls();
  return c;
}

// Checks that one click returned 1, popped its two words and made exactly
// one call, send_event on table `table`, with `event_id` and `value`.
inline void check_click(Probe &probe, const char *what, const Click &c, int table,
                        std::uint32_t event_id, std::uint32_t value) {
  probe.check(c.result.eax == 1, "%s returned %u, want 1", what, c.result.eax);
  probe.check(c.result.esp_moved == 0, "%s moved the stack by %d", what, c.result.esp_moved);
  if (!probe.check(c.calls.size() == 1, "%s made %zu service calls, want 1", what, c.calls.size()))
    return;
  const ServiceCall &s = c.calls[0];
  probe.check(s.table == table && s.slot == 36 && s.arg_count == 2,
              "%s called table %d slot %d, want table %d slot 36 (send_event)", what, s.table,
              s.slot, table);
  probe.check(s.args[0] == event_id && s.args[1] == value,
              "%s sent event %u value %u, want event %u value %u", what, s.args[0], s.args[1],
              event_id, value);
}

// Three pages: no access, read-only, no access. `element_at(offset)` gives an
// element address whose byte `offset` is the first byte of the read-only
// page, so a read below it faults; `element_ending_at(offset)` one whose
// byte `offset` is the first byte of the guard page above, so a read from it
// on faults. Read-only, so any write faults as well.
class GuardedPages {
 public:
  GuardedPages() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page_ = si.dwPageSize;
    base_ = static_cast<std::uint8_t *>(VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE | MEM_COMMIT,
                                                     PAGE_READWRITE));
    if (base_) {
      DWORD old;
      VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
      VirtualProtect(base_ + 2 * page_, page_, PAGE_NOACCESS, &old);
    }
  }
  ~GuardedPages() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedPages(const GuardedPages &) = delete;
  GuardedPages &operator=(const GuardedPages &) = delete;

  bool ok() const { return base_ != nullptr; }

  // Copies `bytes` into the read-only page so that bytes[offset] lands on
  // its first byte (bytes before it stay unreadable), and returns where
  // bytes[0] would be.
  std::uint8_t *place_from(const std::uint8_t *bytes, std::uint32_t size, std::uint32_t offset) {
    unlock();
    std::memset(base_ + page_, 0xCC, page_);
    std::memcpy(base_ + page_, bytes + offset, size - offset);
    lock();
    return base_ + page_ - offset;
  }

  // Copies `bytes` so that bytes[offset] would be the first byte of the
  // guard page above: only bytes[0] to bytes[offset - 1] are readable.
  std::uint8_t *place_until(const std::uint8_t *bytes, std::uint32_t offset) {
    unlock();
    std::memset(base_ + page_, 0xCC, page_);
    std::uint8_t *start = base_ + 2 * page_ - offset;
    std::memcpy(start, bytes, offset);
    lock();
    return start;
  }

 private:
  void unlock() {
    DWORD old;
    VirtualProtect(base_ + page_, page_, PAGE_READWRITE, &old);
  }
  void lock() {
    DWORD old;
    VirtualProtect(base_ + page_, page_, PAGE_READONLY, &old);
  }

  DWORD page_ = 0;
  std::uint8_t *base_ = nullptr;
};

// None of the module's routines may be found by name: the host reaches them
// only through the records.
inline void check_not_exported(Probe &probe, const char *name) {
  probe.check(GetProcAddress(probe.module, name) == nullptr, "%s is exported", name);
}

}  // namespace controls_probe
