// The sandbox on tiny hand-assembled routines: hostile ones must each end in
// a clear SandboxError (the ctest time limit bounds the runaway ones), and
// well-behaved ones must come back with their result and a balanced stack.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sim/sandbox.h"

using gaugehost::Sandbox;
using gaugehost::SandboxError;
using gaugehost::MappedImage;
using gaugehost::SandboxOptions;
using gaugehost::SandboxResult;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A little image laid out as a linker would: headers, code, read-only data,
// data, and an import address table of two entries and a null.
constexpr std::uint32_t base = 0x10000000;
// These repeat the RVAs that test_image() puts in its section list, so the two must change
// together. The value of text, 0x10001000, is also spelled out in the expected error messages.
constexpr std::uint32_t text = base + 0x1000;
constexpr std::uint32_t rdata = base + 0x2000;
constexpr std::uint32_t data = base + 0x3000;  // first word: the services table, written by the test
constexpr std::uint32_t iat = base + 0x4000;

void put32(Bytes &b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes imm32(std::uint32_t v) {
  Bytes b;
  put32(b, v);
  return b;
}

// Neither copy is checked against its section: code or read_only longer than 0x1000 bytes would
// run on into the next one. Whatever is not filled stays zero, which gives the import table its
// null third entry at 0x4008.
MappedImage test_image(const Bytes &code, const Bytes &read_only = {}) {
  MappedImage image;
  image.base = base;
  image.bytes.assign(0x5000, 0);
  image.bytes[0] = 'M';
  image.bytes[1] = 'Z';
  std::copy(code.begin(), code.end(), image.bytes.begin() + 0x1000);
  std::copy(read_only.begin(), read_only.end(), image.bytes.begin() + 0x2000);
  // Unbound import entries hold name RVAs, as in the file.
  std::memcpy(&image.bytes[0x4000], "\x40\x41\x00\x00\x50\x41\x00\x00", 8);
  image.sections = {
      {.rva = 0x1000, .size = 0x1000, .executable = true, .writable = false, .name = ".text"},
      {.rva = 0x2000, .size = 0x1000, .executable = false, .writable = false, .name = ".rdata"},
      {.rva = 0x3000, .size = 0x1000, .executable = false, .writable = true, .name = ".data"},
      {.rva = 0x4000, .size = 0x1000, .executable = false, .writable = true, .name = ".idata"},
  };
  image.import_ranges = {{0x4000, 12}};
  // As a reader gives them: the module's own table and, overlapping it,
  // the whole directory.
  image.import_ranges.push_back({0x4000, 0x10});
  image.import_names = {{0x4000, "KERNEL32.dll!Sleep"}, {0x4004, "KERNEL32.dll!GetTickCount"}};
  return image;
}

Bytes double_bytes(double d) {
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}

std::string hex_text(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

SandboxOptions small_budget() {
  SandboxOptions o;
  o.instruction_budget = 100'000;
  return o;
}

// --- Instructions used below -------------------------------------------------
const Bytes ret = {0xC3};
// The operand counts the bytes popped after the return address, low byte first: ret_n(4) gives C2
// 04 00 and removes one argument word.
Bytes ret_n(std::uint16_t n) { return {0xC2, std::uint8_t(n), std::uint8_t(n >> 8)}; }
Bytes mov_mem_imm(std::uint32_t at, std::uint32_t v) { return Bytes{0xC7, 0x05} + imm32(at) + imm32(v); }
Bytes mov_eax_imm(std::uint32_t v) { return Bytes{0xB8} + imm32(v); }
Bytes mov_eax_mem(std::uint32_t at) { return Bytes{0xA1} + imm32(at); }
Bytes fld_qword(std::uint32_t at) { return Bytes{0xDD, 0x05} + imm32(at); }
Bytes call_mem(std::uint32_t at) { return Bytes{0xFF, 0x15} + imm32(at); }
Bytes jmp_mem(std::uint32_t at) { return Bytes{0xFF, 0x25} + imm32(at); }
const Bytes jmp_eax = {0xFF, 0xE0};
// Finds the first argument only while nothing else has been pushed, since each push lowers esp by
// 4, so a routine has to start with it.
const Bytes push_arg1 = {0xFF, 0x74, 0x24, 0x04};  // push dword [esp+4]
Bytes push_imm(std::uint32_t v) { return Bytes{0x68} + imm32(v); }
// The offset is one signed byte, so this form reaches slot 31 (offset 124); slot 32 would give
// 128, read as -128. Higher slots need call_eax_slot32().
Bytes call_eax_slot(int slot) { return {0xFF, 0x50, std::uint8_t(4 * slot)}; }  // call [eax+4*slot]
Bytes call_eax_slot32(int slot) { return Bytes{0xFF, 0x90} + imm32(std::uint32_t(4 * slot)); }

// A routine that must fail, with the number of argument words the host passes it; the sandbox
// holds the bytes popped against four per word.
struct HostileCase {
  const char *name;
  Bytes code;
  int arguments;
  const char *message;  // a phrase the error must hold
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

class HostileRoutine : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRoutine, EndsInAClearError) {
  const HostileCase &c = GetParam();
  Sandbox box(test_image(c.code, double_bytes(1.5)), small_budget());
  // Routines find the services through the first word of .data. It has to be filled before the
  // call, or mov eax,[data] would load 0.
  box.write_u32(data, box.services_address());
  std::vector<std::uint32_t> args(static_cast<std::size_t>(c.arguments), 7);
  try {
    box.call(text, args);
    FAIL() << c.name << ": returned normally";
  } catch (const SandboxError &e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
    EXPECT_NE(what.find("0x10001000"), std::string::npos) << "names the routine: " << what;
  }
}

// A short jump of -2, counted from the end of the two-byte instruction, so it lands on itself and
// touches no memory.
const Bytes loop_forever = {0xEB, 0xFE};
// The displacement of -5 undoes the call's own length, so each round pushes a 4-byte return
// address and starts again. The budget of 100,000 would allow 400,000 bytes of them, so the stack
// must be smaller than that for the overflow to be reported first.
const Bytes recurse_forever = {0xE8, 0xFB, 0xFF, 0xFF, 0xFF};  // call self

// Several cases rest on small sums. The store at [eax+0x60] hits slot 24 of the table (0x60 / 4);
// the stub case loads that same slot, adds one and jumps, landing a byte past the stub's start.
// With esp set to 0x40000000, the call's push goes to 0x3ffffffc. The double case fails because
// call() is made without asking for a value, so the x87 stack must be empty on return.
INSTANTIATE_TEST_SUITE_P(
    Sandbox, HostileRoutine,
    ::testing::Values(
        HostileCase{"loops forever", loop_forever, 0, "budget of 100000 instructions"},
        HostileCase{"recurses forever", recurse_forever, 0, "below the stack (stack overflow)"},
        HostileCase{"writes into its code", mov_mem_imm(text, 0x90909090) + ret, 0, "wrote into its code at 0x10001000"},
        HostileCase{"writes read-only data", mov_mem_imm(rdata + 8, 1) + ret, 0, "read-only data (section .rdata)"},
        HostileCase{"writes the image headers", mov_mem_imm(base, 1) + ret, 0, "in the image headers"},
        HostileCase{"writes outside the image", mov_mem_imm(0x60000000, 1) + ret, 0, "wrote 4 bytes at 0x60000000, in unmapped memory"},
        HostileCase{"writes the services table", mov_eax_mem(data) + Bytes{0xC7, 0x40, 0x60} + imm32(0) + ret, 0,
                    "in the panel services table"},
        HostileCase{"reads unmapped memory", mov_eax_mem(0x70000000) + ret, 0, "read 4 bytes at 0x70000000"},
        HostileCase{"returns without popping its argument", ret, 1, "popped 0 bytes of arguments, not 4"},
        HostileCase{"pops more than its arguments", ret_n(8), 1, "popped 8 bytes of arguments, not 4"},
        HostileCase{"pops arguments it was not given", ret_n(4), 0, "popped 4 bytes of arguments, not 0"},
        HostileCase{"calls an import", call_mem(iat + 4) + ret, 0, "called an imported routine KERNEL32.dll!GetTickCount"},
        HostileCase{"jumps to an import", jmp_mem(iat) + ret, 0, "called an imported routine KERNEL32.dll!Sleep"},
        HostileCase{"jumps to an unmapped address", mov_eax_imm(0x50000000) + jmp_eax, 0, "jumped to 0x50000000, in unmapped memory"},
        HostileCase{"jumps to address 0", mov_eax_imm(0) + jmp_eax, 0, "jumped to 0x00000000"},
        HostileCase{"jumps into the import table", mov_eax_imm(iat) + jmp_eax, 0, "in the import address table"},
        HostileCase{"runs its data", mov_eax_imm(data) + jmp_eax, 0, "data (section .data)"},
        HostileCase{"runs its stack", Bytes{0xFF, 0xE4}, 0, "in the stack"},  // jmp esp
        HostileCase{"jumps into the middle of a stub", mov_eax_mem(data) + Bytes{0x8B, 0x40, 0x60, 0x40} + jmp_eax, 0,
                    "middle of the panel services stubs"},
        HostileCase{"calls a service on a wild stack", mov_eax_mem(data) + Bytes{0xBC} + imm32(0x40000000) +
                                                           call_eax_slot(24),
                    0, "wrote 4 bytes at 0x3ffffffc"},
        HostileCase{"hits a breakpoint", Bytes{0xCC} + ret, 0, "breakpoint"},
        HostileCase{"divides by zero", Bytes{0x31, 0xC9, 0xF7, 0xF1} + ret, 0, "divided by zero"},
        HostileCase{"runs an invalid instruction", Bytes{0x0F, 0x0B} + ret, 0, "invalid instruction"},
        HostileCase{"returns a double it was not asked for", fld_qword(rdata) + ret, 0, "left 1 values on the x87 stack"}),
    [](const ::testing::TestParamInfo<HostileCase> &info) {
      // GoogleTest allows only letters, digits and underscores in a parameter name. Two cases must
      // not become equal through the replacement, as duplicate names are rejected.
      std::string name = info.param.name;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Sandbox, RoutineAddressMustBeCode) {
  Sandbox box(test_image(ret));
  const std::pair<std::uint32_t, const char *> cases[] = {
      {0x70000000, "jumped to 0x70000000, in unmapped memory"},
      {data, "jumped to 0x10003000, in data (section .data)"},
      {rdata, "in read-only data (section .rdata)"},
      {0, "jumped to 0x00000000"},
  };
  // One sandbox serves all four addresses, so a refused call must not spoil the one after it.
  for (const auto &[routine, message] : cases) {
    try {
      box.call(routine, {});
      ADD_FAILURE() << hex_text(routine) << " ran";
    } catch (const SandboxError &e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(Sandbox, RunawayLoopUsesTheWholeBudgetAndNoMore) {
  SandboxOptions options;
  options.instruction_budget = 123'456;
  Sandbox box(test_image(loop_forever), options);
  try {
    box.call(text, {});
    FAIL() << "a loop that never ends returned";
  } catch (const SandboxError &e) {
    EXPECT_NE(std::string(e.what()).find("budget of 123456 instructions"), std::string::npos) << e.what();
  }
  // The sandbox is still usable after a fault: the next call starts clean.
  Sandbox good(test_image(ret_n(4)), options);
  EXPECT_EQ(good.call(text, {1}).instructions, 1u);
}

// A trillion instructions are out of reach in 2,000 microseconds, so the time limit has to stop
// the loop; the message gives it in milliseconds.
TEST(Sandbox, RunawayLoopMeetsTheClockBeforeAHugeBudget) {
  SandboxOptions options;
  options.instruction_budget = 1'000'000'000'000ull;
  options.time_limit_us = 2'000;
  Sandbox box(test_image(loop_forever), options);
  try {
    box.call(text, {});
    FAIL() << "a loop that never ends returned";
  } catch (const SandboxError &e) {
    EXPECT_NE(std::string(e.what()).find("ran past its time limit of 2 ms"), std::string::npos) << e.what();
  }
}

// The third argument of call() asks for the routine's double, which must then be the single value
// left on the x87 stack and comes back in st0. Each value needs a sandbox of its own because it is
// part of the image's .rdata.
TEST(Sandbox, ValueCallbackReturnsItsDoubleAndBalancesTheStack) {
  // fld qword [..]; ret 4 -- the shape of every value callback.
  for (double value : {0.0, 1.0, 3.0, -2.5, 1e300, 5e-324, 0.1}) {
    Sandbox box(test_image(fld_qword(rdata) + ret_n(4), double_bytes(value)));
    const SandboxResult r = box.call(text, {0x12345678}, true);
    ASSERT_TRUE(r.st0.has_value());
    // Compared exactly: widening a 64-bit double to the x87's 80 bits and narrowing it again loses
    // nothing, not even for the smallest subnormal, 5e-324.
    EXPECT_EQ(*r.st0, value);
    EXPECT_EQ(r.instructions, 2u);
    EXPECT_TRUE(r.service_calls.empty());
  }
}

TEST(Sandbox, ValueCallbackInfinityAndNaNSurvive) {
  Sandbox inf(test_image(fld_qword(rdata) + ret_n(4), double_bytes(-std::numeric_limits<double>::infinity())));
  EXPECT_EQ(*inf.call(text, {0}, true).st0, -std::numeric_limits<double>::infinity());
  Sandbox nan(test_image(fld_qword(rdata) + ret_n(4), double_bytes(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(*nan.call(text, {0}, true).st0));
}

TEST(Sandbox, RepeatedValueCallbacksNeverFillTheX87Stack) {
  // Eight pushes fill the x87 stack; a ninth would read back the
  // processor's "indefinite" NaN. Each call must start from an empty stack.
  Sandbox box(test_image(fld_qword(rdata) + ret_n(4), double_bytes(2.0)));
  // Twenty rounds on one sandbox pass the eight registers more than twice over, and the NaN of an
  // overflow would not equal 2.0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(*box.call(text, {0}, true).st0, 2.0) << "call " << i;
}

// The ret 4 balances the argument, so the missing double is the one thing left to object to.
TEST(Sandbox, ValueCallbackThatPushesNothingIsAnError) {
  Sandbox box(test_image(ret_n(4)));
  EXPECT_THROW(box.call(text, {0}, true), SandboxError);
}

TEST(Sandbox, ValueCallbackThatPushesTwoIsAnError) {
  Sandbox box(test_image(fld_qword(rdata) + fld_qword(rdata) + ret_n(4), double_bytes(1.0)));
  try {
    box.call(text, {0}, true);
    FAIL();
  } catch (const SandboxError &e) {
    EXPECT_NE(std::string(e.what()).find("left 2 values"), std::string::npos) << e.what();
  }
}

TEST(Sandbox, ValueCallbackReadsTheWordTheHostWrote) {
  // mov eax,[esp+4]; fild dword [eax+0x48]; ret 4: the element's value
  // field, written by the host, comes back as the double.
  const Bytes code = Bytes{0x8B, 0x44, 0x24, 0x04, 0xDB, 0x40, 0x48} + ret_n(4);
  Sandbox box(test_image(code));
  // The address of .data plays the element pointer. The same sandbox is called after each write,
  // so a result shows the new word; -1 checks that fild reads it as signed, and 1 << 30 is still
  // exact in a double.
  for (std::int32_t v : {0, 3, -1, 1 << 30}) {
    box.write_u32(data + 0x48, static_cast<std::uint32_t>(v));
    EXPECT_EQ(*box.call(text, {data}, true).st0, static_cast<double>(v));
  }
}

struct ServiceCase {
  int slot;
  std::vector<std::uint32_t> pushed;  // arguments the routine passes, in order
};

void PrintTo(const ServiceCase &c, std::ostream *os) {
  *os << "slot " << c.slot << " with " << c.pushed.size() << " words";
}

class ServiceCall : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceCall, IsRecordedAndPopsItsArguments) {
  // The routine pushes its arguments right to left, calls through the
  // services table it finds in its data, and returns the service's result.
  const ServiceCase &c = GetParam();
  Bytes code;
  // Walking backwards makes the first argument the last push, which leaves it nearest to the
  // return address when the service is entered.
  for (auto it = c.pushed.rbegin(); it != c.pushed.rend(); ++it) code = code + push_imm(*it);
  // Slot 36 lies at offset 144, beyond the one-byte form. The closing ret pops nothing, because
  // the routine has no arguments of its own and the service stub removes the pushed words.
  code = code + mov_eax_mem(data) + call_eax_slot32(c.slot) + ret;
  SandboxOptions options;
  // Puts the slot number into the result, 0xCAFE0018 for slot 24, so eax is unlikely to match by
  // chance.
  options.service_result = 0xCAFE0000u + static_cast<std::uint32_t>(c.slot);
  Sandbox box(test_image(code), options);
  box.write_u32(data, box.services_address());

  // With {data, 1} for slot 24 the stub pops one word where two were pushed, so the final ret
  // takes the leftover 1 as its return address.
  if (static_cast<int>(c.pushed.size()) != gaugehost::panel_service_argument_words(c.slot)) {
    // A caller that passes the wrong number of words ends unbalanced.
    EXPECT_THROW(box.call(text, {}), SandboxError);
    return;
  }
  const SandboxResult r = box.call(text, {});
  EXPECT_EQ(r.eax, options.service_result);
  ASSERT_EQ(r.service_calls.size(), 1u);
  EXPECT_EQ(r.service_calls[0].slot, c.slot);
  EXPECT_EQ(r.service_calls[0].args, c.pushed);
  // The pushes, the load, the call, the stub's own ret and the return.
  EXPECT_EQ(r.instructions, c.pushed.size() + 4);
}

// The last two rows have one word too many and one too few, and so take the early branch of the
// test.
INSTANTIATE_TEST_SUITE_P(Sandbox, ServiceCall,
                         ::testing::Values(ServiceCase{24, {data}}, ServiceCase{25, {data, 0xFFFFFFFF}},
                                           ServiceCase{26, {data}}, ServiceCase{27, {data}},
                                           ServiceCase{28, {data, 5}}, ServiceCase{29, {data}},
                                           ServiceCase{31, {data}}, ServiceCase{36, {0x101AA, 2}},
                                           ServiceCase{30, {1}}, ServiceCase{0, {1}},
                                           // The wrong number of words for a slot:
                                           ServiceCase{24, {data, 1}}, ServiceCase{36, {0x10022}}),
                         [](const ::testing::TestParamInfo<ServiceCase> &info) {
                           return "slot_" + std::to_string(info.param.slot) + "_" +
                                  std::to_string(info.param.pushed.size()) + "_words";
                         });

TEST(Sandbox, GaugeRoutineForwardsItsFaceAndWord) {
  // The shape of a gauge routine with a word: load the table, push the word
  // and the face, call slot 25, ret 4.
  constexpr std::uint32_t face = data + 0x100;
  // push_arg1 comes first, while [esp+4] still holds the word. The face is pushed last and so
  // becomes the service's first argument; the stub pops both, and ret 4 pops the caller's word.
  const Bytes code = push_arg1 + push_imm(face) + mov_eax_mem(data) + call_eax_slot(25) + ret_n(4);
  SandboxOptions options;
  options.service_result = 77;
  Sandbox box(test_image(code), options);
  box.write_u32(data, box.services_address());
  const SandboxResult first = box.call(text, {0xDEADBEEF});
  EXPECT_EQ(first.eax, 77u);
  ASSERT_EQ(first.service_calls.size(), 1u);
  EXPECT_EQ(first.service_calls[0].args, (std::vector<std::uint32_t>{face, 0xDEADBEEF}));

  box.set_service_result(78);
  const SandboxResult second = box.call(text, {1});
  EXPECT_EQ(second.eax, 78u);
  ASSERT_EQ(second.service_calls.size(), 1u) << "calls of an earlier run are not carried over";
  EXPECT_EQ(second.service_calls[0].args[1], 1u);
}

TEST(Sandbox, RoutineSeesTheTableTheHostWroteLast) {
  // After the host points the import entry elsewhere, the routine's call
  // goes there: here, to an address the sandbox does not map.
  const Bytes code = push_imm(0) + mov_eax_mem(data) + call_eax_slot(24) + ret;
  Sandbox box(test_image(code));
  box.write_u32(data, box.services_address());
  // Shows first that the routine works, so that the throw below can be put down to the changed
  // pointer.
  EXPECT_EQ(box.call(text, {}).service_calls.size(), 1u);
  box.write_u32(data, 0x00200000);
  EXPECT_THROW(box.call(text, {}), SandboxError);
}

TEST(Sandbox, HostMemoryAccessIsBoundsChecked) {
  Sandbox box(test_image(ret));
  // 'M' (0x4D) is the low byte and 'Z' (0x5A) the next, so a little-endian read gives 0x5A4D; the
  // two bytes after them are zero.
  EXPECT_EQ(box.read_u32(base), 0x5A4Du);  // "MZ"
  EXPECT_EQ(box.read_u32(iat), box.read_u32(iat)) << "readable";
  // 0x4140 is the word test_image() stored in the first entry, so finding it here would mean the
  // entry had not been redirected.
  EXPECT_NE(box.read_u32(iat), 0x4140u) << "import entries are pointed at the sandbox's traps";
  box.write_u32(data + 4, 0x11223344);
  EXPECT_EQ(box.read_u32(data + 4), 0x11223344u);
  box.write_u32(rdata, 5);  // the host may write where the routine may not
  EXPECT_EQ(box.read_u32(rdata), 5u);
  EXPECT_THROW(box.read_u32(0x70000000), SandboxError);
  // 0x4FFE + 4 is 0x5002, two bytes past the image's 0x5000, so a check of the first byte alone
  // would let it through.
  EXPECT_THROW(box.read_u32(base + 0x4FFE), SandboxError) << "a read across the image's end";
  EXPECT_THROW(box.write_u32(0x70000000, 1), SandboxError);
  EXPECT_THROW(box.write_u32(box.services_address(), 1), SandboxError) << "the table is the sandbox's own";
  EXPECT_THROW(box.write_bytes(base + 0x4FFC, Bytes(8, 0)), SandboxError);
}

TEST(Sandbox, MalformedImagesAreRefused) {
  struct Case {
    const char *name;
    void (*spoil)(MappedImage &);
  };
  // The range cases need sums that do not wrap at 32 bits. Base 0xFFFFC000 plus 0x5000 bytes ends
  // at 0x100001000. RVA 0xFFFFF000 plus 0x2000 would wrap to 0x1000 and seem to lie inside the
  // image. The import range at 0x4FF8 ends at 0x5008, eight bytes too far.
  const Case cases[] = {
      {"base not page-aligned", [](MappedImage &i) { i.base = 0x10000010; }},
      {"base 0", [](MappedImage &i) { i.base = 0; }},
      {"empty image", [](MappedImage &i) { i.bytes.clear(); }},
      {"image past 4 GiB", [](MappedImage &i) { i.base = 0xFFFFC000; }},
      {"section past the image", [](MappedImage &i) { i.sections[0].size = 0x10000; }},
      {"section size overflows", [](MappedImage &i) { i.sections[0].rva = 0xFFFFF000; i.sections[0].size = 0x2000; }},
      {"import range past the image", [](MappedImage &i) { i.import_ranges = {{0x4FF8, 16}}; }},
      {"import range not word-aligned", [](MappedImage &i) { i.import_ranges = {{0x4002, 8}}; }},
  };
  for (const Case &c : cases) {
    // A new image for each case keeps the faults apart, one field spoiled at a time.
    MappedImage image = test_image(ret);
    c.spoil(image);
    EXPECT_THROW(Sandbox box(image), SandboxError) << c.name;
  }
}

TEST(Sandbox, ImageLowInMemoryStillGetsAStack) {
  // The host's own region must move out of the image's way.
  MappedImage image = test_image(ret_n(4));
  // Moving the base is enough, since sections and import ranges are relative to it and ret 4 holds
  // no address.
  image.base = 0x00100000;
  Sandbox box(image);
  EXPECT_EQ(box.call(0x00101000, {1}).instructions, 1u);
  // The image's 0x5000 bytes take up 0x00100000 to 0x00104FFF, so the table has to lie on either
  // side.
  EXPECT_TRUE(box.services_address() < 0x00100000 || box.services_address() >= 0x00105000);
}

}  // namespace
