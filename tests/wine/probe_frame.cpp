// The module frame as a real loader sees it: the export and import
// directories, the seven gauge routines against a recording services table,
// the load notification, and the Linkage record itself.
#include <cstring>

#include "probe.h"
#include "record_snapshot.h"

using namespace gauge;

namespace {

// An HMODULE is the address the image is mapped at, so the headers are read from memory, not from
// the file. e_lfanew is the distance from that address to the NT headers. Neither signature is
// tested, so the module must already be loaded.
const IMAGE_NT_HEADERS32 *nt_headers(HMODULE module) {
  auto *base = reinterpret_cast<const std::uint8_t *>(module);
  auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
}

// In a mapped image an RVA is a plain offset from the load address, so no section lookup is
// needed. Nothing checks the range, and an RVA of 0 gives the start of the image, not null.
template <typename T>
const T *at_rva(HMODULE module, std::uint32_t rva) {
  return reinterpret_cast<const T *>(reinterpret_cast<const std::uint8_t *>(module) + rva);
}

// What one gauge routine must do when called: reach exactly one service slot, passing on the
// host's word if it takes one.
struct RoutineCase {
  int place;  // 1 to 7 in the header's routines
  // Index into the services table of the one service the routine must call.
  int slot;
  bool takes_word;
};

// The slots can't be computed from the places: places 1 to 6 map to 24 to 29, but place 7 maps to
// 31, skipping 30.
constexpr RoutineCase routine_cases[] = {
    {1, 24, false}, {2, 25, true}, {3, 26, false}, {4, 27, false},
    {5, 28, true},  {6, 29, false}, {7, 31, false},
};

// Reads the routines struct as an array of pointers, so its members must stay contiguous and
// pointer-sized. Place 1 is words[0] and place 7 is words[6]; the place is not range-checked.
const void *routine_at(const GaugeHeader &g, int place) {
  const void *const *words = reinterpret_cast<const void *const *>(&g.routines);
  return words[place - 1];
}

}  // namespace

PROBE_GROUP(exports) {
  const IMAGE_NT_HEADERS32 *nt = nt_headers(probe.module);
  const IMAGE_DATA_DIRECTORY &exp_dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto *exports = at_rva<IMAGE_EXPORT_DIRECTORY>(probe.module, exp_dir.VirtualAddress);
  // NumberOfFunctions is the length of the export address table, which also counts exports without
  // a name. Requiring 2 here as well as 2 names leaves no room for an unnamed third.
  probe.check_eq("exported functions", static_cast<std::uint32_t>(exports->NumberOfFunctions), 2u);
  probe.check_eq("exported names", static_cast<std::uint32_t>(exports->NumberOfNames), 2u);
  probe.check(std::strcmp(at_rva<char>(probe.module, exports->Name), "KVL_TUREN.GAU") == 0,
              "export directory names the library \"%s\"", at_rva<char>(probe.module, exports->Name));

  FARPROC by_name_imports = GetProcAddress(probe.module, "ImportTable");
  FARPROC by_name_linkage = GetProcAddress(probe.module, "Linkage");
  // MAKEINTRESOURCEA puts the number where the name pointer would go, and GetProcAddress then
  // looks up by ordinal.
  probe.check(by_name_imports == GetProcAddress(probe.module, MAKEINTRESOURCEA(1)),
              "ImportTable is not ordinal 1");
  probe.check(by_name_linkage == GetProcAddress(probe.module, MAKEINTRESOURCEA(2)),
              "Linkage is not ordinal 2");
  probe.check(GetProcAddress(probe.module, MAKEINTRESOURCEA(3)) == nullptr, "an ordinal 3 exists");

  // Both exports are data in writable memory: the host writes into them.
  for (const void *record : {reinterpret_cast<const void *>(by_name_imports),
                             reinterpret_cast<const void *>(by_name_linkage)}) {
    // Zeroed first, so if the query fails Protect stays 0 and the check below fails.
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(record, &info, sizeof info);
    // PAGE_WRITECOPY counts as writable: an image's data pages can be mapped copy-on-write until
    // the first write gives the process its own copy.
    probe.check((info.Protect & (PAGE_READWRITE | PAGE_WRITECOPY)) != 0 &&
                    (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE)) == 0,
                "export at %s is not in writable, non-executable data (protect 0x%lx)",
                Probe::show(record).c_str(), info.Protect);
  }

  // Imports: KERNEL32.dll and msvcrt.dll, nothing else.
  const IMAGE_DATA_DIRECTORY &imp_dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> dlls;
  // The descriptor array carries no count; an entry whose Name is 0 ends it. The names are
  // gathered in directory order, and the check below depends on that order.
  for (auto *d = at_rva<IMAGE_IMPORT_DESCRIPTOR>(probe.module, imp_dir.VirtualAddress); d->Name; ++d)
    dlls.push_back(at_rva<char>(probe.module, d->Name));
  probe.check(dlls.size() == 2 && _stricmp(dlls[0].c_str(), "KERNEL32.dll") == 0 &&
                  _stricmp(dlls[1].c_str(), "msvcrt.dll") == 0,
              "imports %zu DLLs, want KERNEL32.dll and msvcrt.dll", dlls.size());

  const IMAGE_FILE_HEADER &fh = nt->FileHeader;
  const IMAGE_OPTIONAL_HEADER32 &oh = nt->OptionalHeader;
  probe.check_eq("time stamp", static_cast<std::uint32_t>(fh.TimeDateStamp), 0u);
  probe.check_eq("symbol table", static_cast<std::uint32_t>(fh.PointerToSymbolTable), 0u);
  probe.check((fh.Characteristics & IMAGE_FILE_DLL) != 0, "not marked as a DLL");
  // The flag and the directory are tested separately, since the loader needs actual relocation
  // entries to place the module anywhere but its preferred base.
  probe.check((fh.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) == 0, "relocations stripped");
  probe.check(oh.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size > 0, "no relocation directory");
  probe.check_eq("subsystem", static_cast<std::uint32_t>(oh.Subsystem),
                 static_cast<std::uint32_t>(IMAGE_SUBSYSTEM_WINDOWS_GUI));
  probe.check(oh.MajorOperatingSystemVersion == 4 && oh.MinorOperatingSystemVersion == 0,
              "OS version %u.%u, want 4.0", oh.MajorOperatingSystemVersion,
              oh.MinorOperatingSystemVersion);
  probe.check(oh.MajorSubsystemVersion == 4 && oh.MinorSubsystemVersion == 0,
              "subsystem version %u.%u, want 4.0", oh.MajorSubsystemVersion,
              oh.MinorSubsystemVersion);
  // Comes last because every check above reads through the mapped image, which may be gone once
  // this reference is released.
  probe.check(FreeLibrary(probe.module) != 0, "FreeLibrary failed");
}

PROBE_GROUP(linkage) {
  const ModuleLinkage &l = *probe.linkage;
  probe.check_eq("module_id", l.module_id, 0x13u);
  probe.check(l.module_init != nullptr && l.module_init == l.module_deinit,
              "module_init and module_deinit are not one routine");
  probe.check(l.reserved_0c == 0 && l.reserved_10 == 0 && l.reserved_14 == 0,
              "Linkage's reserved words are not zero");
  // Index 12 is the thirteenth entry, so the gauges take 0 to 11. Loops over the whole table meet
  // this null and must skip it.
  probe.check(l.gauges[12] == nullptr, "the gauge table does not end with a null");
  probe.check(l.gauges[0] != nullptr && std::strcmp(l.gauges[0]->name, "Tachometer") == 0,
              "the Tachometer is not first");
  // module_init: no arguments, nothing popped, nothing changed.
  StdcallResult r = call_stdcall(reinterpret_cast<const void *>(l.module_init), nullptr, 0);
  probe.check(r.esp_moved == 0, "module_init moved the stack by %d", r.esp_moved);

  // Every record reached from Linkage lies inside the loaded image and every
  // routine the records name in its code, wherever the loader put the module
  // (the --moved runs make that somewhere else than it asks for).
  for (const RecordSpan &span : record_spans(probe.linkage, probe.imports))
    probe.check(in_module_image(probe.module, span.start, span.size),
                "%s at %s lies outside the module", span.what, Probe::show(span.start).c_str());
  // Collects every routine address the records name, from module_init through the gauge routines
  // to the click handlers and value callbacks, so that one loop can test them all.
  std::vector<const void *> code = {reinterpret_cast<const void *>(l.module_init)};
  for (const GaugeHeader *g : l.gauges) {
    if (!g) continue;
    const void *const *routines = reinterpret_cast<const void *const *>(&g->routines);
    // The count comes from the struct's size, so a routine added to GaugeRoutines is covered
    // without a change here.
    code.insert(code.end(), routines, routines + sizeof(GaugeRoutines) / sizeof(void *));
  }
  ModuleCallables callables = module_callables(probe.linkage);
  for (ClickHandler h : callables.click_handlers) code.push_back(reinterpret_cast<const void *>(h));
  for (auto &[icon, callback] : callables.value_callbacks)
    code.push_back(reinterpret_cast<const void *>(callback));
  for (const void *routine : code)
    probe.check(in_module_code(probe.module, routine), "routine %s is not the module's code",
                Probe::show(routine).c_str());

  // ImportTable: services id 15 and a null the host fills, then the end entry.
  probe.check_eq("ImportTable[0].service_id", probe.imports[0].service_id, 0x0Fu);
  // Holds only while nothing has written to this loaded copy's ImportTable. The routines group
  // installs a table there and does not put the null back.
  probe.check(probe.imports[0].services == nullptr, "services is not null before the host writes it");
  probe.check(probe.imports[1].service_id == 0 && probe.imports[1].services == nullptr,
              "ImportTable does not end with a zero entry");
}

PROBE_GROUP(routines) {
  GaugeHeader *first = probe.linkage->gauges[0];
  if (!probe.check(first != nullptr, "no first gauge")) return;
  // The first gauge's first element. The routines of every gauge, not just the first, are expected
  // to pass this same address.
  ElementHeader *face = first->elements->elements[0];
  // Must be set before any routine is called, since the routines find their services through this
  // pointer.
  probe.imports[0].services = recording_services(0);

  const std::uint32_t word = 0xC0FFEE42;
  for (GaugeHeader *g : probe.linkage->gauges) {
    if (!g) continue;
    for (const RoutineCase &c : routine_cases) {
      // The log grows with each service call, so it is emptied per case to make the count of 1
      // below belong to this routine alone.
      service_calls().clear();
      std::uint32_t args[1] = {word};
      // The array always holds the word, but the count decides whether it is passed. Routine 2
      // gets one argument and routine 1 gets none.
      StdcallResult r = call_stdcall(routine_at(*g, c.place), args, c.takes_word ? 1 : 0);
      probe.check(r.esp_moved == 0, "%s routine %d moved the stack by %d", g->name, c.place,
                  r.esp_moved);
      // The recorder's result depends on table and slot, so a match shows that the routine hands
      // back the service's own answer. Routine 7 must return recorded_result(0, 31).
      probe.check(r.eax == recorded_result(0, c.slot), "%s routine %d returned 0x%x, want 0x%x",
                  g->name, c.place, r.eax, recorded_result(0, c.slot));
      // An empty log has no first entry to read, so the remaining checks are skipped for this
      // case.
      if (!probe.check(service_calls().size() == 1, "%s routine %d made %zu service calls", g->name,
                       c.place, service_calls().size()))
        continue;
      const ServiceCall &call = service_calls()[0];
      probe.check(call.slot == c.slot, "%s routine %d called slot %d, want %d", g->name, c.place,
                  call.slot, c.slot);
      probe.check(call.args[0] == address_of(face), "%s routine %d passed %s, not the first face",
                  g->name, c.place, Probe::show(reinterpret_cast<void *>(call.args[0])).c_str());
      if (c.takes_word)
        probe.check(call.args[1] == word, "%s routine %d passed 0x%x as its word", g->name, c.place,
                    call.args[1]);
    }
  }

  // The module never keeps the table: a new one takes effect at once.
  probe.imports[0].services = recording_services(1);
  // Only the first gauge is called again. Table number 1, both in the log and in the returned
  // value, tells the new table from the one used above.
  for (const RoutineCase &c : routine_cases) {
    service_calls().clear();
    std::uint32_t args[1] = {7};
    StdcallResult r = call_stdcall(routine_at(*first, c.place), args, c.takes_word ? 1 : 0);
    // The size test comes first so that an empty log is never indexed.
    probe.check(service_calls().size() == 1 && service_calls()[0].table == 1 &&
                    r.eax == recorded_result(1, c.slot),
                "routine %d still calls the old services table", c.place);
  }
}

PROBE_GROUP(load_notify) {
  const IMAGE_NT_HEADERS32 *nt = nt_headers(probe.module);
  // AddressOfEntryPoint is an RVA, so the entry point is found from the load address even when the
  // module has been moved.
  const void *entry = at_rva<std::uint8_t>(probe.module, nt->OptionalHeader.AddressOfEntryPoint);
  // The runtime's start-up tears itself down on a detach; attaching again
  // afterwards leaves it whole for the loader's own detach at exit.
  for (std::uint32_t reason : {1u, 2u, 3u, 99u, 0u, 1u}) {
    // The order the loader uses: module handle, reason, reserved word. Reasons 1 and 0 are process
    // attach and detach, 2 and 3 thread attach and detach. With reason 0, a zero reserved word
    // means an unload rather than process exit.
    std::uint32_t args[3] = {address_of(probe.module), reason, 0};
    StdcallResult r = call_stdcall(entry, args, 3);
    // Each reason must be answered with 1, including 99, which Windows does not define.
    probe.check(r.eax == 1, "load notification answered %u for reason %u", r.eax, reason);
    probe.check(r.esp_moved == 0, "load notification moved the stack by %d (reason %u)",
                r.esp_moved, reason);
  }
}
