// Small files that used to cost the reader and the decoder without bound:
// a few kilobytes whose records or directories repeat one another, so that
// reading them took seconds and gigabytes (one gauge header listed thousands
// of times over a long element chain, an export name count of millions,
// resources and import tables that share one entry). Each must now end in
// one clear ModuleError at the bound it meets, and a sound module of the
// same shape must still read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/errors.h"
#include "format/pe_reader.h"
#include "format/records.h"
#include "tiny_module.h"

using gaugehost::ModuleError;
using gaugehost::PeFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t optional_header = tiny::nt_offset + 4 + 20;
constexpr std::uint32_t size_of_image = optional_header + 56;

// Appends `n` zero bytes to the data section; the address of the first.
std::uint32_t grow(tiny::Module &m, std::size_t n) {
  const std::size_t at = m.data.size();
  m.data.resize(at + n, 0);
  return tiny::image_base + tiny::data_rva + static_cast<std::uint32_t>(at);
}

// Points the Linkage export at a fresh Linkage listing `gauges`.
void new_linkage(tiny::Module &m, const std::vector<std::uint32_t> &gauges) {
  const std::uint32_t linkage = grow(m, 0x18 + 4 * (gauges.size() + 1));
  m.set_u32(linkage, 0x13);
  for (std::size_t i = 0; i < gauges.size(); ++i) m.set_u32(linkage + 0x18 + 4 * std::uint32_t(i), gauges[i]);
  const std::uint32_t functions = tiny::image_base + m.u32(m.export_directory + 28);
  m.set_u32(functions + 4, linkage - tiny::image_base);
}

// The tiny gauge listed `copies` times, its needle topped by a chain of
// `chain` static images: copies x (chain + 2) element records to read.
Bytes shared_gauge(int copies, int chain) {
  tiny::Module m = tiny::make();
  std::uint32_t below = m.needle;
  for (int i = 0; i < chain; ++i) {
    const std::uint32_t image = grow(m, 96), list = grow(m, 8);
    m.set_u32(image + 0x04, 100);
    m.set_u32(image + 0x30, 1);
    m.set_u32(list, image);
    m.set_u32(below + 0x28, list);
    below = image;
  }
  new_linkage(m, std::vector<std::uint32_t>(static_cast<std::size_t>(copies), m.gauge));
  return m.file();
}

// The needle's calibration count set to `count`, its table moved into a
// zero-filled stretch of an image made large enough to hold it.
Bytes large_calibration(std::uint32_t count) {
  tiny::Module m = tiny::make();
  m.set_u32(m.needle + 0x70, tiny::image_base + 0x100000);
  m.set_u32(m.needle + 0x74, count);
  Bytes f = m.file();
  tiny::put_u32(f, size_of_image, 0x100000 + 24 * count + 0x1000);
  return f;
}

// An import directory of `modules` descriptors that all share one lookup
// table of `routines` entries: modules x routines imported routines.
Bytes shared_imports(int modules, int routines) {
  tiny::Module m = tiny::make();
  const std::uint32_t dll = grow(m, 8), hint_name = grow(m, 8);
  m.set_u32(dll, 0x4C442E4B);  // "K.DL"
  m.set_u32(dll + 4, 0x4C);     // "L"
  m.set_u32(hint_name, 0x00460000);  // hint 0, "F"
  const std::uint32_t lookup = grow(m, 4 * (static_cast<std::size_t>(routines) + 1));
  for (int i = 0; i < routines; ++i) m.set_u32(lookup + 4 * i, hint_name - tiny::image_base);
  const std::uint32_t descriptors = grow(m, 20 * (static_cast<std::size_t>(modules) + 1));
  for (int i = 0; i < modules; ++i) {
    m.set_u32(descriptors + 20 * i, lookup - tiny::image_base);
    m.set_u32(descriptors + 20 * i + 12, dll - tiny::image_base);
    m.set_u32(descriptors + 20 * i + 16, lookup - tiny::image_base);
  }
  Bytes f = m.file();
  tiny::put_u32(f, optional_header + 96 + 8, descriptors - tiny::image_base);
  tiny::put_u32(f, optional_header + 96 + 12, 20 * (modules + 1));
  return f;
}

// The needle's bitmap given the face's data entry, which claims `size`
// bytes of a zero-filled stretch of the image: two copies of it to take.
Bytes shared_resource_data(std::uint32_t size) {
  tiny::Module m = tiny::make();
  m.set_u32(m.face_data_entry, 0x100000);
  m.set_u32(m.face_data_entry + 4, size);
  m.set_u32(m.language_directories[1] + 20, m.face_data_entry - m.resource_root);
  Bytes f = m.file();
  tiny::put_u32(f, size_of_image, 0x100000 + size + 0x1000);
  return f;
}

// An image made large enough for a table of `names` export names after
// its first megabyte; with `claimed`, the export directory claims that
// many, their table in that zero-filled stretch.
Bytes many_export_names(std::uint32_t names, bool claimed) {
  tiny::Module m = tiny::make();
  if (claimed) {
    m.set_u32(m.export_directory + 24, names);
    m.set_u32(m.export_directory + 32, 0x100000);
    m.set_u32(m.export_directory + 36, 0x100000);
  }
  Bytes f = m.file();
  tiny::put_u32(f, size_of_image, 0x100000 + 4 * names + 0x1000);
  return f;
}

std::string error_of(const Bytes &file) {
  try {
    gaugehost::decode_module(PeFile::parse(file, "hostile.gau"));
  } catch (const ModuleError &e) {
    return e.what();
  }
  return "";
}

struct Case {
  const char *what;
  std::function<Bytes()> hostile;
  const char *message;
  std::function<Bytes()> sound;  // the same shape within the bound
};

}  // namespace

TEST(HostileReading, RepeatedRecordsEndAtTheirBound) {
  const Case cases[] = {
      {"one gauge header listed 10000 times over a chain of 400 elements", [] { return shared_gauge(10000, 400); },
       "more than 100000 records in the module's gauges in all", [] { return shared_gauge(200, 400); }},
      {"a calibration count of a million, its table inside the image", [] { return large_calibration(1000000); },
       "calibration table of 1000000 entries at address 0x10100000: more than 100000 records",
       [] { return large_calibration(5000); }},
      {"60 million export names over a zero-filled image", [] { return many_export_names(60000000, true); },
       "60000000 names, more than 65536", [] { return many_export_names(60000000, false); }},
      {"70 import descriptors sharing one lookup table of 1000 routines", [] { return shared_imports(70, 1000); },
       "more than 65536 imported routines in all", [] { return shared_imports(60, 1000); }},
      {"two bitmaps sharing one data entry of 96 MiB", [] { return shared_resource_data(96u << 20); },
       "the resources come to more bytes than the whole image", [] { return shared_resource_data(1u << 20); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = error_of(c.hostile());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // The bound, not some other fault of the construction, is what refused
    // it: within the bound the same construction reads.
    EXPECT_EQ(error_of(c.sound()), "");
  }
}

TEST(HostileReading, ASoundModuleOfManyRecordsStillReads) {
  // 200 copies of a gauge of 402 elements: 80400 element records and every
  // copy decoded alike.
  const gaugehost::Module m = gaugehost::decode_module(PeFile::parse(shared_gauge(200, 400), "many.gau"));
  ASSERT_EQ(m.records.gauges.size(), 200u);
  for (const gaugehost::Gauge &g : m.records.gauges) EXPECT_EQ(g.elements_in_order.size(), 402u);
  EXPECT_EQ(m.records.gauges[199].elements_in_order[401].depth, 401u);
}
