// The record decoder on the tiny module: what it reads, and one clear error
// for each broken list, unknown element and stray address, in bounded time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "format/errors.h"
#include "format/records.h"
#include "tiny_module.h"

using gaugehost::ElementKind;
using gaugehost::ModuleError;
using gaugehost::ModuleRecords;
using gaugehost::PeFile;

namespace {

// Modules are patched by address with set_u32, written out, parsed and decoded in one step here,
// so a broken record passes through the same reader as a real file. The PeFile is gone when this
// returns, and the tests look only at the decoded records. Elements are checked as a flat list in
// drawing order whose links to parents and children are addresses. The failing cases lean on tail,
// which puts a list against the end of the image so that a missing terminator cannot be hidden by
// zeros after it.
ModuleRecords decode(const tiny::Module &m) {
  return gaugehost::decode_records(PeFile::parse(m.file(), "tiny.gau"));
}

// Appends `size` bytes of `fill` that end exactly where the image ends, so
// that a list placed there can only run off the end. Returns their address.
std::uint32_t tail(tiny::Module &m, std::size_t size, std::uint8_t fill) {
  const std::size_t page = 0x1000;
  // Rounds up to a whole page. With data_rva at 0x2000, 0x500 bytes of data and a size of 64,
  // 0x2540 becomes 0x3000, and the block starts at offset 0x2FC0.
  const std::size_t end = (tiny::data_rva + m.data.size() + size + page - 1) / page * page;
  // Only ever grows the data, filling the gap with zeros, so the addresses of existing records
  // stay good.
  m.data.resize(end - tiny::data_rva - size, 0);
  const std::uint32_t at = tiny::image_base + static_cast<std::uint32_t>(end - size);
  m.data.insert(m.data.end(), size, fill);
  return at;
}

}  // namespace

TEST(Records, DecodesTheTinyGauge) {
  const tiny::Module m = tiny::make();
  const ModuleRecords r = decode(m);
  EXPECT_EQ(r.linkage_address, m.linkage);
  EXPECT_EQ(r.module_id, 0x13u);
  EXPECT_TRUE(r.linkage_reserved.empty());
  // The closing entry with service_id 0 ends the table and is not counted.
  ASSERT_EQ(r.import_table.size(), 1u);
  EXPECT_EQ(r.import_table[0].service_id, 0x0Fu);
  ASSERT_EQ(r.gauges.size(), 1u);

  const gaugehost::Gauge &g = r.gauges[0];
  EXPECT_EQ(g.name, "Tiny");
  EXPECT_EQ(g.header_version, 700u);
  EXPECT_EQ(g.default_size, 100u);
  // Lists only reserved words that are not zero, so a clean gauge has none; the next test sets
  // some.
  EXPECT_TRUE(g.reserved.empty());
  ASSERT_EQ(g.elements_in_order.size(), 2u);

  const gaugehost::Element &face = g.elements_in_order[0];
  const gaugehost::Element &needle = g.elements_in_order[1];
  EXPECT_EQ(face.kind, ElementKind::static_image);
  EXPECT_EQ(face.address, m.face);
  EXPECT_EQ(face.resource_id, 100u);
  EXPECT_EQ(face.child_elements, std::vector<std::uint32_t>{m.needle});
  EXPECT_EQ(needle.kind, ElementKind::needle);
  EXPECT_EQ(needle.parent, m.face);
  EXPECT_EQ(needle.depth, 1u);
  EXPECT_EQ(needle.position.x, 8);
  EXPECT_EQ(needle.pivot.y, 1);
  EXPECT_EQ(needle.variable.token, 390u);
  EXPECT_EQ(needle.max_degrees_per_tick, 6u);
  EXPECT_EQ(needle.draw_flags, 0x83u);
  ASSERT_EQ(needle.calibration_table.size(), 2u);
  EXPECT_EQ(needle.calibration_table[1].point.x, 7);
  EXPECT_EQ(needle.calibration_table[1].value, 100.0);
  // The needle's ModuleVariable starts at 0x3C, so 0x48 is 0x0C bytes into it.
  EXPECT_EQ(needle.value_address(), m.needle + 0x48);

  // One failure list shared by both elements: the same address, read twice.
  EXPECT_EQ(face.failures, m.failures);
  EXPECT_EQ(needle.failures, m.failures);
  ASSERT_EQ(needle.failure_list.size(), 2u);
  EXPECT_EQ(needle.failure_list[1].code, 10u);
  EXPECT_EQ(needle.failure_list[1].action, 2u);

  ASSERT_EQ(g.mouse_areas.entries.size(), 2u);
  EXPECT_EQ(g.mouse_areas.entries[0].help_id, 1234u);
  EXPECT_EQ(g.mouse_areas.entries[1].kind, 3u);
  // The closing record of kind 0 is kept apart from the entries, with its other fields readable.
  EXPECT_EQ(g.mouse_areas.end.kind, 0u);
  EXPECT_EQ(g.mouse_areas.end.cursor, -1);
}

TEST(Records, ReportsNonzeroReservedWordsWhereTheyAre) {
  tiny::Module m = tiny::make();
  m.set_u32(m.needle + 0x7C + 4, 0xAB);  // the second of the needle's last 29 words
  // Reported at 0x14, counted from the start of the ModuleVariable, not at 0x50 from the start of
  // the needle. It goes in the variable's own list, which is why the needle's list below has just
  // one word.
  m.set_u32(m.needle + 0x3C + 0x14, 5);  // in its ModuleVariable
  m.set_u32(m.gauge + 0x54, 9);
  const ModuleRecords r = decode(m);
  const auto &needle = r.gauges[0].elements_in_order[1];
  ASSERT_EQ(needle.reserved.size(), 1u);
  EXPECT_EQ(needle.reserved[0].offset, 0x80u);
  EXPECT_EQ(needle.reserved[0].value, 0xABu);
  ASSERT_EQ(needle.variable.reserved.size(), 1u);
  EXPECT_EQ(needle.variable.reserved[0].offset, 0x14u);
  ASSERT_EQ(r.gauges[0].reserved.size(), 1u);
  EXPECT_EQ(r.gauges[0].reserved[0].offset, 0x54u);
}

TEST(Records, DrawsChildrenAfterTheirParentInListOrder) {
  // A second child under the face, the needle itself gaining a child: the
  // order is face, needle, needle's child, then the face's second child.
  tiny::Module m = tiny::make();
  const std::size_t at = m.data.size();  // new records go after the rest
  // Room for two elements of 96 bytes, a list of three words (needle, a, null) and one of two (b,
  // null). The zero fill supplies both nulls.
  m.data.resize(at + 96 * 2 + 12 + 8, 0);
  const std::uint32_t a = tiny::image_base + tiny::data_rva + static_cast<std::uint32_t>(at);
  const std::uint32_t b = a + 96, list3 = b + 96, list_b = list3 + 12;
  // The first word of each is left at 0, the static image type, and 100 is the resource the face
  // uses too. Their own child lists stay null, so the walk ends at them.
  for (std::uint32_t e : {a, b}) {
    m.set_u32(e + 0x04, 100);
    m.set_u32(e + 0x30, 1);
  }
  m.set_u32(list3, m.needle);  // face's children: needle, a
  m.set_u32(list3 + 4, a);
  m.set_u32(list_b, b);  // needle's children: b
  m.set_u32(m.face + 0x28, list3);
  m.set_u32(m.needle + 0x28, list_b);
  const ModuleRecords r = decode(m);
  const auto &order = r.gauges[0].elements_in_order;
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0].address, m.face);
  EXPECT_EQ(order[1].address, m.needle);
  EXPECT_EQ(order[2].address, b);
  EXPECT_EQ(order[2].depth, 2u);
  // a lies before b in memory yet comes last: the order follows the lists, depth first, not the
  // addresses.
  EXPECT_EQ(order[3].address, a);
  EXPECT_EQ(order[3].parent, m.face);
}

TEST(Records, RefusesBrokenRecordsWithOneClearError) {
  struct Broken {
    const char *what;
    std::function<void(tiny::Module &)> breaks;
    const char *message;
  };
  // Fill bytes other than 0 keep every word in the tail from passing for a terminator. The
  // calibration table is bounded by its count instead, so its fill may be 0: two entries just do
  // not fit in the 24 bytes left. The huge count, 0x10000000, is the 268435456 in its message.
  const Broken cases[] = {
      {"an unknown element type", [](tiny::Module &m) { m.set_u32(m.needle, 7); },
       "unknown element type 7 (known: 0 static image, 1 needle, 4 icon)"},
      {"an element outside the image", [](tiny::Module &m) { m.set_u32(m.needle_list, 0x7FFF0000); },
       "element 1 at address 0x7fff0000: the address is outside the image"},
      {"an element list without its null",
       [](tiny::Module &m) { m.set_u32(m.face + 0x28, tail(m, 64, 0x11)); },
       "children list at address"},
      {"a children list that leads back to the face",
       [](tiny::Module &m) { m.set_u32(m.needle + 0x28, m.u32(m.face_list)); }, "this element was reached before"},
      {"an element that is its own child", [](tiny::Module &m) { m.set_u32(m.needle + 0x28, m.needle_list); },
       "this element was reached before"},
      {"a gauge table without its null",
       [](tiny::Module &m) {
         // Linkage moved to the end of the image, every word after it nonzero.
         const std::uint32_t functions = tiny::image_base + m.u32(m.export_directory + 28);
         // The export directory's word at 28 leads to the address table, where entry 1 is Linkage.
         // Entries are offsets from the base, so the base is taken off the new address.
         m.set_u32(functions + 4, tail(m, 64, 0x22) - tiny::image_base);
       },
       "Linkage gauge table at address"},
      {"a gauge name without its NUL", [](tiny::Module &m) { m.set_u32(m.gauge + 4, tail(m, 32, 'A')); },
       "gauge header 0 name at address"},
      {"a null element list", [](tiny::Module &m) { m.set_u32(m.gauge + 8, 0); }, "the element list address is null"},
      {"a failure list without its end",
       [](tiny::Module &m) { m.set_u32(m.needle + 0x2C, tail(m, 48, 0x33)); },
       "no record with failure_code 0 before the end of the image"},
      {"a mouse-area list without its end",
       [](tiny::Module &m) { m.set_u32(m.gauge + 0x50, tail(m, 88, 0x02)); },
       "no entry of kind 0 before the end of the image"},
      {"a calibration table past the image",
       [](tiny::Module &m) { m.set_u32(m.needle + 0x70, tail(m, 24, 0)); }, "calibration table of 2 entries"},
      {"a huge calibration count", [](tiny::Module &m) { m.set_u32(m.needle + 0x74, 0x10000000); },
       "calibration table of 268435456 entries"},
      {"a calibration count with a null table", [](tiny::Module &m) { m.set_u32(m.needle + 0x70, 0); },
       "the table address is null but calibration_count is 2"},
      {"an ImportTable without its end",
       [](tiny::Module &m) {
         // Entry 0 of the same table is ImportTable, so this moves that export and leaves Linkage
         // alone.
         const std::uint32_t t = tail(m, 16, 0x44);
         m.set_u32(tiny::image_base + m.u32(m.export_directory + 28), t - tiny::image_base);
       },
       "no entry with service_id 0"},
  };
  for (const Broken &c : cases) {
    SCOPED_TRACE(c.what);
    tiny::Module m = tiny::make();
    c.breaks(m);
    try {
      decode(m);
      ADD_FAILURE() << "no error";
    } catch (const ModuleError &e) {
      const std::string message = e.what();
      // A fragment is enough, since the addresses in the full message depend on where the tiny
      // module puts its records.
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(Records, AGaugeTableThatPointsIntoItselfEndsInAnError) {
  // The first gauge "header" is the gauge table itself, then Linkage: each
  // read is bounded, so whatever the bytes say, the walk ends.
  for (bool at_linkage : {false, true}) {
    tiny::Module m = tiny::make();
    m.set_u32(m.gauge_table, at_linkage ? m.linkage : m.gauge_table);
    // Which error comes depends on what the misread words hold, so only its type is asked for.
    EXPECT_THROW(decode(m), ModuleError);
  }
}

TEST(Records, NeedsTheLinkageExport) {
  tiny::Module m = tiny::make();
  // Entry 1 of the export name table, an offset from the base, points at the text "Linkage".
  const std::uint32_t name = m.u32(m.export_names + 4) + tiny::image_base;
  // Only the first four letters change, so the name reads "minkage" and still sorts after
  // ImportTable.
  m.set_u32(name, 0x6B6E696D);  // "mink"
  try {
    decode(m);
    ADD_FAILURE() << "no error";
  } catch (const ModuleError &e) {
    EXPECT_NE(std::string(e.what()).find("no export named \"Linkage\""), std::string::npos) << e.what();
  }
}
