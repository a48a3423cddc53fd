// A soak under the real loader: many load/free cycles and millions of calls
// of every routine the host calls, after which every record byte must be as
// built (but for what the host owns) and the process must not have grown.
#include <cstdio>
#include <string>
#include <utility>

#include "probe.h"
#include "record_snapshot.h"

using namespace gauge;

namespace {

// A million passes per routine, so a stack slip that shows up on only some calls is still counted.
constexpr std::uint32_t calls_each = 1'000'000;
constexpr int load_cycles = 1000;

// Starts at zero and is never reset, so a check either needs a slot nothing else has reached or
// must work from a difference.
std::uint32_t service_count[37];

// One instance per slot lets the stub know its own index without being told. Under stdcall the
// callee pops its arguments, so the parameter count has to match what the caller pushes for that
// slot.
template <int Slot>
std::uint32_t __stdcall count_one(std::uint32_t) {
  ++service_count[Slot];
  return Slot;
}

template <int Slot>
std::uint32_t __stdcall count_two(std::uint32_t, std::uint32_t) {
  ++service_count[Slot];
  return Slot;
}

// The pack expands in index order, so entry n counts into service_count[n]. The array is static
// because the module goes on reading it after this function has returned.
template <int... Slots>
PanelServices *counting_services(std::integer_sequence<int, Slots...>) {
  static const void *slots[sizeof...(Slots)] = {
      (Slots == 25 || Slots == 28 || Slots == 36)
          ? reinterpret_cast<const void *>(&count_two<Slots>)
          : reinterpret_cast<const void *>(&count_one<Slots>)...};
  return reinterpret_cast<PanelServices *>(slots);
}

// Committed private memory of the whole process, summed over its address
// space; the loader's and the heap's bookkeeping both land here.
std::size_t private_bytes() {
  // Steps from region to region until VirtualQuery stops filling the structure, which happens past
  // the last address it can describe.
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const std::uint8_t *p = nullptr;
       VirtualQuery(p, &info, sizeof info) == sizeof info;
       p = static_cast<const std::uint8_t *>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    // If the end of a region wraps round the address space, the next address would be lower than
    // this one and the walk would start again.
    if (static_cast<const std::uint8_t *>(info.BaseAddress) + info.RegionSize < p) break;
  }
  return total;
}

// The place counts from 1 within the header's routines, the slot is the service that the routine
// must reach, and args is the number of words passed to it.
struct RoutinePlace {
  int place;
  int slot;
  std::uint32_t args;
};

// Each slot appears once, which lets the count be compared with calls_each directly. Slot 30 is
// left out and is checked to stay at zero.
constexpr RoutinePlace routine_places[] = {
    {1, 24, 0}, {2, 25, 1}, {3, 26, 0}, {4, 27, 0}, {5, 28, 1}, {6, 29, 0}, {7, 31, 0},
};

}  // namespace

PROBE_GROUP(soak) {
  // Taken before the services pointer is replaced; that word is among the bytes the comparison
  // skips.
  RecordSnapshot before = take_snapshot(probe.linkage, probe.imports);
  probe.imports[0].services = counting_services(std::make_integer_sequence<int, 37>{});

  const GaugeHeader &first = *probe.linkage->gauges[0];
  // Views the routines as a plain pointer array, so place 1 is index 0.
  const void *const *routines = reinterpret_cast<const void *const *>(&first.routines);
  for (const RoutinePlace &r : routine_places) {
    int unbalanced = 0;
    for (std::uint32_t i = 0; i < calls_each; ++i) {
      std::uint32_t args[1] = {i};
      if (call_stdcall(routines[r.place - 1], args, r.args).esp_moved != 0) ++unbalanced;
    }
    probe.check(unbalanced == 0, "routine %d unbalanced the stack %d times", r.place, unbalanced);
    probe.check(service_count[r.slot] == calls_each, "routine %d reached slot %d %u times, want %u",
                r.place, r.slot, service_count[r.slot], calls_each);
  }

  ModuleCallables callables = module_callables(probe.linkage);
  for (ClickHandler handler : callables.click_handlers) {
    // Every handler reports through slot 36, so the count is taken as a difference: if the first
    // handler sent 1,000,000 events, the second starts from there.
    std::uint32_t sent_before = service_count[36];
    int wrong = 0;
    for (std::uint32_t i = 0; i < calls_each; ++i) {
      std::uint32_t args[2] = {i, ~i};
      StdcallResult r = call_stdcall(reinterpret_cast<const void *>(handler), args, 2);
      if (r.eax != 1 || r.esp_moved != 0) ++wrong;
    }
    probe.check(wrong == 0, "a click handler answered wrongly or unbalanced the stack %d times", wrong);
    probe.check(service_count[36] - sent_before == calls_each, "a click handler sent %u events, want %u",
                service_count[36] - sent_before, calls_each);
  }
  for (auto &[icon, callback] : callables.value_callbacks) {
    int wrong = 0;
    for (std::uint32_t i = 0; i < calls_each; ++i) {
      // These writes land in the icon's variable value, which the snapshot comparison leaves out,
      // so they don't show up as changes. The word runs from 0 to 6 while byte 4 cycles through 0
      // to 255.
      icon->variable.value.u32 = i % 7;
      icon->variable.value.bytes[4] = static_cast<std::uint8_t>(i);
      std::uint32_t args[1] = {address_of(icon)};
      StdcallDouble r = call_stdcall_double(reinterpret_cast<const void *>(callback), args, 1);
      if (r.esp_moved != 0 || r.st0 < 0.0 || r.st0 >= icon->frame_count) ++wrong;
    }
    probe.check(wrong == 0, "a value callback gave a frame out of range or unbalanced the stack %d times",
                wrong);
  }
  probe.check(service_count[30] == 0, "slot 30 was called");

  // Has to run before the module is freed, since the spans point into its memory.
  for (const std::string &d : snapshot_differences(before, take_snapshot(probe.linkage, probe.imports)))
    probe.check(false, "%s", d.c_str());

  // Load and free the module over and over: the loader's notification each
  // time, and nothing left behind.
  std::string path;
  {
    // The path is read while the handle is still valid, because the cycles below load the module
    // by it.
    char name[MAX_PATH];
    GetModuleFileNameA(probe.module, name, sizeof name);
    path = name;
  }
  // Gives up the probe's own handle, so that it doesn't keep the module loaded through the cycles.
  // The linkage and imports must not be touched after this.
  probe.check(FreeLibrary(probe.module) != 0, "FreeLibrary failed");
  std::size_t after_warmup = 0;
  int failed_loads = 0;
  for (int cycle = 1; cycle <= load_cycles; ++cycle) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (!m || !FreeLibrary(m)) ++failed_loads;
    // The baseline waits for cycle 100, so one-time allocations by the loader and heap are not
    // taken for a leak.
    if (cycle == 100) after_warmup = private_bytes();
  }
  std::size_t at_end = private_bytes();
  probe.check(failed_loads == 0, "%d of %d load/free cycles failed", failed_loads, load_cycles);
  std::printf("private bytes after 100 cycles %zu, after %d cycles %zu\n", after_warmup, load_cycles,
              at_end);
  // 64 KiB over 900 cycles allows about 73 bytes a cycle. Adding the allowance to the baseline,
  // not subtracting, keeps the unsigned comparison right when the process has shrunk.
  probe.check(at_end <= after_warmup + 64 * 1024, "the process grew by %zd bytes over %d load cycles",
              static_cast<std::ptrdiff_t>(at_end - after_warmup), load_cycles - 100);
}
