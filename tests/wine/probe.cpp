// The probe's entry point, check harness, __stdcall callers and recording
// services table.
#include "probe.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

std::map<std::string, ProbeGroup> &groups() {
  static std::map<std::string, ProbeGroup> all;
  return all;
}

// wine hands us the path as given; a Unix path is reached through drive Z:.
std::string windows_path(const char *path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') {
    p = "Z:" + p;
    for (char &c : p)
      if (c == '/') c = '\\';
  }
  return p;
}

// The image base and size a module asks for, from the headers of its file.
struct PreferredSpan {
  std::uint32_t base = 0;
  std::uint32_t size = 0;
};

bool read_preferred_span(const std::string &path, PreferredSpan &span) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS32 nt{};
  const bool ok = std::fread(&dos, sizeof dos, 1, f) == 1 && dos.e_magic == IMAGE_DOS_SIGNATURE &&
                  std::fseek(f, dos.e_lfanew, SEEK_SET) == 0 &&
                  std::fread(&nt, sizeof nt, 1, f) == 1 && nt.Signature == IMAGE_NT_SIGNATURE;
  std::fclose(f);
  if (!ok) return false;
  span.base = nt.OptionalHeader.ImageBase;
  span.size = nt.OptionalHeader.SizeOfImage;
  return true;
}

// Takes the module's preferred address range before it loads, as another
// module of the same toolchain would in the simulator, so that the loader has
// to move it and apply its base relocations. The range stays reserved and
// inaccessible: an address the loader failed to move points into it and
// faults. True when the range is taken, by this reservation or by anything
// that got there first.
bool take_preferred_span(const PreferredSpan &span) {
  void *want = reinterpret_cast<void *>(static_cast<std::uintptr_t>(span.base));
  if (VirtualAlloc(want, span.size, MEM_RESERVE, PAGE_NOACCESS) == want) return true;
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(want, &info, sizeof info) == sizeof info && info.State != MEM_FREE;
}

// A fault while probing would otherwise end the probe without a word.
LONG WINAPI report_fault(EXCEPTION_POINTERS *e) {
  const EXCEPTION_RECORD &r = *e->ExceptionRecord;
  std::printf("FAIL: exception 0x%08lx at %p", r.ExceptionCode, r.ExceptionAddress);
  if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2)
    std::printf(" (%s 0x%08lx)", r.ExceptionInformation[0] ? "writing" : "reading",
                static_cast<unsigned long>(r.ExceptionInformation[1]));
  std::printf(" while probing the module\n");
  std::fflush(stdout);
  ExitProcess(1);
}

}  // namespace

bool in_module_image(HMODULE module, const void *p, std::uint32_t size) {
  auto *base = reinterpret_cast<const std::uint8_t *>(module);
  auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  return at >= start && size <= nt->OptionalHeader.SizeOfImage &&
         at - start <= nt->OptionalHeader.SizeOfImage - size;
}

ProbeGroupRegistration::ProbeGroupRegistration(const char *name, ProbeGroup group) {
  groups()[name] = group;
}

bool Probe::check(bool ok, const char *format, ...) {
  ++checks;
  if (!ok) {
    ++failures;
    std::va_list args;
    va_start(args, format);
    std::fputs("FAIL: ", stdout);
    std::vfprintf(stdout, format, args);
    std::fputc('\n', stdout);
    va_end(args);
  }
  return ok;
}

std::string Probe::show(const void *v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", address_of(v));
  return text;
}

gauge::GaugeHeader *Probe::gauge_named(const char *name) {
  for (gauge::GaugeHeader *g : linkage->gauges)
    if (g && g->name && std::strcmp(g->name, name) == 0) return g;
  check(false, "no gauge named \"%s\" in the gauge table", name);
  return nullptr;
}

// Pushes `count` words right to left, calls, and measures the stack pointer
// before the pushes and after the return. ESI survives the call because
// __stdcall callees preserve it.
StdcallResult call_stdcall(const void *routine, const std::uint32_t *args, std::uint32_t count) {
  std::uint32_t eax;
  std::int32_t moved;
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "test %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "1:\n\t"
      "pushl -4(%%edx,%%ecx,4)\n\t"
      "dec %%ecx\n\t"
      "jnz 1b\n\t"
      "2:\n\t"
      "call *%%ebx\n\t"
      "mov %%esp, %%edi\n\t"
      "sub %%esi, %%edi\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(eax), "=D"(moved), "+c"(count), "+d"(args)
      : "b"(routine)
      : "esi", "memory", "cc");
  return {eax, moved};
}

StdcallDouble call_stdcall_double(const void *routine, const std::uint32_t *args,
                                  std::uint32_t count) {
  double st0;
  std::int32_t moved;
  std::uint32_t eax;
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "test %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "1:\n\t"
      "pushl -4(%%edx,%%ecx,4)\n\t"
      "dec %%ecx\n\t"
      "jnz 1b\n\t"
      "2:\n\t"
      "call *%%ebx\n\t"
      "mov %%esp, %%edi\n\t"
      "sub %%esi, %%edi\n\t"
      "mov %%esi, %%esp\n\t"
      : "=t"(st0), "=a"(eax), "=D"(moved), "+c"(count), "+d"(args)
      : "b"(routine)
      : "esi", "memory", "cc");
  (void)eax;
  return {st0, moved};
}

// --- Recording services ---------------------------------------------------

std::vector<ServiceCall> &service_calls() {
  static std::vector<ServiceCall> calls;
  return calls;
}

namespace {

template <int Table, int Slot>
std::uint32_t __stdcall record_one(std::uint32_t a) {
  service_calls().push_back({Table, Slot, {a, 0}, 1});
  return recorded_result(Table, Slot);
}

template <int Table, int Slot>
std::uint32_t __stdcall record_two(std::uint32_t a, std::uint32_t b) {
  service_calls().push_back({Table, Slot, {a, b}, 2});
  return recorded_result(Table, Slot);
}

template <int Table, int Slot>
constexpr const void *recorder() {
  if constexpr (Slot == 25 || Slot == 28 || Slot == 36)
    return reinterpret_cast<const void *>(&record_two<Table, Slot>);
  else
    return reinterpret_cast<const void *>(&record_one<Table, Slot>);
}

constexpr int table_slots = sizeof(gauge::PanelServices) / 4;

template <int Table, int... Slots>
void fill(const void **slots, std::integer_sequence<int, Slots...>) {
  ((slots[Slots] = recorder<Table, Slots>()), ...);
}

template <int Table>
gauge::PanelServices *make_table() {
  static const void *slots[table_slots];
  fill<Table>(slots, std::make_integer_sequence<int, table_slots>{});
  return reinterpret_cast<gauge::PanelServices *>(slots);
}

}  // namespace

gauge::PanelServices *recording_services(int table) {
  switch (table) {
    case 0: return make_table<0>();
    case 1: return make_table<1>();
    default: return nullptr;
  }
}

int main(int argc, char **argv) {
  // --moved: load the module with its preferred base already taken.
  const bool moved = argc == 4 && std::strcmp(argv[1], "--moved") == 0;
  if (moved) {
    --argc;
    ++argv;
  }
  if (argc != 3 || !groups().count(argv[2])) {
    std::fprintf(stderr, "usage: kvl_probe [--moved] MODULE GROUP\ngroups:");
    for (auto &[name, group] : groups()) std::fprintf(stderr, " %s", name.c_str());
    std::fputc('\n', stderr);
    return 2;
  }
  SetUnhandledExceptionFilter(report_fault);
  Probe probe;
  std::string path = windows_path(argv[1]);
  PreferredSpan preferred;
  if (moved) {
    if (!read_preferred_span(path, preferred)) {
      std::printf("FAIL: cannot read the image base from %s\n", path.c_str());
      return 1;
    }
    if (!take_preferred_span(preferred)) {
      std::printf("FAIL: cannot take the preferred range at 0x%08x, error %lu\n", preferred.base,
                  GetLastError());
      return 1;
    }
  }
  probe.module = LoadLibraryA(path.c_str());
  if (!probe.module) {
    std::printf("FAIL: LoadLibrary(%s) failed, error %lu\n", path.c_str(), GetLastError());
    return 1;
  }
  if (moved) {
    if (address_of(probe.module) == preferred.base) {
      std::printf("FAIL: the module loaded at its preferred base 0x%08x although it was taken\n",
                  preferred.base);
      return 1;
    }
    std::printf("moved: loaded at %s, preferred base 0x%08x\n", Probe::show(probe.module).c_str(),
                preferred.base);
  }
  probe.linkage = reinterpret_cast<gauge::ModuleLinkage *>(GetProcAddress(probe.module, "Linkage"));
  probe.imports = reinterpret_cast<gauge::ImportEntry *>(GetProcAddress(probe.module, "ImportTable"));
  if (!probe.linkage || !probe.imports) {
    std::printf("FAIL: the module does not export Linkage and ImportTable\n");
    return 1;
  }
  groups()[argv[2]](probe);
  std::printf("%s: %d checks, %d failed\n", argv[2], probe.checks, probe.failures);
  return probe.failures == 0 ? 0 : 1;
}
