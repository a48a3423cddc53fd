// The sandbox: a module's routines run inside unicorn-engine's 32-bit x86,
// never on the host's processor. See sandbox.h for what it guarantees.
//
// Address space of one sandbox:
//
//   image        at its preferred base, page by page with its sections' rights
//   host region  somewhere the image does not reach:
//     guard page         unmapped, so a stack that runs over faults
//     stack              read/write, never executable
//     guard page         unmapped
//     services page      read-only: the PanelServices table, every slot
//                        pointing at its own stub
//     stub page          read/execute: one `ret N` per slot and the sentinel
//                        that a routine returns to
//     import traps       unmapped: the import address table's entries are
//                        pointed here, so a call into an import faults and
//                        is named as such
#include "sim/sandbox.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "format/text.h"

namespace gaugehost {

namespace {

constexpr std::uint64_t page_size = 0x1000;
constexpr std::uint32_t service_slots = 256;
constexpr std::uint32_t stub_bytes = 4;  // `ret imm16` and an int3 of padding
constexpr std::uint32_t stack_size = 0x10000;
constexpr std::uint32_t sentinel_offset = 0x800;  // inside the stub page

std::uint64_t page_down(std::uint64_t a) { return a & ~(page_size - 1); }
std::uint64_t page_up(std::uint64_t a) { return (a + page_size - 1) & ~(page_size - 1); }

// An 80-bit x87 register (64-bit significand with its explicit integer bit,
// 15-bit biased exponent, sign) as the nearest double.
double float80_to_double(std::uint64_t significand, std::uint16_t sign_exponent) {
  const bool negative = (sign_exponent & 0x8000) != 0;
  const int exponent = sign_exponent & 0x7FFF;
  double magnitude;
  if (exponent == 0x7FFF) {
    const bool nan = (significand & 0x7FFFFFFFFFFFFFFFull) != 0;
    magnitude = nan ? std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::infinity();
  } else {
    // Denormals have exponent 0 but scale as exponent 1.
    const int scale = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    magnitude = std::ldexp(static_cast<double>(significand), scale);
  }
  return negative ? -magnitude : magnitude;
}

enum class Fault {
  none,
  budget,
  time,
  memory,
  service_stub_misuse,
  interrupt,
  invalid_instruction,
  service_stack,
};

}  // namespace

int panel_service_argument_words(int slot) {
  return (slot == 25 || slot == 28 || slot == 36) ? 2 : 1;
}

struct Sandbox::State {
  MappedImage image;
  SandboxOptions options;
  uc_engine *uc = nullptr;

  std::uint32_t image_end = 0;  // base + mapped size, as a 64-bit-safe bound
  std::uint64_t host_region = 0;
  std::uint32_t stack_low = 0, stack_high = 0;
  std::uint32_t services = 0, stubs = 0, sentinel = 0;
  std::uint32_t traps = 0, trap_count = 0;
  std::vector<std::uint32_t> import_entries;  // rvas of the import entries, each once

  // Per call.
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t instructions = 0;
  std::vector<ServiceCallRecord> calls;
  Fault fault = Fault::none;
  std::string fault_text;

  uc_hook code_hook = 0, memory_hook = 0, interrupt_hook = 0, invalid_hook = 0;

  // Says in words where an address lies, for error messages.
  std::string describe(std::uint64_t address) const {
    if (address >= image.base && address < image_end) {
      const std::uint64_t rva = address - image.base;
      for (const auto &[irva, isize] : image.import_ranges)
        if (rva >= irva && rva < std::uint64_t(irva) + isize) return "the import address table";
      for (const MappedSection &s : image.sections) {
        if (rva >= s.rva && rva < std::uint64_t(s.rva) + s.size) {
          std::string what = s.executable ? "code" : s.writable ? "data" : "read-only data";
          if (!s.name.empty()) what += " (section " + s.name + ")";
          return what + " of the image";
        }
      }
      std::uint64_t first = image_end - image.base;
      for (const MappedSection &s : image.sections)
        if (s.size != 0) first = std::min<std::uint64_t>(first, s.rva);
      return rva < first ? "the image headers" : "the image outside every section";
    }
    if (address >= stack_low && address < stack_high) return "the stack";
    if (address >= services && address < services + page_size) return "the panel services table";
    if (address >= stubs && address < stubs + page_size) return "the panel services stubs";
    if (address >= traps && address < std::uint64_t(traps) + 4ull * trap_count)
      return "an imported routine, which this host does not provide";
    if (address >= host_region && address < stack_low) return "unmapped memory below the stack (stack overflow)";
    return "unmapped memory";
  }

  void stop(Fault f, std::string text) {
    if (fault == Fault::none) {
      fault = f;
      fault_text = std::move(text);
    }
    uc_emu_stop(uc);
  }

  std::uint32_t reg(int id) const {
    std::uint32_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
  }

  void set_reg(int id, std::uint32_t v) { uc_reg_write(uc, id, &v); }
};

namespace {

void on_code(uc_engine *, std::uint64_t address, std::uint32_t, void *user) {
  auto &s = *static_cast<Sandbox::State *>(user);
  if (address == s.sentinel) return;  // the return; unicorn stops here
  if (++s.instructions > s.options.instruction_budget) {
    s.stop(Fault::budget, "ran past its budget of " + std::to_string(s.options.instruction_budget) +
                              " instructions (a runaway loop?), at " + hex_word(address));
    return;
  }
  // The wall clock is looked at every few thousand instructions: unicorn's
  // own timeout starts a watchdog thread per call, forty times the cost of a
  // gauge routine, while the budget already bounds the work.
  if ((s.instructions & 0xFFF) == 0 && s.options.time_limit_us != 0 &&
      std::chrono::steady_clock::now() > s.deadline) {
    s.stop(Fault::time, "ran past its time limit of " + std::to_string(s.options.time_limit_us / 1000) +
                            " ms, at " + hex_word(address));
    return;
  }
  if (address < s.stubs || address >= s.stubs + page_size) return;

  const std::uint32_t offset = static_cast<std::uint32_t>(address - s.stubs);
  if (offset % stub_bytes != 0 || offset / stub_bytes >= service_slots) {
    s.stop(Fault::service_stub_misuse, "jumped into the middle of the panel services stubs, at " + hex_word(address));
    return;
  }
  // A service call: the stub's own `ret N` pops the return address and the
  // slot's arguments; here they are recorded and the result is chosen.
  ServiceCallRecord record;
  record.slot = static_cast<int>(offset / stub_bytes);
  const std::uint32_t esp = s.reg(UC_X86_REG_ESP);
  const int words = panel_service_argument_words(record.slot);
  std::vector<std::uint32_t> frame(1 + words);
  if (uc_mem_read(s.uc, esp, frame.data(), frame.size() * 4) != UC_ERR_OK) {
    s.stop(Fault::service_stack, "called panel service slot " + std::to_string(record.slot) +
                                     " with its stack pointer at " + hex_word(esp) + ", in " + s.describe(esp));
    return;
  }
  record.args.assign(frame.begin() + 1, frame.end());
  s.calls.push_back(std::move(record));
  s.set_reg(UC_X86_REG_EAX, s.options.service_result);
}

bool on_memory_fault(uc_engine *, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                     void *user) {
  auto &s = *static_cast<Sandbox::State *>(user);
  const std::uint32_t eip = s.reg(UC_X86_REG_EIP);
  const std::string where = s.describe(address);
  std::string text;
  switch (type) {
    case UC_MEM_WRITE_PROT:
    case UC_MEM_WRITE_UNMAPPED:
      text = "wrote " + std::to_string(size) + " bytes at " + hex_word(address) + ", in " + where;
      if (s.describe(address).rfind("code", 0) == 0) text = "wrote into its code at " + hex_word(address) + ", in " + where;
      break;
    case UC_MEM_READ_PROT:
    case UC_MEM_READ_UNMAPPED:
      text = "read " + std::to_string(size) + " bytes at " + hex_word(address) + ", in " + where;
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      if (address >= s.traps && address < std::uint64_t(s.traps) + 4ull * s.trap_count) {
        const std::uint32_t entry_rva = s.import_entries[(address - s.traps) / 4];
        std::string name;
        if (auto it = s.image.import_names.find(entry_rva); it != s.image.import_names.end())
          name = " " + it->second;
        text = "called an imported routine" + name + " (import entry at " + hex_word(s.image.base + entry_rva) +
               "), which the sandbox does not provide";
      } else {
        text = "jumped to " + hex_word(address) + ", in " + where;
      }
      break;
    default:
      text = "made a bad memory access at " + hex_word(address);
  }
  if (type != UC_MEM_FETCH_UNMAPPED && type != UC_MEM_FETCH_PROT) text += ", instruction at " + hex_word(eip);
  s.stop(Fault::memory, text);
  return false;
}

void on_interrupt(uc_engine *, std::uint32_t number, void *user) {
  auto &s = *static_cast<Sandbox::State *>(user);
  const std::uint32_t eip = s.reg(UC_X86_REG_EIP);
  std::string what = number == 0   ? "divided by zero"
                     : number == 3 ? "hit a breakpoint (int3)"
                     : number == 6 ? "ran an invalid instruction"
                                   : "raised processor exception or interrupt " + std::to_string(number);
  s.stop(Fault::interrupt, what + ", near " + hex_word(eip));
}

bool on_invalid_instruction(uc_engine *, void *user) {
  auto &s = *static_cast<Sandbox::State *>(user);
  s.stop(Fault::invalid_instruction, "ran an invalid instruction at " + hex_word(s.reg(UC_X86_REG_EIP)));
  return false;
}

void check(uc_err err, const char *what) {
  if (err != UC_ERR_OK) throw SandboxError(std::string("sandbox: ") + what + ": " + uc_strerror(err));
}

}  // namespace

Sandbox::Sandbox(const MappedImage &image, SandboxOptions options) : state_(new State) {
  State &s = *state_;
  s.image = image;
  s.options = options;
  try {
    const std::uint64_t size = page_up(image.bytes.size());
    if (image.base % page_size != 0) throw SandboxError("sandbox: image base " + hex_word(image.base) + " is not page-aligned");
    if (image.base == 0) throw SandboxError("sandbox: image base 0 is not allowed");
    if (size == 0) throw SandboxError("sandbox: the image is empty");
    if (std::uint64_t(image.base) + size > 0xFFFFF000ull)
      throw SandboxError("sandbox: the image (" + hex_word(image.base) + " + " + hex_word(size) + ") does not fit in 32 bits");
    s.image_end = static_cast<std::uint32_t>(image.base + size);
    for (const MappedSection &sec : image.sections)
      if (std::uint64_t(sec.rva) + sec.size > size)
        throw SandboxError("sandbox: section " + (sec.name.empty() ? hex_word(sec.rva) : sec.name) + " reaches past the image");
    // Every entry of the import address tables, once, in address order.
    for (const auto &[rva, len] : image.import_ranges) {
      if (std::uint64_t(rva) + len > image.bytes.size() || rva % 4 != 0 || len % 4 != 0)
        throw SandboxError("sandbox: import table range " + hex_word(rva) + " + " + hex_word(len) + " is malformed");
      for (std::uint32_t off = rva; off < rva + len; off += 4) s.import_entries.push_back(off);
    }
    std::sort(s.import_entries.begin(), s.import_entries.end());
    s.import_entries.erase(std::unique(s.import_entries.begin(), s.import_entries.end()), s.import_entries.end());
    const std::uint64_t import_words = s.import_entries.size();

    // The host's own region: the first free spot of 1 MiB steps that the
    // image leaves alone, above the null page.
    const std::uint64_t trap_bytes = page_up(import_words * 4);
    const std::uint64_t host_size = page_size + stack_size + page_size + 2 * page_size + trap_bytes;
    for (std::uint64_t at = 0x100000; at + host_size < 0xFFFFF000ull; at += 0x100000) {
      if (at + host_size <= image.base || at >= s.image_end) {
        s.host_region = at;
        break;
      }
    }
    if (s.host_region == 0) throw SandboxError("sandbox: no room beside the image for the stack");
    s.stack_low = static_cast<std::uint32_t>(s.host_region + page_size);
    s.stack_high = s.stack_low + stack_size;
    s.services = s.stack_high + static_cast<std::uint32_t>(page_size);
    s.stubs = s.services + static_cast<std::uint32_t>(page_size);
    s.sentinel = s.stubs + sentinel_offset;
    s.traps = s.stubs + static_cast<std::uint32_t>(page_size);
    s.trap_count = static_cast<std::uint32_t>(import_words);

    check(uc_open(UC_ARCH_X86, UC_MODE_32, &s.uc), "cannot start the emulator");

    // Image: page rights are the union of the sections that touch the page;
    // the headers before the first section are read-only.
    const std::size_t pages = size / page_size;
    std::vector<int> rights(pages, 0);
    std::uint64_t first_section = size;
    for (const MappedSection &sec : image.sections) {
      if (sec.size == 0) continue;
      first_section = std::min<std::uint64_t>(first_section, page_down(sec.rva));
      int r = UC_PROT_READ | (sec.executable ? UC_PROT_EXEC : 0) | (sec.writable ? UC_PROT_WRITE : 0);
      for (std::uint64_t p = page_down(sec.rva); p < page_up(std::uint64_t(sec.rva) + sec.size); p += page_size)
        rights[p / page_size] |= r;
    }
    for (std::uint64_t p = 0; p < first_section; p += page_size)
      if (rights[p / page_size] == 0) rights[p / page_size] = UC_PROT_READ;

    std::vector<std::uint8_t> laid(size, 0);
    std::copy(image.bytes.begin(), image.bytes.end(), laid.begin());
    // A loader would bind each entry to its routine; here each is bound to
    // its own trap address, so a call through it is caught and named. The
    // null entries that end each table stay null.
    for (std::size_t i = 0; i < s.import_entries.size(); ++i) {
      std::uint32_t word;
      std::memcpy(&word, &laid[s.import_entries[i]], 4);
      if (word != 0) word = s.traps + 4 * static_cast<std::uint32_t>(i);
      std::memcpy(&laid[s.import_entries[i]], &word, 4);
    }

    for (std::size_t p = 0; p < pages;) {
      std::size_t q = p;
      while (q < pages && rights[q] == rights[p]) ++q;
      if (rights[p] != 0) {
        const std::uint64_t at = image.base + p * page_size, len = (q - p) * page_size;
        check(uc_mem_map(s.uc, at, len, UC_PROT_ALL), "cannot map the image");
        check(uc_mem_write(s.uc, at, &laid[p * page_size], len), "cannot fill the image");
        check(uc_mem_protect(s.uc, at, len, static_cast<std::uint32_t>(rights[p])), "cannot protect the image");
      }
      p = q;
    }

    // Stack, services table, stubs and sentinel.
    check(uc_mem_map(s.uc, s.stack_low, stack_size, UC_PROT_READ | UC_PROT_WRITE), "cannot map the stack");
    std::vector<std::uint32_t> table(page_size / 4, 0);
    for (std::uint32_t slot = 0; slot < service_slots; ++slot) table[slot] = s.stubs + slot * stub_bytes;
    check(uc_mem_map(s.uc, s.services, page_size, UC_PROT_ALL), "cannot map the services table");
    check(uc_mem_write(s.uc, s.services, table.data(), page_size), "cannot fill the services table");
    check(uc_mem_protect(s.uc, s.services, page_size, UC_PROT_READ), "cannot protect the services table");

    std::vector<std::uint8_t> code(page_size, 0xCC);
    for (std::uint32_t slot = 0; slot < service_slots; ++slot) {
      const std::uint32_t pop = 4u * static_cast<std::uint32_t>(panel_service_argument_words(static_cast<int>(slot)));
      code[slot * stub_bytes + 0] = 0xC2;  // ret imm16
      code[slot * stub_bytes + 1] = static_cast<std::uint8_t>(pop);
      code[slot * stub_bytes + 2] = 0;
    }
    code[sentinel_offset] = 0xF4;  // never run: emulation stops on arrival
    check(uc_mem_map(s.uc, s.stubs, page_size, UC_PROT_ALL), "cannot map the services stubs");
    check(uc_mem_write(s.uc, s.stubs, code.data(), page_size), "cannot fill the services stubs");
    check(uc_mem_protect(s.uc, s.stubs, page_size, UC_PROT_READ | UC_PROT_EXEC), "cannot protect the services stubs");

    check(uc_hook_add(s.uc, &s.code_hook, UC_HOOK_CODE, reinterpret_cast<void *>(&on_code), &s, 1, 0),
          "cannot hook instructions");
    check(uc_hook_add(s.uc, &s.memory_hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&on_memory_fault), &s, 1, 0),
          "cannot hook memory faults");
    check(uc_hook_add(s.uc, &s.interrupt_hook, UC_HOOK_INTR, reinterpret_cast<void *>(&on_interrupt), &s, 1, 0),
          "cannot hook interrupts");
    check(uc_hook_add(s.uc, &s.invalid_hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void *>(&on_invalid_instruction),
                      &s, 1, 0),
          "cannot hook invalid instructions");
  } catch (...) {
    if (s.uc) uc_close(s.uc);
    delete state_;
    throw;
  }
}

Sandbox::~Sandbox() {
  if (state_->uc) uc_close(state_->uc);
  delete state_;
}

std::uint32_t Sandbox::services_address() const { return state_->services; }
std::uint32_t Sandbox::image_base() const { return state_->image.base; }

std::vector<std::uint8_t> Sandbox::read_bytes(std::uint32_t address, std::uint32_t size) const {
  std::vector<std::uint8_t> out(size);
  if (size != 0 && uc_mem_read(state_->uc, address, out.data(), size) != UC_ERR_OK)
    throw SandboxError("sandbox: cannot read " + std::to_string(size) + " bytes at " + hex_word(address) + ", in " +
                       state_->describe(address));
  return out;
}

void Sandbox::write_bytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
  if (bytes.empty()) return;
  // Only the image and the stack are the host's to write; the services
  // table and stubs are the sandbox's own.
  const std::uint64_t end = std::uint64_t(address) + bytes.size();
  const State &s = *state_;
  const bool in_image = address >= s.image.base && end <= s.image_end;
  const bool in_stack = address >= s.stack_low && end <= s.stack_high;
  if ((!in_image && !in_stack) || uc_mem_write(s.uc, address, bytes.data(), bytes.size()) != UC_ERR_OK)
    throw SandboxError("sandbox: cannot write " + std::to_string(bytes.size()) + " bytes at " + hex_word(address) +
                       ", in " + s.describe(address));
}

std::uint32_t Sandbox::read_u32(std::uint32_t address) const {
  const auto b = read_bytes(address, 4);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void Sandbox::write_u32(std::uint32_t address, std::uint32_t value) {
  write_bytes(address, {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                        std::uint8_t(value >> 24)});
}

void Sandbox::set_service_result(std::uint32_t result) { state_->options.service_result = result; }

SandboxResult Sandbox::call(std::uint32_t routine, const std::vector<std::uint32_t> &args, bool want_double) {
  State &s = *state_;
  const std::string who = "sandbox: routine at " + hex_word(routine) + " ";
  if (args.size() > (stack_size / 4) - 64) throw SandboxError(who + "was given too many arguments");

  s.instructions = 0;
  s.calls.clear();
  s.fault = Fault::none;
  s.fault_text.clear();

  // __stdcall: arguments right to left, then the return address, which is
  // the sentinel that ends emulation.
  const std::uint32_t esp_before = s.stack_high - 16;
  std::vector<std::uint32_t> frame;
  frame.push_back(s.sentinel);
  frame.insert(frame.end(), args.begin(), args.end());
  const std::uint32_t esp_entry = esp_before - static_cast<std::uint32_t>(frame.size() * 4);
  check(uc_mem_write(s.uc, esp_entry, frame.data(), frame.size() * 4), "cannot push the arguments");

  // A clean machine for every call: flat registers, an empty x87 stack.
  for (int r : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                UC_X86_REG_EBP})
    s.set_reg(r, 0);
  s.set_reg(UC_X86_REG_ESP, esp_entry);
  s.set_reg(UC_X86_REG_EFLAGS, 0x202);
  s.set_reg(UC_X86_REG_FPCW, 0x027F);
  s.set_reg(UC_X86_REG_FPSW, 0);
  s.set_reg(UC_X86_REG_FPTAG, 0xFFFF);

  s.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(s.options.time_limit_us);
  // The count is unicorn's own stop behind the budget hook, so that no
  // routine runs unbounded even if the hook were bypassed.
  const uc_err err = uc_emu_start(s.uc, routine, s.sentinel, 0, s.options.instruction_budget + 2);
  const std::uint32_t eip = s.reg(UC_X86_REG_EIP);

  if (s.fault != Fault::none) throw SandboxError(who + s.fault_text);
  if (err != UC_ERR_OK) throw SandboxError(who + "stopped at " + hex_word(eip) + ": " + uc_strerror(err));
  if (eip != s.sentinel) {
    if (s.instructions >= s.options.instruction_budget)
      throw SandboxError(who + "ran past its budget of " + std::to_string(s.options.instruction_budget) +
                         " instructions (a runaway loop?), at " + hex_word(eip));
    throw SandboxError(who + "stopped at " + hex_word(eip) + " without returning");
  }

  // The callee pops its own arguments: after the return, the stack pointer
  // stands where it stood before the caller pushed them.
  const std::uint32_t esp_after = s.reg(UC_X86_REG_ESP);
  if (esp_after != esp_before) {
    const long long popped = static_cast<long long>(esp_after) - esp_entry - 4;
    throw SandboxError(who + "returned with its stack off by " +
                       std::to_string(static_cast<long long>(esp_after) - esp_before) + " bytes: it popped " +
                       std::to_string(popped) + " bytes of arguments, not " + std::to_string(args.size() * 4));
  }

  SandboxResult result;
  result.eax = s.reg(UC_X86_REG_EAX);
  result.instructions = s.instructions;
  result.service_calls = s.calls;

  // The x87 stack: a double result is exactly one value pushed; any other
  // routine leaves the stack as it found it.
  const std::uint32_t top = (s.reg(UC_X86_REG_FPSW) >> 11) & 7;
  const std::uint32_t pushed = (8 - top) % 8;
  if (want_double) {
    if (pushed != 1)
      throw SandboxError(who + "left " + std::to_string(pushed) +
                         " values on the x87 stack; a double result is exactly one");
    struct {
      std::uint64_t significand;
      std::uint16_t sign_exponent;
      std::uint8_t pad[6];
    } reg80{};
    check(uc_reg_read(s.uc, UC_X86_REG_FP0 + static_cast<int>(top), &reg80), "cannot read the x87 stack");
    result.st0 = float80_to_double(reg80.significand, reg80.sign_exponent);
  } else if (pushed != 0) {
    throw SandboxError(who + "left " + std::to_string(pushed) + " values on the x87 stack");
  }
  return result;
}

}  // namespace gaugehost
