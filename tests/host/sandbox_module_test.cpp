// The sandbox on real files: the cross-built fixture DLL, whose routines
// each misbehave in one way, and the built module itself, whose routines
// must reach the right services with the right arguments and balance the
// stack. Both files are read by the host's own PE reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "sim/icon_callback.h"
#include "format/pe_reader.h"
#include "format/records.h"
#include "sim/sandbox.h"

using gaugehost::Element;
using gaugehost::ElementKind;
using gaugehost::PeFile;
using gaugehost::Sandbox;
using gaugehost::SandboxError;
using gaugehost::SandboxOptions;
using gaugehost::SandboxResult;

namespace {

const std::string fixture_path = KVL_FIXTURE_DIR "/sandbox_fixture.dll";
const std::string module_path = KVL_MODULE_PATH;

// Runs a routine for its error. The text is empty when the run ends without a SandboxError, so a
// search for any message in it then fails. Other exception types pass through and fail the test.
std::string error_of(Sandbox &box, std::uint32_t routine, std::vector<std::uint32_t> args, bool want_double = false) {
  try {
    box.call(routine, args, want_double);
  } catch (const SandboxError &e) {
    return e.what();
  }
  return "";
}

// gtest builds a new object for each test, so the file is opened again each time and no test sees
// another's state.
class Fixture : public ::testing::Test {
 protected:
  Fixture() : file(PeFile::open(fixture_path)) {}
  PeFile file;
};

TEST_F(Fixture, HostileRoutinesEachEndInAClearError) {
  struct Case {
    const char *routine;
    int words;
    const char *message;
  };
  const Case cases[] = {
      {"loop_forever", 0, "budget of 200000 instructions"},
      {"write_code", 0, "wrote into its code"},
      {"write_code", 0, "in code (section .text) of the image"},
      {"no_pop", 1, "popped 0 bytes of arguments, not 4"},
      {"call_import", 0, "called an imported routine KERNEL32.dll!GetTickCount (import entry at "},
  };
  SandboxOptions options;
  // The number is repeated in the first case's message, so the two must be changed together.
  options.instruction_budget = 200'000;
  for (const Case &c : cases) {
    // Each case gets a sandbox of its own, so what one routine did to memory cannot colour the
    // next result. write_code is listed twice to look for two separate parts of its message.
    Sandbox box(file.mapped_image(), options);
    // Each argument word is 1; only their number matters. no_pop gets one word, 4 bytes, which is
    // the "not 4" in its message.
    const std::string what = error_of(box, file.export_address(c.routine),
                                      std::vector<std::uint32_t>(static_cast<std::size_t>(c.words), 1));
    EXPECT_NE(what.find(c.message), std::string::npos) << c.routine << ": \"" << what << "\"";
  }
}

TEST_F(Fixture, AFaultyWriteLeavesTheCodeAsItWas) {
  Sandbox box(file.mapped_image());
  const std::uint32_t routine = file.export_address("write_code");
  const auto before = box.read_bytes(routine, 4);
  // The error's text is dropped here, as the case table above already checks it. This test looks
  // at the memory afterwards.
  error_of(box, routine, {});
  EXPECT_EQ(box.read_bytes(routine, 4), before);
}

TEST_F(Fixture, ValueCallbackShapeReturnsItsDouble) {
  Sandbox box(file.mapped_image());
  const SandboxResult r = box.call(file.export_address("half_double"), {0x20002000}, true);
  ASSERT_TRUE(r.st0.has_value());
  EXPECT_EQ(*r.st0, 0.5);
  EXPECT_EQ(r.instructions, 2u);
}

TEST_F(Fixture, ClickHandlerShapeSendsItsEvent) {
  Sandbox box(file.mapped_image());
  // The word must hold the services address before the call, because the routine reaches the
  // service table through it.
  box.write_u32(file.export_address("services_word"), box.services_address());
  const SandboxResult r = box.call(file.export_address("send_event_click"), {10, 20});
  EXPECT_EQ(r.eax, 1u);
  ASSERT_EQ(r.service_calls.size(), 1u);
  EXPECT_EQ(r.service_calls[0].slot, 36);
  // The two inputs, 10 and 20, do not appear among the service's arguments: the routine sends its
  // own pair.
  EXPECT_EQ(r.service_calls[0].args, (std::vector<std::uint32_t>{0x101AA, 2}));
}

// --- The built module -------------------------------------------------------

// Reads the records by offset, as the module's host does.
class Module : public ::testing::Test {
 protected:
  // The box is built from the file's image, so `file` must stay declared before `box`. options()
  // is static because it runs while the object is still being built.
  Module() : file(PeFile::open(module_path)), box(file.mapped_image(), options()) {
    linkage = file.export_address("Linkage");
    box.write_u32(file.export_address("ImportTable") + 4, box.services_address());
  }
  static SandboxOptions options() {
    SandboxOptions o;
    // A value unlikely to turn up by chance: finding it in eax shows that the routine handed back
    // the service's result.
    o.service_result = 0x5EC0FFEE;
    return o;
  }
  // The table of header addresses starts 0x18 into the linkage, 4 bytes an entry: gauge(2) reads
  // linkage + 0x20. A zero entry means there is no gauge.
  std::uint32_t gauge(int index) { return box.read_u32(linkage + 0x18 + 4 * static_cast<std::uint32_t>(index)); }
  // Two reads: the header's word at 0x08 is the address of another word, and that one holds the
  // face.
  std::uint32_t face(std::uint32_t header) { return box.read_u32(box.read_u32(header + 0x08)); }
  // Routines count from 1: routine 1 is at header + 0x0C, routine 7 at header + 0x24.
  std::uint32_t routine(std::uint32_t header, int n) {
    return box.read_u32(header + 0x0C + 4 * static_cast<std::uint32_t>(n - 1));
  }

  PeFile file;
  Sandbox box;
  std::uint32_t linkage = 0;
};

// Which service slot a routine must reach, and whether it takes one word to pass on after the
// face. Slots do not simply follow the routine number: routine 6 goes to 29, routine 7 to 31.
struct RoutineCase {
  int routine;
  int slot;
  bool has_word;
};
constexpr RoutineCase routine_cases[] = {
    {1, 24, false}, {2, 25, true}, {3, 26, false}, {4, 27, false}, {5, 28, true}, {6, 29, false}, {7, 31, false},
};

TEST_F(Module, GaugeRoutinesForwardTheFirstGaugesFace) {
  const std::uint32_t tachometer_face = face(gauge(0));
  // With a zero face, a routine that passed on an empty word would look right below.
  ASSERT_NE(tachometer_face, 0u);
  // Every gauge in the table, whichever it is, names routines that pass the
  // first gauge's face on.
  for (int g = 0; g < 12; ++g) {
    const std::uint32_t header = gauge(g);
    if (header == 0) continue;  // a gauge not built yet
    for (const RoutineCase &c : routine_cases) {
      std::vector<std::uint32_t> args;
      // The word differs by routine, 0xA5A50002 for routine 2, so a constant or a word left over
      // from an earlier call would not match.
      if (c.has_word) args.push_back(0xA5A50000u + static_cast<std::uint32_t>(c.routine));
      const SandboxResult r = box.call(routine(header, c.routine), args);
      ASSERT_EQ(r.service_calls.size(), 1u) << "gauge " << g << " routine " << c.routine;
      EXPECT_EQ(r.service_calls[0].slot, c.slot) << "gauge " << g << " routine " << c.routine;
      std::vector<std::uint32_t> expected{tachometer_face};
      if (c.has_word) expected.push_back(args[0]);
      EXPECT_EQ(r.service_calls[0].args, expected) << "gauge " << g << " routine " << c.routine;
      EXPECT_EQ(r.eax, 0x5EC0FFEEu) << "the service's result, handed back";
    }
  }
}

TEST_F(Module, GaugeRoutineSeesANewServicesTable) {
  // The routine reads the services word at every call: pointed at a table
  // the sandbox does not map, the next call faults instead of reaching the
  // old table.
  const std::uint32_t first = routine(gauge(0), 1);
  EXPECT_EQ(box.call(first, {}).service_calls.size(), 1u);
  box.write_u32(file.export_address("ImportTable") + 4, 0x00000040);
  // Routine 1 uses slot 24, which lies 24 * 4 = 0x60 into the table; from 0x40 that is the address
  // 0xa0 in the message.
  EXPECT_NE(error_of(box, first, {}).find("read 4 bytes at 0x000000a0"), std::string::npos);
}

TEST_F(Module, InitAndDeinitDoNothing) {
  for (std::uint32_t at : {linkage + 4, linkage + 8}) {
    const SandboxResult r = box.call(box.read_u32(at), {});
    EXPECT_TRUE(r.service_calls.empty());
  }
}

// --- Icon frames through the module's value callback ------------------------

const Element &icon_of(const gaugehost::Gauge &gauge) {
  for (const Element &e : gauge.elements_in_order)
    if (e.kind == ElementKind::icon) return e;
  throw std::runtime_error("gauge \"" + gauge.name + "\" has no icon");
}

// The frame source is built from the module, so `module` must stay declared first.
class IconFrames : public ::testing::Test {
 protected:
  IconFrames() : module(gaugehost::open_module(module_path)), frames(module) {}
  const gaugehost::Gauge &gauge(const char *name) {
    const gaugehost::Gauge *g = module.records.find_gauge(name);
    if (!g) throw std::runtime_error(std::string("no gauge ") + name);
    return *g;
  }
  gaugehost::Module module;
  gaugehost::SandboxFrameSource frames;
};

TEST_F(IconFrames, FuelSelectorCallbackMapsSelectorValuesToFrames) {
  const Element &pointer = icon_of(gauge("Fuel-Selector"));
  ASSERT_NE(pointer.value_callback, 0u);
  struct Case {
    double value;
    double frame;
  };
  // Off, both, left, right; anything else shows "both", negatives included.
  const Case cases[] = {{0, 0}, {1, 3}, {2, 1}, {3, 2}, {4, 3}, {255, 3}, {-1, 3}, {4294967296.0 + 2, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(frames.frame_index(pointer, c.value), c.frame) << "value " << c.value;
    // Shows that the callback really ran and the frame was not taken from the value itself.
    EXPECT_GT(frames.last_instructions(), 0u);
  }
}

TEST_F(IconFrames, OnlyTheFirst32BitsOfTheValueCount) {
  const Element &pointer = icon_of(gauge("Fuel-Selector"));
  // Writes the two halves of the value field directly, so high words can be tried that frame_index
  // would not produce from a small value.
  auto box = gaugehost::open_module_sandbox(module);
  for (std::uint32_t high : {0u, 1u, 0xFFFFFFFFu, 0x40000000u}) {
    box->write_u32(pointer.value_address(), 2);
    box->write_u32(pointer.value_address() + 4, high);
    EXPECT_EQ(*box->call(pointer.value_callback, {pointer.address}, true).st0, 1.0) << "high word " << high;
  }
}

TEST_F(IconFrames, IconsWithoutACallbackTakeTheValueOrZero) {
  const Element &lever = icon_of(gauge("Landing Gear"));
  ASSERT_EQ(lever.value_callback, 0u);
  EXPECT_EQ(frames.frame_index(lever, 1), 1);
  EXPECT_EQ(frames.frame_index(lever, 0), 0);
  EXPECT_EQ(frames.last_instructions(), 0u) << "nothing run";
  const Element &knob = icon_of(gauge("Volt/Amp"));
  // Without a variable the given value, 5, is ignored and the frame is 0.
  ASSERT_EQ(knob.variable.token, 0u);
  EXPECT_EQ(frames.frame_index(knob, 5), 0);
}

TEST_F(IconFrames, RenderDrawsTheFrameTheCallbackChose) {
  gaugehost::ModuleBitmaps bitmaps(module.pe);
  // The bitmaps run in frame order from 8451, so the icon shows 8451 + frame: value 1 gives frame
  // 3 and bitmap 8454, as does the unknown value 7.
  const std::pair<double, std::uint32_t> cases[] = {{0, 8451}, {1, 8454}, {2, 8452}, {3, 8453}, {7, 8454}};
  for (const auto &[value, bitmap] : cases) {
    const gaugehost::GaugeDrawing d = gaugehost::compose_gauge(gauge("Fuel-Selector"), bitmaps, {{307, value}}, frames);
    // Without this flag a drawing that had no icon layer would pass.
    bool found = false;
    for (const gaugehost::DrawnLayer &layer : d.layers)
      if (layer.kind == ElementKind::icon) {
        EXPECT_EQ(layer.resource_id, bitmap) << "value " << value;
        found = true;
      }
    EXPECT_TRUE(found);
  }
}

TEST(ValueField, HoldsTheValueAsA64BitInteger) {
  // Fractions go to the nearest integer, NaN to 0, and values beyond the signed 64-bit range stop
  // at its ends. Negative values are given in two's complement, so -1 has all bits set.
  const std::pair<double, std::uint64_t> cases[] = {
      {0, 0},
      {2, 2},
      {2.6, 3},
      {-1, 0xFFFFFFFFFFFFFFFFull},
      {4294967296.0, 0x100000000ull},
      {std::nan(""), 0},
      {1e300, 0x7FFFFFFFFFFFFFFFull},
      {-1e300, 0x8000000000000000ull},
      {9223372036854775807.0, 0x7FFFFFFFFFFFFFFFull},  // rounds up to 2^63
  };
  for (const auto &[value, word] : cases) EXPECT_EQ(gaugehost::value_field_word(value), word) << value;
}

}  // namespace
