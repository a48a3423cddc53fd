// The bitmaps and the version block of the built module, read through
// gaugehost's module reader: what the module carries is exactly what the
// painter painted, in the format, under every id, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "art_support.h"
#include "format/pe_reader.h"

using namespace arttest;

namespace {

// Checks the built module's resources from both sides: against the painter's manifest and painted
// bytes, and against the ids its own gauge records name. The file is opened on the first call to
// module() and kept for the whole run, so the tests share one parsed copy and only read it.
// Bitmaps are compared byte for byte with the painted files, then decoded to check size and
// format. The record test instead runs the host program on the same module and reads its JSON
// dump. The last test reads the version block, field by field.
const gaugehost::PeFile &module() {
  static const gaugehost::PeFile file = gaugehost::PeFile::open(KVL_MODULE);
  return file;
}

// Hands back pointers, not copies, so the list they lead into has to outlive this call; module()
// keeping its file in a static is part of that.
std::vector<const gaugehost::Resource *> bitmap_resources() {
  std::vector<const gaugehost::Resource *> out;
  for (const gaugehost::Resource &r : module().resources())
    if (r.key.type == gaugehost::resource_type_bitmap) out.push_back(&r);
  return out;
}

TEST(ModuleResources, OnlyBitmapsAndOneVersionBlockByNumberInUsEnglish) {
  int versions = 0;
  ASSERT_FALSE(module().resources().empty());
  for (const gaugehost::Resource &r : module().resources()) {
    SCOPED_TRACE("resource type " + std::to_string(r.key.type) + " id " + std::to_string(r.key.id));
    // A resource can be keyed by a string instead of a number, so both strings must be empty for
    // the numeric type and id checked here to mean anything.
    EXPECT_TRUE(r.key.type_name.empty()) << "type named " << r.key.type_name;
    EXPECT_TRUE(r.key.name.empty()) << "named " << r.key.name;
    // 1033 is 0x0409, U.S. English, the same language the version block's translation gives below.
    EXPECT_EQ(r.key.language, 1033u);
    EXPECT_TRUE(r.key.type == gaugehost::resource_type_bitmap ||
                r.key.type == gaugehost::resource_type_version);
    if (r.key.type == gaugehost::resource_type_version) {
      ++versions;
      EXPECT_EQ(r.key.id, 1u);
    }
  }
  EXPECT_EQ(versions, 1);
}

TEST(ModuleResources, BitmapsAreThePaintedFilesUnderEveryId) {
  std::set<int> in_module;
  for (const gaugehost::Resource *r : bitmap_resources()) {
    const int id = static_cast<int>(r->key.id);
    SCOPED_TRACE("bitmap " + std::to_string(id));
    // insert() reports false in second when the id is already there, so two resources under one id
    // fail here even if their bytes agree.
    EXPECT_TRUE(in_module.insert(id).second) << "stored twice";
    const ManifestEntry *painted_as = manifest_entry(id);
    if (!painted_as) {
      ADD_FAILURE() << "the module carries a bitmap the painter does not paint";
      // Skips the rest of the body because each check below reads through painted_as, which is
      // null here.
      continue;
    }
    EXPECT_TRUE(std::ranges::equal(r->bytes(), painted_resource(painted_as->name)))
        << "differs from the painted " << painted_as->name << ".bmp (less its file header)";
    const Bitmap bm = decode_resource({r->bytes().begin(), r->bytes().end()});
    for (const std::string &f : bm.faults) ADD_FAILURE() << f;
    EXPECT_EQ(bm.width, painted_as->width);
    EXPECT_EQ(bm.height, painted_as->height);
    // Rounds the width up to a multiple of four, as rows are stored: 251 gives 254, then 252 once
    // the low two bits are cleared, and 71 gives 72.
    const std::size_t stride = (static_cast<std::size_t>(painted_as->width) + 3) & ~std::size_t{3};
    // A 40-byte header, then 256 colours of four bytes (1024), then the rows. For a 251 x 251 face
    // that is 1064 + 252 * 251 = 64316.
    EXPECT_EQ(r->size, 40 + 1024 + stride * painted_as->height);
  }
  // The loop above walks only what the module holds; this one goes the other way and finds painted
  // ids that never reached it.
  for (const ManifestEntry &e : manifest())
    EXPECT_TRUE(in_module.count(e.id)) << e.name << " is painted for id " << e.id
                                       << " but art/kvl_turen.rc does not embed it there";
}

TEST(ModuleResources, AWholeFaceIs64316Bytes) {
  const gaugehost::Resource *face = module().find_resource(gaugehost::resource_type_bitmap, 5888);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->size, 64316u);
  const Bitmap bm = decode_resource({face->bytes().begin(), face->bytes().end()});
  // Stops here on a fault, since the fixed offsets below count on the 40 + 1024 layout.
  ASSERT_TRUE(bm.faults.empty());
  // Each 251-pixel row is filled out to 252 bytes with one zero byte, and
  // the first stored row is the bottom one: the face is see-through at its
  // bottom corners and its bezel crosses the bottom-middle column above them.
  for (int row = 0; row < 251; ++row) EXPECT_EQ(face->bytes()[40 + 1024 + 252 * row + 251], 0);
  EXPECT_EQ(face->bytes()[40 + 1024 + 0], 0);
  // Rows are stored bottom up, so stored row s is y 250 - s, and row 10 is y 240. The byte read is
  // 1064 + 2520 + 126 = 3710.
  EXPECT_NE(face->bytes()[40 + 1024 + 252 * 10 + 126], 0) << "stored row 10 is y 240, the bezel";
  EXPECT_EQ(face->bytes()[40 + 1024 + 252 * 250 + 126], 0) << "stored row 250 is y 0, outside it";
}

TEST(ModuleResources, SharedNeedlesAreByteForByteCopies) {
  for (const std::vector<int> &group : shared_images()) {
    const gaugehost::Resource *first =
        module().find_resource(gaugehost::resource_type_bitmap, group.front());
    // Must stop the test, not just record a failure, because first is read for each id in the
    // group.
    ASSERT_NE(first, nullptr) << "bitmap " << group.front();
    for (int id : group) {
      const gaugehost::Resource *r = module().find_resource(gaugehost::resource_type_bitmap, id);
      ASSERT_NE(r, nullptr) << "bitmap " << id;
      EXPECT_TRUE(std::ranges::equal(r->bytes(), first->bytes())) << "bitmap " << id << " differs from " << group.front();
    }
  }
}

// Every id an element names, and every frame of an icon, from the records
// as gaugehost decodes them.
TEST(ModuleResources, EveryIdTheRecordsNameIsABitmap) {
  // The fields are read with at(), which throws on a missing key, so a change in the dump's layout
  // fails the test instead of quietly leaving ids out.
  const nlohmann::json dump =
      nlohmann::json::parse(run(std::string("'") + KVL_HOST + "' dump '" + KVL_MODULE + "' --json"));
  std::set<int> named;
  for (const auto &gauge : dump.at("gauges"))
    for (const auto &element : gauge.at("elements")) {
      // An icon's frames have consecutive ids starting at resource_id: a first of 100 with a count
      // of 3 names 100, 101 and 102. Other elements name a single bitmap.
      if (element.at("type") == 4) {
        const int first = element.at("resource_id");
        const int count = element.at("frame_count");
        for (int k = 0; k < count; ++k) named.insert(first + k);
      } else {
        named.insert(element.at("resource_id").get<int>());
      }
    }
  // With no ids collected the loop below would check nothing and still pass.
  ASSERT_FALSE(named.empty());
  for (int id : named) {
    const gaugehost::Resource *r = module().find_resource(gaugehost::resource_type_bitmap, id);
    EXPECT_NE(r, nullptr) << "a record names bitmap " << id << ", which the module lacks";
  }
  // The two spare images are carried but named by none.
  EXPECT_FALSE(named.count(6150));
  EXPECT_FALSE(named.count(6157));
}

TEST(ModuleVersion, FixedPartStringsAndTranslation) {
  const gaugehost::VersionInfo &v = module().version();
  ASSERT_TRUE(v.present);
  EXPECT_EQ(v.fixed.signature, 0xFEEF04BDu);
  EXPECT_EQ(v.fixed.structure_version, 0x00010000u);
  EXPECT_EQ(v.fixed.file_version_ms, 0x00010000u);
  EXPECT_EQ(v.fixed.file_version_ls, 0u);
  EXPECT_EQ(v.fixed.product_version_ms, 0x00010000u);
  EXPECT_EQ(v.fixed.product_version_ls, 0u);
  EXPECT_EQ(v.fixed.flags_mask, 0x3Fu);
  EXPECT_EQ(v.fixed.flags, 0u);
  EXPECT_EQ(v.fixed.os, 0x00010004u);
  // Type 2 marks a DLL.
  EXPECT_EQ(v.fixed.type, 2u);
  EXPECT_EQ(v.fixed.subtype, 0u);
  EXPECT_EQ(v.fixed.date_ms, 0u);
  EXPECT_EQ(v.fixed.date_ls, 0u);
  ASSERT_EQ(v.string_tables.size(), 1u);
  // The key is the translation pair in hex: 0409 is the language and 04B0 is 1200, the Unicode
  // code page. It has to agree with the pair checked at the end of this test.
  EXPECT_EQ(v.string_tables[0].key, "040904B0");
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"FileDescription", "FS2000 Gauge for CFS2"},
      {"FileVersion", "1.0.0"},
      {"ProductName", "KVL Turen Gauges"},
      {"ProductVersion", "1.0.0"},
  };
  // Comparing whole vectors makes an extra, missing or reordered string fail, not only a changed
  // one.
  EXPECT_EQ(v.string_tables[0].strings, strings) << "the four strings, in this order";
  ASSERT_EQ(v.translations.size(), 1u);
  EXPECT_EQ(v.translations[0].first, 0x0409);
  EXPECT_EQ(v.translations[0].second, 1200);
}

}  // namespace
