// The painted bitmap files: the ids and sizes the painter gives them, their
// 8-bit format and colour tables, and that painting is repeatable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "art_support.h"

using namespace arttest;

namespace {

// Checks the painter at three levels: the manifest it registers, the files it writes and the
// program itself. Manifest tests compare ids, sizes and shared names with the expected tables from
// the support code. File tests decode each image and compare colour tables, after which the
// painter is run afresh to see that its output repeats and that bad arguments fail. One image may
// be registered under several ids, so the file tests go through this set of names and visit each
// image once.
std::set<std::string> painted_names() {
  std::set<std::string> names;
  for (const ManifestEntry &e : manifest()) names.insert(e.name);
  return names;
}

TEST(PainterList, EveryIdIsAModuleBitmapOfItsSize) {
  ASSERT_FALSE(manifest().empty());
  for (const ManifestEntry &e : manifest()) {
    // The address is kept after the search loop ends, so module_bitmap_sizes() must return a list
    // that lives on, not a temporary.
    const BitmapSize *want = nullptr;
    for (const BitmapSize &s : module_bitmap_sizes())
      if (s.id == e.id) want = &s;
    if (!want) {
      ADD_FAILURE() << e.name << " is registered under id " << e.id
                    << ", which is no bitmap of the module";
      continue;
    }
    EXPECT_EQ(e.width, want->width) << "id " << e.id << " (" << e.name << ")";
    EXPECT_EQ(e.height, want->height) << "id " << e.id << " (" << e.name << ")";
  }
}

TEST(PainterList, SharedNeedlesArePaintedOnceUnderEveryId) {
  for (const std::vector<int> &group : shared_images()) {
    const ManifestEntry *first = manifest_entry(group.front());
    ASSERT_NE(first, nullptr) << "id " << group.front() << " is not painted";
    for (int id : group) {
      const ManifestEntry *e = manifest_entry(id);
      ASSERT_NE(e, nullptr) << "id " << id << " is not painted";
      // Compares names, not pixels: sharing means one painted file registered under several ids,
      // so two equal files with different names would fail.
      EXPECT_EQ(e->name, first->name) << "id " << id << " should carry the image of id "
                                      << group.front();
    }
  }
  // And no image is shared beyond those groups.
  std::map<std::string, std::set<int>> ids_of;
  // Turns the manifest round, from id to name into name to ids, so that sharing outside the listed
  // groups shows up.
  for (const ManifestEntry &e : manifest()) ids_of[e.name].insert(e.id);
  for (const auto &[name, ids] : ids_of) {
    if (ids.size() < 2) continue;
    bool listed = false;
    // The whole set must match a group. An image stored under three ids of a group of four fails,
    // as does one with an extra id; the order within the group does not matter.
    for (const std::vector<int> &group : shared_images())
      listed = listed || std::set<int>(group.begin(), group.end()) == ids;
    EXPECT_TRUE(listed) << name << " is stored under " << ids.size()
                        << " ids that are not one of the shared needle groups";
  }
}

TEST(PainterList, NeedlesAndTachometerArePresent) {
  // The size test above walks only the ids the manifest has, so an image left out would pass
  // there. This list catches it.
  for (int id : {4099, 4355, 4358, 4611, 4867, 5123, 5379, 5635, 5888, 5891, 5894, 6147, 6150, 6403})
    EXPECT_NE(manifest_entry(id), nullptr) << "id " << id;
}

TEST(PaintedFiles, FollowTheBitmapFormat) {
  for (const std::string &name : painted_names()) {
    SCOPED_TRACE(name);
    const Bitmap bm = painted(name);
    for (const std::string &f : bm.faults) ADD_FAILURE() << f;
    const ManifestEntry *e = nullptr;
    // A shared image has several entries and the last one wins. Any of them will do, as copies of
    // one image have one size.
    for (const ManifestEntry &m : manifest())
      if (m.name == name) e = &m;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(bm.width, e->width);
    EXPECT_EQ(bm.height, e->height);
  }
}

// The decoder itself must see each kind of fault, or the test above proves
// nothing: break a good file one way at a time.
TEST(PaintedFiles, DecoderCatchesBrokenBytes) {
  const std::vector<std::uint8_t> good = painted_resource("small_needle");
  // If the good file already had a fault, each broken copy below would seem to be caught whatever
  // its change did.
  ASSERT_TRUE(decode_resource(good).faults.empty());
  struct Breakage {
    const char *what;
    std::size_t at;
    std::uint8_t value;
  };
  // The small needle is 71 x 20, so each row is 72 bytes with one padding byte at column 71, and
  // the rows start at 1064.
  const std::size_t stride = 72, rows = 40 + 1024;
  // Offsets count from the info header, as the file header is already gone, and numbers are
  // little-endian. Byte 11 is the top byte of the height, so 0xFF sets its sign. Byte 33 is the
  // second byte of the colour count, where 256 keeps its only set bit. The last row's padding is
  // at 1064 + 72 * 19 + 71 = 2503, the final byte of the image.
  const Breakage cases[] = {
      {"header size", 0, 12},
      {"negative height", 11, 0xFF},
      {"bits per pixel", 14, 4},
      {"compression", 16, 1},
      {"image size", 20, 0},
      {"colours used", 33, 0},
      {"important colours", 36, 1},
      {"colour 0 not black", 40, 1},
      {"fourth byte of a colour", 40 + 4 * 7 + 3, 9},
      {"padding", rows + 71, 5},
      {"padding of the last row", rows + stride * 19 + 71, 1},
  };
  for (const Breakage &c : cases) {
    // Starts from a fresh copy each time, so a fault can come only from the one byte changed.
    std::vector<std::uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(decode_resource(bad).faults.empty()) << c.what;
  }
  // A second pure black entry.
  std::vector<std::uint8_t> bad = good;
  // Blackens entry 200 while entry 0 stays black, which leaves two black entries in the table.
  bad[40 + 4 * 200] = bad[40 + 4 * 200 + 1] = bad[40 + 4 * 200 + 2] = 0;
  EXPECT_FALSE(decode_resource(bad).faults.empty()) << "second black entry";
  bad = good;
  bad.pop_back();
  EXPECT_FALSE(decode_resource(bad).faults.empty()) << "short by one byte";
}

TEST(PaintedFiles, ColourTablesAreEachImagesOwn) {
  // Equal tables only between copies of one image (already one file) and
  // between the two upright fuel-selector pointer frames.
  std::map<std::string, std::array<Rgb, 256>> tables;
  for (const std::string &name : painted_names()) tables[name] = painted(name).palette;
  const ManifestEntry *down = manifest_entry(8451), *up = manifest_entry(8454);
  // Starting b just after a compares each pair once and never an image with itself.
  for (auto a = tables.begin(); a != tables.end(); ++a)
    for (auto b = std::next(a); b != tables.end(); ++b) {
      bool same = true;
      for (int i = 0; i < 256; ++i)
        same = same && a->second[i].r == b->second[i].r && a->second[i].g == b->second[i].g &&
               a->second[i].b == b->second[i].b;
      // Either manifest lookup may have given null, so both are tested before their names are
      // read. Both orders are accepted because the map sorts by name, not by id.
      const bool pointer_pair = down && up &&
                                ((a->first == down->name && b->first == up->name) ||
                                 (a->first == up->name && b->first == down->name));
      if (pointer_pair)
        EXPECT_TRUE(same) << "8451 and 8454 should share one colour table";
      else
        EXPECT_FALSE(same) << a->first << " and " << b->first << " have one colour table";
    }
}

TEST(Painter, TwoRunsGiveByteIdenticalFiles) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directories.
  const fs::path base = fs::temp_directory_path() / ("painter-twice-" + std::to_string(getpid()));
  const fs::path one = base / "one", two = base / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  run(std::string("'") + KVL_PAINTER + "' --bmp '" + one.string() + "'");
  run(std::string("'") + KVL_PAINTER + "' --bmp '" + two.string() + "'");
  for (const std::string &name : painted_names()) {
    const auto a = read_file(painted_path(name, one.string()));
    const auto b = read_file(painted_path(name, two.string()));
    EXPECT_TRUE(a == b) << name << " differs between two runs";
    // And the build's copy, which the module embeds, is the same picture.
    EXPECT_TRUE(a == read_file(painted_path(name))) << name << " differs from the build's";
  }
  // The comparisons above use EXPECT, so a mismatch still gets as far as this removal.
  fs::remove_all(base);
}

TEST(Painter, RejectsBadArguments) {
  // In turn: no arguments, a zero scale, an unknown option, an option without its directory, and
  // an image name that does not exist.
  for (const char *args : {"", "--scale 0 --png /tmp", "--bogus", "--bmp", "--only no_such_image --png /tmp"}) {
    const std::string command =
        std::string("'") + KVL_PAINTER + "' " + args + " >/dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << "painter " << args;
  }
}

}  // namespace
