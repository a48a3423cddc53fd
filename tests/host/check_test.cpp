// gaugehost check, run as users run it: the built module is clean; each rule
// is tripped by a patched copy of the built module or by a cross-built
// fixture, and each trip is exactly the one finding it was made for, named
// by gauge, element and field; the JSON has its documented shape; and a
// file that is no module, or a bad command line, ends as in every verb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "format/pe_reader.h"
#include "run_host.h"

namespace {

using Json = nlohmann::json;
const std::string fixtures = KVL_FIXTURE_DIR;

// The process id in the directory name keeps test programs running at the same time from
// overwriting each other's files. Within one process the same name gives the same path, so a later
// write replaces the earlier file.
std::string temp_file(const std::string &name) {
  const auto dir = std::filesystem::temp_directory_path() / ("gaugehost-check-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Reads in binary mode so that no byte is translated. A path that does not open gives an empty
// vector, not an exception.
std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output empties an existing file first, so nothing of an earlier, longer copy is left
// behind the new bytes.
void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The exit status is left to the callers, because a run that finds errors ends with 3 and still
// prints its JSON. Output that is not JSON makes the parse throw, which fails the test.
Json check_json(const std::string &module) {
  const HostRun r = run_host({"check", "--json", module}, 60);
  EXPECT_EQ(r.err, "");
  return Json::parse(r.out);
}

// A copy of the built module to patch at the addresses `dump --json` gives.
struct Patchable {
  // Taken from the unpatched module and not refreshed after a patch. Its addresses stay right
  // because the patches overwrite bytes in place and never insert or remove any.
  Json dump;
  std::vector<std::uint8_t> bytes;

  // Turns an address in the loaded image into a position in the file. With an image base of
  // 0x10000000 and a section at rva 0x1000 whose bytes start at file offset 0x400, address
  // 0x10001010 has rva 0x1010 and gives 0x410. An address below the image base wraps to a huge
  // rva, matches no section and ends in the throw.
  std::size_t offset(std::uint64_t address) const {
    const std::uint64_t rva = address - dump["headers"]["image_base"].get<std::uint64_t>();
    for (const Json &s : dump["sections"]) {
      // The raw size is the limit, not the size in memory: a section may be larger once loaded,
      // and that extra part has no bytes in the file to patch.
      const std::uint64_t at = s["rva"], raw = s["raw_size"];
      if (rva >= at && rva < at + raw) return static_cast<std::size_t>(s["raw_offset"].get<std::uint64_t>() + rva - at);
    }
    throw std::runtime_error("address " + std::to_string(address) + " is in no section's file bytes");
  }
  // Overwrites bytes in place. The value is copied in the byte order of the machine running the
  // test, which has to be little-endian to match the module's format.
  void put(std::uint64_t address, const void *data, std::size_t size) {
    const std::size_t at = offset(address);
    if (at + size > bytes.size()) throw std::runtime_error("a patch past the end of the file");
    std::memcpy(bytes.data() + at, data, size);
  }
  void u32(std::uint64_t address, std::uint32_t v) { put(address, &v, 4); }
  void f64(std::uint64_t address, double v) { put(address, &v, 8); }

  // Looks in the dump, not in the patched bytes, so a gauge is still found under its original name
  // after a patch has changed its name pointer. The reference points into this object's dump and
  // lives no longer than it.
  const Json &gauge(const std::string &name) const {
    for (const Json &g : dump["gauges"])
      if (g["name"] == name) return g;
    throw std::runtime_error("no gauge " + name);
  }
  // The index is the position in the dump's element list, where 0 is the first element. An index
  // past the end throws, which the test loop reports as a failed patch.
  const Json &element(const std::string &name, std::size_t i) const { return gauge(name)["elements"].at(i); }
  std::uint64_t address(const std::string &name, std::size_t i) const { return element(name, i)["address"]; }
  const Json &area(const std::string &name, std::size_t i) const { return gauge(name)["mouse_areas"]["entries"].at(i); }
  // The file offset of bitmap `id`'s resource bytes, which the dump does
  // not give: the reader finds them.
  std::size_t bitmap(std::uint32_t id) const {
    // Opened once and shared by all copies. It reads the built module from disk, not this copy's
    // bytes, which is enough since no patch moves a resource.
    static const gaugehost::PeFile pe = gaugehost::PeFile::open(module_path());
    const gaugehost::Resource *r = pe.find_resource(gaugehost::resource_type_bitmap, id);
    if (!r) throw std::runtime_error("no bitmap " + std::to_string(id));
    // A resource carries an rva, while offset() expects a full address and takes the image base
    // off again, so the base is added here first.
    return offset(std::uint64_t{pe.image_base()} + r->rva);
  }
  // The file offset of data directory `index` in the optional header.
  std::size_t directory(unsigned index) const {
    // The 32-bit word at 0x3C holds the file offset of the PE signature. After it come 4 signature
    // bytes, a 20-byte file header and, in a 32-bit image, 96 bytes of optional header before the
    // 8-byte directory entries. Index 5, the base relocations, is therefore at nt + 160.
    std::uint32_t nt;
    std::memcpy(&nt, &bytes.at(0x3C), 4);
    return nt + 24 + 96 + 8 * index;
  }
};

// The dump is run and the file read on the first call only; later calls return the same object. It
// is const, so a test has to copy it before patching and one case cannot leak into the next.
const Patchable &built() {
  static const Patchable p = [] {
    const HostRun r = run_host({"dump", "--json", module_path()}, 60);
    // Throwing here stops the caller before it patches anything with addresses from an empty or
    // partial dump.
    if (r.status != 0) throw std::runtime_error("dump failed: " + r.err);
    return Patchable{Json::parse(r.out), read_file(module_path())};
  }();
  return p;
}

// Record offsets the patches use.
constexpr std::uint32_t header_version = 0x00, header_name = 0x04, header_routines = 0x0C, header_default_size = 0x2C;
// Byte offsets from an element's address. Position and pivot are pairs of 32-bit integers, x
// first, so adding 4 reaches y.
constexpr std::uint32_t element_resource_id = 0x04, element_position = 0x08, element_pivot = 0x18,
                        element_gauge = 0x20, element_failures = 0x2C;
constexpr std::uint32_t needle_calibration_count = 0x74, needle_max_degrees = 0x78;
constexpr std::uint32_t icon_frame_count = 0x70;
// The box is four 32-bit integers: x, y, width and height. Adding 8 to its offset therefore
// reaches the width.
constexpr std::uint32_t area_kind = 0x00, area_box = 0x04, area_handler = 0x24;
// One calibration entry: the point's x at 0 and y at 4, then the value as an 8-byte double at 8.
constexpr std::uint32_t calibration_point = 0x00, calibration_value = 0x08;

// Gives the address of entry k in an element's calibration table. Callers add calibration_point or
// calibration_value to reach the part they patch.
std::uint64_t calibration(const Patchable &p, const std::string &gauge, std::size_t element, std::size_t k) {
  return p.element(gauge, element)["calibration_table"].at(k)["address"];
}

// What one finding has to look like. A null pointer or -1 is a demand of its own: the JSON must
// then hold null there, so a finding that names too much fails as well.
struct Expected {
  const char *severity;
  const char *rule;
  const char *gauge;  // null for the module's own records
  int element;        // -1 for none
  const char *field;  // null for none
  // Matched as a substring, so the test pins the telling words and numbers and leaves the rest of
  // the sentence free.
  const char *says;   // part of the message
};

// Uses EXPECT throughout, so one run shows every part that differs and not just the first.
void expect_finding(const Json &f, const Expected &e) {
  EXPECT_EQ(f["severity"], e.severity);
  EXPECT_EQ(f["rule"], e.rule);
  if (e.gauge) EXPECT_EQ(f["gauge_name"], e.gauge); else EXPECT_TRUE(f["gauge"].is_null()) << f;
  if (e.element >= 0) EXPECT_EQ(f["element"], e.element); else EXPECT_TRUE(f["element"].is_null()) << f;
  if (e.field) EXPECT_EQ(f["field"], e.field); else EXPECT_TRUE(f["field"].is_null()) << f;
  EXPECT_NE(f["message"].get<std::string>().find(e.says), std::string::npos) << f["message"];
}

}  // namespace

// Also the baseline for the patched copies below: as the untouched module has no findings,
// whatever a patched copy reports comes from its patch.
TEST(Check, TheBuiltModuleBreaksNoRule) {
  const HostRun r = run_host({"check", module_path()}, 60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, module_path() + ": 12 gauges, 0 errors, 0 warnings\n");
  const Json j = check_json(module_path());
  EXPECT_EQ(j["findings"], Json::array());
}

// One patched copy per case; each gives exactly its one finding, and the
// text form says the same line.
TEST(Check, EachRuleBrokenInACopyOfTheBuiltModuleIsOneFinding) {
  struct Case {
    const char *name;
    std::function<void(Patchable &)> patch;
    Expected expected;
  };
  // Captured by value in the lambda that uses it, since that lambda runs later, from the loop over
  // the cases.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each patch has to trip one rule and no other, as the loop demands exactly one finding. A new
  // case must leave the rest of the module sound and keep all 12 gauges readable, because the
  // summary line is compared too.
  const std::vector<Case> cases = {
      {"import table without the panel services",
       [](Patchable &p) { p.u32(p.dump["import_table"]["address"], 14); },
       {"error", "Boundary", nullptr, -1, "entries[0].service_id", "service_id 14, not 15"}},
      {"an import from a library not every Windows has",
       [](Patchable &p) {
         // Both names are ten characters long, so the new one fits exactly over the old and
         // nothing after it moves.
         const std::string from = "msvcrt.dll", to = "msvcrx.dll";
         auto at = std::search(p.bytes.begin(), p.bytes.end(), from.begin(), from.end());
         std::copy(to.begin(), to.end(), at);
       },
       {"warning", "Boundary", nullptr, -1, "msvcrx.dll", "which not every Windows has"}},
      {"relocations stripped",
       [](Patchable &p) { std::fill_n(p.bytes.begin() + static_cast<long>(p.directory(5)), 8, 0); },
       {"warning", "Boundary", nullptr, -1, nullptr, "no base relocations"}},
      {"header version",
       [](Patchable &p) { p.u32(p.gauge("Vertical Speed Indicator")["address"].get<std::uint64_t>() + header_version, 600); },
       {"error", "Headers", "Vertical Speed Indicator", -1, "header_version", "version 600, not 700"}},
      {"a routine in data",
       [](Patchable &p) {
         // Routine pointers are 4 bytes each, so index 2 lies 8 bytes into the array. The header's
         // own address serves as the wrong target because it lies in .data.
         const std::uint64_t h = p.gauge("Fuel Quantity")["address"];
         p.u32(h + header_routines + 2 * 4, static_cast<std::uint32_t>(h));
       },
       {"error", "Headers", "Fuel Quantity", -1, "routines[2]", "lies in data section .data, not in executable code"}},
      {"a name that another gauge has",
       [](Patchable &p) {
         // Only the name pointer changes, so both headers then share one string. The name in the
         // finding fits either gauge; the message's "gauge 1" tells which other gauge it clashes
         // with.
         p.u32(p.gauge("Coolant Temperature")["address"].get<std::uint64_t>() + header_name,
               p.gauge("Manifold Pressure")["name_address"]);
       },
       {"error", "Headers", "Manifold Pressure", -1, "name", "is also the name of gauge 1"}},
      {"default size 0",
       [](Patchable &p) { p.u32(p.gauge("Altimeter")["address"].get<std::uint64_t>() + header_default_size, 0); },
       {"error", "Headers", "Altimeter", -1, "default_size", "default_size is 0"}},
      {"an element that names another gauge",
       [](Patchable &p) { p.u32(p.address("Airspeed", 1) + element_gauge, p.gauge("Altimeter")["address"]); },
       {"error", "Element chains", "Airspeed", 1, "gauge", "the header of gauge 6, not at its own header"}},
      {"a failure list shared with another gauge",
       [](Patchable &p) { p.u32(p.address("Manifold Pressure", 0) + element_failures, p.element("Tachometer", 0)["failures"]); },
       {"error", "Element chains", "Manifold Pressure", 0, "failures", "is also gauge 0 (\"Tachometer\")'s"}},
      {"a bitmap that does not exist",
       [](Patchable &p) { p.u32(p.address("Manifold Pressure", 1) + element_resource_id, 4866); },
       {"error", "Bitmaps", "Manifold Pressure", 1, "resource_id", "bitmap 4866 does not exist"}},
      {"colour 0 not black",
       [](Patchable &p) { p.bytes.at(p.bitmap(4864) + 40 + 2) = 1; },
       {"error", "Bitmaps", "Manifold Pressure", 0, "resource_id", "colour table entry 0 (1, 0, 0), not black"}},
      {"pixels painted with a second black",
       [](Patchable &p) {
         // After the 40-byte header come 256 colour entries of 4 bytes, 1024 in all, and then the
         // pixels. A 251-pixel row is padded to 252 bytes, and 251 such rows make 63252.
         const std::size_t at = p.bitmap(5888);
         const auto pixels = p.bytes.begin() + static_cast<long>(at + 40 + 1024);
         // Takes the first index other than 0 that a pixel really uses. Blacking out a colour no
         // pixel has would not give painted pixels in a second black.
         const std::uint8_t used = *std::find_if(pixels, pixels + 63252, [](std::uint8_t b) { return b != 0; });
         // A colour entry is blue, green, red and a spare byte; clearing the first three makes it
         // pure black.
         std::fill_n(p.bytes.begin() + static_cast<long>(at + 40 + 4 * used), 3, 0);
       },
       {"warning", "Bitmaps", "Tachometer", 0, "resource_id", "which is pure black as well"}},
      {"a pivot outside its bitmap",
       [](Patchable &p) { p.u32(p.address("G-Force", 1) + element_pivot, 150); },
       {"warning", "Bitmaps", "G-Force", 1, "pivot", "the pivot (150, 12) lies outside the 150 x 25 bitmap 5379"}},
      {"a needle position outside the face",
       [](Patchable &p) { p.u32(p.address("Tachometer", 2) + element_position + 4, static_cast<std::uint32_t>(-5)); },
       {"warning", "Bitmaps", "Tachometer", 2, "position", "(126, -5) lies outside the 251 x 251 face"}},
      {"a cover the size of a needle",
       [](Patchable &p) { p.u32(p.address("Fuel Quantity", 2) + element_resource_id, 5123); },
       {"warning", "Bitmaps", "Fuel Quantity", 2, "resource_id", "the cover is 150 x 25 and its face 251 x 251"}},
      {"one calibration entry",
       [](Patchable &p) { p.u32(p.address("Volt/Amp", 1) + needle_calibration_count, 1); },
       {"error", "Calibration", "Volt/Amp", 1, "calibration_count", "1 entry; a needle needs at least two"}},
      {"a value that is no number",
       [nan](Patchable &p) { p.f64(calibration(p, "Airspeed", 1, 2) + calibration_value, nan); },
       {"error", "Calibration", "Airspeed", 1, "calibration[2].value", "is not a finite number"}},
      {"a value that falls in a rising table",
       [](Patchable &p) { p.f64(calibration(p, "G-Force", 1, 4) + calibration_value, -2000); },
       {"error", "Calibration", "G-Force", 1, "calibration[4].value",
        "value -2000 falls after -1282 in a table whose values rise"}},
      {"a needle that never turns",
       [](Patchable &p) { p.u32(p.address("Airspeed", 1) + needle_max_degrees, 0); },
       {"error", "Calibration", "Airspeed", 1, "max_degrees_per_tick", "max_degrees_per_tick is 0"}},
      {"one value at two points",
       [](Patchable &p) { p.f64(calibration(p, "Vertical Speed Indicator", 1, 4) + calibration_value, -1300); },
       {"warning", "Calibration", "Vertical Speed Indicator", 1, "calibration[4]", "the needle jumps between them"}},
      {"a point on the pivot",
       [](Patchable &p) {
         // Moves the entry's point to (126, 162), the needle's own position. From there to itself
         // there is no direction, so the entry gives no angle.
         const std::uint64_t at = calibration(p, "Coolant Temperature", 1, 4) + calibration_point;
         p.u32(at, 126), p.u32(at + 4, 162);
       },
       {"warning", "Calibration", "Coolant Temperature", 1, "calibration[4]", "lies on the needle's position"}},
      {"a mouse-area list that starts with its group end",
       [](Patchable &p) { p.u32(p.area("Fuel-Selector", 0)["address"].get<std::uint64_t>() + area_kind, 3); },
       {"error", "Failures and mouse areas", "Fuel-Selector", -1, "mouse_areas[0].kind",
        "kind 3 (group end) where the group begin belongs"}},
      {"a click box of no width",
       [](Patchable &p) { p.u32(p.area("Landing Gear", 1)["address"].get<std::uint64_t>() + area_box + 8, 0); },
       {"error", "Failures and mouse areas", "Landing Gear", -1, "mouse_areas[1].box", "has no area"}},
      {"a click box past the face",
       [](Patchable &p) { p.u32(p.area("Landing Gear", 1)["address"].get<std::uint64_t>() + area_box, 30); },
       {"error", "Failures and mouse areas", "Landing Gear", -1, "mouse_areas[1].box",
        "(30, 10, 230 x 230) reaches outside the 251 x 251 face"}},
      {"a click handler in data",
       [](Patchable &p) {
         // The gauge's header is a valid address in the module but lies in data, so the finding is
         // about where the handler points and not about a missing handler.
         p.u32(p.area("Landing Gear", 1)["address"].get<std::uint64_t>() + area_handler, p.gauge("Landing Gear")["address"]);
       },
       {"error", "Failures and mouse areas", "Landing Gear", -1, "mouse_areas[1].handler", "not in executable code"}},
      {"click boxes that overlap",
       [](Patchable &p) {
         // Rewrites all four numbers of the box to (30, 50, 40 x 40), which has an area and stays
         // inside the face, so that the overlap is the only finding.
         const std::uint64_t at = p.area("Fuel-Selector", 3)["address"].get<std::uint64_t>() + area_box;
         p.u32(at, 30), p.u32(at + 4, 50), p.u32(at + 8, 40), p.u32(at + 12, 40);
       },
       {"warning", "Failures and mouse areas", "Fuel-Selector", -1, "mouse_areas[3].box",
        "overlaps mouse_areas[2], which comes first"}},
      {"a value callback that answers past the icon's frames",
       [](Patchable &p) { p.u32(p.address("Fuel-Selector", 1) + icon_frame_count, 3); },
       {"error", "Routines", "Fuel-Selector", 1, "value_callback",
        "for the value 1 answered 3, not a whole frame index from 0 to 2"}},
      {"a click handler that writes into a record",
       [](Patchable &p) {
         // mov dword [the lever's draw_flags], 0; mov eax, 1; ret 8
         const std::uint32_t target = static_cast<std::uint32_t>(p.address("Landing Gear", 1) + 0x30);
         // 18 bytes of 32-bit x86 code: a 10-byte store, a 5-byte load of eax and a 3-byte return.
         // Returning 1 and dropping 8 bytes of arguments keeps the handler otherwise well behaved,
         // so only the write is reported.
         std::vector<std::uint8_t> code = {0xC7, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0xB8, 1, 0, 0, 0, 0xC2, 8, 0};
         // The store's address operand starts at byte 2, after its two opcode bytes.
         std::memcpy(&code[2], &target, 4);
         // Overwrites the start of the handler itself, so the mouse area's pointer still leads to
         // executable code and needs no patch.
         p.put(p.area("Landing Gear", 1)["handler"], code.data(), code.size());
       },
       {"error", "Routines", "Landing Gear", -1, "mouse_areas[1].handler",
        "wrote into element 1 of gauge 10 at"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that patches never add up.
    Patchable copy = built();
    // The patch helpers throw when a gauge, entry or address is not found. That ends the test
    // here, before a half-patched file is checked.
    ASSERT_NO_THROW(c.patch(copy));
    const std::string path = temp_file("patched.gau");
    write_file(path, copy.bytes);
    const Json j = check_json(path);
    // Must be an ASSERT: the next line reads finding 0, which an empty list does not have.
    ASSERT_EQ(j["findings"].size(), 1u) << j["findings"].dump(1);
    expect_finding(j["findings"][0], c.expected);

    const HostRun text = run_host({"check", path}, 60);
    const bool error = std::string(c.expected.severity) == "error";
    // Errors give status 3; a module with warnings alone still ends with 0.
    EXPECT_EQ(text.status, error ? 3 : 0) << text.err;
    // The text output has to equal the JSON finding's own line plus the summary, so the two forms
    // cannot drift apart. The summary writes "1 error" and "1 warning" in the singular but "0
    // errors" and "0 warnings".
    EXPECT_EQ(text.out, j["findings"][0]["line"].get<std::string>() + "\n" + path + ": 12 gauges, " +
                            (error ? "1 error, 0 warnings" : "0 errors, 1 warning") + "\n");
  }
}

// The cross-built record fixtures: each hostile one has exactly one finding
// that its sound twin, built from the same source, does not have.
TEST(Check, EachHostileRecordFixtureAddsOneFindingToItsSoundTwin) {
  struct Case {
    const char *file;
    Expected expected;
  };
  const Case cases[] = {
      {"LOOPING_CHAIN.GAU", {"error", "Element chains", "Records", 2, nullptr, "this element was reached before"}},
      {"TABLE_AS_ELEMENTS.GAU", {"error", "Element chains", "Records", 0, nullptr, "unknown element type 700"}},
      {"MILLION_CALIBRATION.GAU",
       {"error", "Calibration", "Records", 1, "calibration", "calibration table of 1000000 entries"}},
      {"READ_ONLY_NEEDLE.GAU",
       {"error", "Writable records", "Records", 1, nullptr, "lies in read-only section .rdata, not in writable data"}},
  };
  // Findings are compared by their whole line, so one counts as shared only if its severity,
  // location, rule and message all agree with the twin's.
  std::set<std::string> twin;
  // Kept in a named variable because the loop walks a list inside it; looping directly over a part
  // of the returned temporary could leave the list destroyed during the loop.
  const Json sound = check_json(fixtures + "/SOUND_RECORDS.GAU");
  for (const Json &f : sound["findings"]) twin.insert(f["line"]);
  // Its routines are null; that is all that is wrong with it.
  ASSERT_EQ(twin.size(), 1u);
  EXPECT_NE(twin.begin()->find("Records \u203a header \u203a routines: Headers: all seven routines are null"),
            std::string::npos);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<Json> added;
    const Json hostile = check_json(fixtures + "/" + c.file);
    for (const Json &f : hostile["findings"])
      if (!twin.count(f["line"])) added.push_back(f);
    // Counts only what the twin lacks, so the null routines that both files share do not make a
    // case fail.
    ASSERT_EQ(added.size(), 1u) << Json(added).dump(1);
    expect_finding(added[0], c.expected);
  }
}

// HOSTILE.GAU's routines, each faulty in its own way, are each one Routines
// finding at the field that names it, and the sound ones are none.
TEST(Check, EveryFaultyRoutineOfTheHostileModuleIsNamedWhereItIsCalled) {
  struct Case {
    const char *gauge;
    int element;
    const char *field;
    const char *says;
  };
  // Compared by position with the report, so the rows must stay in its order: header routines,
  // then mouse areas, then element callbacks, gauge by gauge. One row quotes the code address
  // 0x300010b1, so a fixture whose code moves needs that text changed.
  const Case cases[] = {
      {"Hostile", -1, "routines[0]", "ran past its budget of 1000000 instructions"},
      {"Hostile", -1, "routines[1]", "returned with its stack off by -4 bytes"},
      {"Hostile", -1, "routines[2]", "wrote into its code"},
      {"Hostile", -1, "routines[3]", "called an imported routine"},
      {"Hostile", -1, "routines[4]", "jumped to 0x00000010, in unmapped memory"},
      {"Hostile", -1, "routines[6]", "jumped to 0x00000001"},
      {"Hostile", -1, "mouse_areas[1].handler", "returned with its stack off by -8 bytes"},
      {"Hostile", -1, "mouse_areas[2].handler", "ran past its budget"},
      {"Hostile", -1, "mouse_areas[6].handler", "wrote 4 bytes at 0x60000000, in unmapped memory"},
      {"Hostile", -1, "mouse_areas[7].handler", "in the panel services table"},
      {"Hostile", -1, "mouse_areas[8].handler", "wrote into its code"},
      {"Hostile", -1, "mouse_areas[9].handler", "called an imported routine"},
      {"Hostile", 1, "value_callback", "for the value 0: routine at 0x300010b1 left 0 values on the x87 stack"},
      {"Hostile Loop", 1, "value_callback", "ran past its budget"},
  };
  std::vector<Json> routines;
  const Json report = check_json(fixtures + "/HOSTILE.GAU");
  for (const Json &f : report["findings"])
    if (f["rule"] == "Routines") routines.push_back(f);
  // Stops on a different count, since the loop uses the same index for both lists and a longer
  // report would read past the end of the table.
  ASSERT_EQ(routines.size(), std::size(cases)) << Json(routines).dump(1);
  for (std::size_t i = 0; i < routines.size(); ++i) {
    SCOPED_TRACE(cases[i].field);
    expect_finding(routines[i], {"error", "Routines", cases[i].gauge, cases[i].element, cases[i].field, cases[i].says});
  }
}

// The documented shape: keys in order, each of its type or null, counts
// that agree with the findings, and each line made of its parts.
TEST(Check, JsonHasItsDocumentedShape) {
  const std::string path = fixtures + "/HOSTILE.GAU";
  const HostRun r = run_host({"check", "--json", path}, 60);
  EXPECT_EQ(r.status, 3) << r.err;
  // The ordered type keeps the keys as they stand in the output. The plain Json type sorts them by
  // name, so it could not show whether the program wrote them in the right order.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto &[k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "gauges", "errors", "warnings", "findings"}));
  EXPECT_EQ(j["file"], path);
  EXPECT_EQ(j["gauges"], 2);
  // The list is compared whole, so a key that is added, dropped or moved fails the test, and a
  // null value must still be written under its key.
  const std::vector<std::string> finding_keys = {"severity", "rule", "gauge", "gauge_name", "element",
                                                 "element_kind", "resource_id", "record", "field", "address",
                                                 "location", "message", "line"};
  const std::set<std::string> rules = {"Boundary", "Writable records", "Headers", "Element chains",
                                       "Bitmaps", "Calibration", "Failures and mouse areas", "Routines"};
  std::size_t errors = 0, warnings = 0;
  std::string lines;
  for (const auto &f : j["findings"]) {
    std::vector<std::string> got;
    for (const auto &[k, v] : f.items()) got.push_back(k);
    EXPECT_EQ(got, finding_keys);
    EXPECT_TRUE(f["severity"] == "error" || f["severity"] == "warning") << f;
    (f["severity"] == "error" ? errors : warnings)++;
    EXPECT_TRUE(rules.count(f["rule"])) << f;
    // The parser marks a whole number as unsigned only when it is not negative, so a -1 standing
    // for "none" or a fraction would fail here.
    for (const char *number : {"gauge", "element", "resource_id", "address"})
      EXPECT_TRUE(f[number].is_null() || f[number].is_number_unsigned()) << number << ' ' << f;
    for (const char *text : {"gauge_name", "element_kind", "record", "field"})
      EXPECT_TRUE(f[text].is_null() || f[text].is_string()) << text << ' ' << f;
    // The two fields come as a pair: a finding has both a gauge index and a name, or neither. The
    // next check ties the element kind to the resource id in the same way.
    EXPECT_EQ(f["gauge_name"].is_null(), f["gauge"].is_null());
    EXPECT_EQ(f["element_kind"].is_null(), f["resource_id"].is_null());
    EXPECT_EQ(f["line"], f["severity"].get<std::string>() + ": " + f["location"].get<std::string>() + ": " +
                             f["rule"].get<std::string>() + ": " + f["message"].get<std::string>());
    // Collects the lines in the JSON's order, so the comparison with the text form below also
    // checks that both list the findings in the same order.
    lines += f["line"].get<std::string>() + "\n";
  }
  EXPECT_EQ(j["errors"], errors);
  EXPECT_EQ(j["warnings"], warnings);
  // Without at least one finding of each severity the checks in the loop would prove little, so
  // the fixture has to keep both.
  EXPECT_GT(errors, 0u);
  EXPECT_GT(warnings, 0u);
  // The text form is the same findings, line for line, then the summary.
  const HostRun text = run_host({"check", path}, 60);
  // "errors" is written in the plural because this fixture has many; only the warning count is
  // allowed to be one.
  EXPECT_EQ(text.out, lines + path + ": 2 gauges, " + std::to_string(errors) + " errors, " +
                          std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") + "\n");
}

// Status 1 is for a command line that cannot be used, 2 for a file that cannot be read as a
// module. Both differ from 3, so a script can tell a failed run from a module with errors.
TEST(Check, ABadCommandLineOrAFileThatIsNoModuleEndsAsInEveryVerb) {
  const std::string not_a_module = temp_file("not-a-module.gau");
  write_file(not_a_module, {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says;
  };
  const Case cases[] = {
      {{"check"}, 1, "FILE is required"},
      {{"check", module_path(), "--colour"}, 1, "--colour"},
      {{"check", temp_file("missing.gau")}, 2, "cannot open module file"},
      {{"check", not_a_module}, 2, "not a module file"},
  };
  for (const Case &c : cases) {
    // The last argument names the case in a failure message; every case has at least one, the verb
    // itself.
    SCOPED_TRACE(c.args.back());
    const HostRun r = run_host(c.args, 60);
    EXPECT_EQ(r.status, c.status);
    // Nothing may reach standard output on failure, so a program reading it never takes an error
    // message for a report.
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the program's name.
    EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
    // Exactly one newline: the error is a single line, with no usage text or second message after
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}
