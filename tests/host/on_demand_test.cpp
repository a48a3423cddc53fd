// The built module opened to be read on demand, as the short verbs open it:
// the same records and bytes as a whole read, whatever order they are read
// in, and a clear error when the file changes under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/errors.h"
#include "format/pe_reader.h"
#include "format/records.h"
#include "run_host.h"
#include "tiny_module.h"

using gaugehost::Module;
using gaugehost::ModuleError;
using gaugehost::Reading;

namespace {

std::vector<std::uint8_t> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(OnDemand, ReadsTheBuiltModuleAsAWholeReadDoes) {
  const Module whole = gaugehost::open_module(module_path());
  const Module lazy = gaugehost::open_module(module_path(), Reading::on_demand);
  ASSERT_EQ(lazy.records.gauges.size(), whole.records.gauges.size());
  for (std::size_t g = 0; g < whole.records.gauges.size(); ++g) {
    EXPECT_EQ(lazy.records.gauges[g].name, whole.records.gauges[g].name);
    EXPECT_EQ(lazy.records.gauges[g].elements_in_order.size(), whole.records.gauges[g].elements_in_order.size());
  }
  // Last bitmap first, so pages come in out of order.
  const auto &resources = lazy.pe.resources();
  ASSERT_EQ(resources.size(), whole.pe.resources().size());
  ASSERT_GT(resources.size(), 30u);
  for (std::size_t i = resources.size(); i-- > 0;) {
    SCOPED_TRACE("resource " + std::to_string(resources[i].key.id));
    EXPECT_TRUE(std::ranges::equal(resources[i].bytes(), whole.pe.resources()[i].bytes()));
  }
  EXPECT_TRUE(std::ranges::equal(lazy.pe.image_bytes(), whole.pe.image_bytes()));
  EXPECT_EQ(lazy.pe.image_at(0x20000000), whole.pe.image_at(0x20000000));
}

TEST(OnDemand, AFileCutShortOnceOpenedIsAClearError) {
  const std::string path = tiny::write_temp("cut-short.gau", file_bytes(module_path()));
  const Module m = gaugehost::open_module(path, Reading::on_demand);
  // The last bitmap lies near the end of the file (the version block,
  // after it, was read when the file was opened).
  const gaugehost::Resource *last = nullptr;
  for (const gaugehost::Resource &r : m.pe.resources())
    if (r.key.type == gaugehost::resource_type_bitmap) last = &r;
  ASSERT_NE(last, nullptr);
  std::filesystem::resize_file(path, 64 * 1024);
  // What was read stays; what was not is an error naming the file.
  EXPECT_EQ(m.records.gauges.size(), 12u);
  try {
    (void)last->bytes();
    ADD_FAILURE() << "read past the end of a file cut short";
  } catch (const ModuleError &e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read module file " + path + ": it changed or went away after it was opened");
  }
  EXPECT_THROW((void)m.pe.image_bytes(), ModuleError);
}
