// The module reader on a tiny module built in memory: what it reads from a
// sound file, and one clear error for each way a file can be broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "format/errors.h"
#include "format/mapped_image.h"
#include "format/pe_reader.h"
#include "tiny_module.h"

using gaugehost::ModuleError;
using gaugehost::PeFile;

namespace {

// Each test starts from a fresh tiny::make() module, turns it into file bytes with file(), and
// hands them to PeFile::parse here or to PeFile::open through a temporary file. The Module keeps
// the addresses of the records it laid out, so results are compared with those instead of with
// numbers copied into the tests. Sound files are checked part by part: headers, image, exports,
// resources, version, relocations and section rights. Broken ones are made by patching either the
// raw bytes or the module's records, and must fail alike through three ways of reading.
PeFile parse(const std::vector<std::uint8_t> &bytes) { return PeFile::parse(bytes, "tiny.gau"); }

// File offset of section header `i`'s field at `field`.
std::size_t section_field(int i, int field) { return tiny::section_table + 40 * i + field; }

// The ModuleError message of each way of reading `bytes`, written at
// `path`: from bytes in memory, and from a file, whose sections are read
// straight into the image, whole or on demand (the same bytes, only later).
// A way that reads without an error is a failure.
std::vector<std::string> messages_of_every_reading(const std::vector<std::uint8_t> &bytes, const std::string &path) {
  std::vector<std::string> messages;
  for (const std::function<PeFile()> &read :
       {std::function<PeFile()>([&] { return PeFile::parse(bytes, path); }),
        std::function<PeFile()>([&] { return PeFile::open(path); }),
        std::function<PeFile()>([&] { return PeFile::open(path, gaugehost::Reading::on_demand); })}) {
    try {
      read();
      ADD_FAILURE() << "no error";
    } catch (const ModuleError &e) {
      messages.push_back(e.what());
    }
  }
  return messages;
}

// Appends `n` zero bytes to the data section; the address of the first.
std::uint32_t grow(tiny::Module &m, std::size_t n) {
  const std::size_t at = m.data.size();
  m.data.resize(at + n, 0);
  return tiny::image_base + tiny::data_rva + static_cast<std::uint32_t>(at);
}

// The tiny module importing two routines from one library, as a linker
// lays them out: Sleep by name and routine 12 by ordinal, from a library
// whose name holds a control character. The address of the first import
// address table entry.
std::vector<std::uint8_t> two_imports(std::uint32_t &address_table) {
  tiny::Module m = tiny::make();
  const std::uint32_t dll = grow(m, 8), hint_name = grow(m, 8);
  m.set_u32(dll, 0x2E01454B);        // "KE\x01."
  m.set_u32(dll + 4, 0x004C4C44);    // "DLL"
  m.set_u32(hint_name, 0x6C530000);  // hint 0, "Sl"
  m.set_u32(hint_name + 4, 0x00706565);  // "eep"
  const std::uint32_t lookup = grow(m, 12), iat = grow(m, 12), descriptors = grow(m, 40);
  for (const std::uint32_t table : {lookup, iat}) {
    m.set_u32(table, hint_name - tiny::image_base);
    m.set_u32(table + 4, 0x80000000u | 12);
  }
  m.set_u32(descriptors, lookup - tiny::image_base);
  m.set_u32(descriptors + 12, dll - tiny::image_base);
  m.set_u32(descriptors + 16, iat - tiny::image_base);
  std::vector<std::uint8_t> f = m.file();
  constexpr std::uint32_t import_directory = tiny::nt_offset + 4 + 20 + 96 + 8;
  tiny::put_u32(f, import_directory, descriptors - tiny::image_base);
  tiny::put_u32(f, import_directory + 4, 40);
  address_table = iat - tiny::image_base;
  return f;
}

}  // namespace

TEST(Reader, ReadsTheHeadersAndSections) {
  const PeFile pe = parse(tiny::make().file());
  // 0x14C is the PE machine number for 32-bit x86 and 0x10B the magic of a PE32 optional header.
  // The broken-file table below has the other side: 0x8664 and 0x20B are refused.
  EXPECT_EQ(pe.file_header().machine, 0x14C);
  EXPECT_EQ(pe.optional_header().magic, 0x10B);
  EXPECT_EQ(pe.image_base(), tiny::image_base);
  // An ASSERT, not an EXPECT, because the lines below index both sections.
  ASSERT_EQ(pe.sections().size(), 2u);
  EXPECT_EQ(pe.sections()[0].name, ".text");
  // Each right is checked on the section that has it and on the one that lacks it, so a reader
  // that set every flag, or none, would fail.
  EXPECT_TRUE(pe.sections()[0].executable());
  EXPECT_FALSE(pe.sections()[0].writable());
  EXPECT_EQ(pe.sections()[1].name, ".data");
  EXPECT_TRUE(pe.sections()[1].writable());
  EXPECT_FALSE(pe.sections()[1].executable());
}

TEST(Reader, LaysTheImageOutAtItsPreferredBase) {
  const tiny::Module m = tiny::make();
  const PeFile pe = parse(m.file());
  EXPECT_EQ(pe.image().u32(m.linkage, "Linkage"), 0x13u);
  // The table's first word is itself an absolute address. At the preferred base it must come
  // through unchanged; the relocation test below covers the other case.
  EXPECT_EQ(pe.image().u32(m.gauge_table, "gauge table"), m.gauge);
  // 0xC3 is the x86 ret instruction, the single byte of code in .text.
  EXPECT_EQ(pe.image().u8(tiny::image_base + tiny::text_rva, "code"), 0xC3);
  // Between the end of the code and the next section the image is zero.
  EXPECT_EQ(pe.image().u8(tiny::image_base + tiny::text_rva + 1, "gap"), 0);
}

TEST(Reader, FindsExportsByNameAndOrdinal) {
  const tiny::Module m = tiny::make();
  const PeFile pe = parse(m.file());
  EXPECT_EQ(pe.exports().module_name, "TINY.GAU");
  // Exports are stored as offsets from the image base, but export_address gives the full address,
  // the same form in which the Module keeps import_table and linkage.
  EXPECT_EQ(pe.export_address("ImportTable"), m.import_table);
  EXPECT_EQ(pe.export_address("Linkage"), m.linkage);
  EXPECT_EQ(pe.export_address(1), m.import_table);
  EXPECT_EQ(pe.export_address(2), m.linkage);
  // The two exports have ordinals 1 and 2, so 3 is the first one past the end. It throws, where
  // find_resource below answers a missing id with null.
  EXPECT_THROW(pe.export_address(3), ModuleError);
}

TEST(Reader, ReadsResourcesByTypeIdAndLanguage) {
  const PeFile pe = parse(tiny::make().file());
  ASSERT_EQ(pe.resources().size(), 3u);
  const gaugehost::Resource *face = pe.find_resource(gaugehost::resource_type_bitmap, 100);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->key.language, 1033u);
  // A 40-byte bitmap header, 256 palette entries of 4 bytes (1024), then 16 rows of 16 one-byte
  // pixels: 1320 bytes in all. The width is the header's second word, at offset 4.
  EXPECT_EQ(face->bytes().size(), 40u + 1024u + 16u * 16u);
  EXPECT_EQ(tiny::get_u32(face->bytes(), 4), 16u);  // width
  EXPECT_EQ(pe.find_resource(gaugehost::resource_type_bitmap, 102), nullptr);
}

TEST(Reader, ReadsTheVersionBlock) {
  const PeFile pe = parse(tiny::make().file());
  const gaugehost::VersionInfo &v = pe.version();
  ASSERT_TRUE(v.present);
  EXPECT_EQ(v.fixed.signature, 0xFEEF04BDu);
  // Each 32-bit half carries two 16-bit parts, the high one first: 0x00010002 and 0x00030004 read
  // as 1.2.3.4.
  EXPECT_EQ(gaugehost::version_text(v.fixed.file_version_ms, v.fixed.file_version_ls), "1.2.3.4");
  EXPECT_EQ(gaugehost::version_text(v.fixed.product_version_ms, v.fixed.product_version_ls), "1.0.0.0");
  EXPECT_EQ(v.fixed.os, 0x00010004u);
  EXPECT_EQ(v.fixed.type, 2u);
  ASSERT_EQ(v.string_tables.size(), 1u);
  // The key is the language and code page in hexadecimal: 0409 is 1033, US English, and 04B0 is
  // 1200, UTF-16. The translation pair checked below says the same in numbers.
  EXPECT_EQ(v.string_tables[0].key, "040904B0");
  ASSERT_EQ(v.string_tables[0].strings.size(), 2u);
  EXPECT_EQ(v.string_tables[0].strings[0], std::make_pair(std::string("FileDescription"),
                                                          std::string("Tiny test gauges")));
  // The string version is text of its own and need not agree with the four-part number in the
  // fixed block.
  EXPECT_EQ(v.string_tables[0].strings[1].second, "1.2.3");
  ASSERT_EQ(v.translations.size(), 1u);
  EXPECT_EQ(v.translations[0], std::make_pair(std::uint16_t{0x409}, std::uint16_t{1200}));
}

TEST(Reader, MovesRelocatedAddressesWithTheBase) {
  const tiny::Module m = tiny::make();
  const PeFile pe = parse(m.file());
  ASSERT_EQ(pe.relocations().size(), 1u);  // the padding entry is not one
  // Relocations are kept as offsets from the image base, so the same entry serves for whatever
  // base the image is moved to.
  EXPECT_EQ(pe.relocations()[0].rva, m.gauge_table - tiny::image_base);
  // image_at gives plain bytes counted from the start of the image, hence the base is subtracted
  // from each address below. The expected shift of 0x10000000 is the new base less the preferred
  // one: 0x20000000 - 0x10000000.
  const auto moved = pe.image_at(0x20000000);
  EXPECT_EQ(tiny::get_u32(moved, m.gauge_table - tiny::image_base), m.gauge + 0x10000000);
  // Words nobody relocates stay as they are.
  EXPECT_EQ(tiny::get_u32(moved, m.linkage - tiny::image_base), 0x13u);
}

TEST(Reader, GivesTheMappedSectionsWithTheirRights) {
  const PeFile pe = parse(tiny::make().file());
  const gaugehost::MappedImage s = pe.mapped_image();
  EXPECT_EQ(s.base, tiny::image_base);
  EXPECT_EQ(s.bytes.size(), pe.optional_header().image_size);
  ASSERT_EQ(s.sections.size(), 2u);
  EXPECT_EQ(s.sections[0].rva, tiny::text_rva);
  EXPECT_EQ(s.sections[0].size, 1u);
  EXPECT_TRUE(s.sections[0].executable);
  EXPECT_FALSE(s.sections[0].writable);
  EXPECT_FALSE(s.sections[1].executable);
  EXPECT_TRUE(s.sections[1].writable);
  EXPECT_EQ(s.sections[0].name, ".text");
  EXPECT_EQ(s.sections[1].name, ".data");
  EXPECT_TRUE(s.import_ranges.empty());
  EXPECT_TRUE(s.import_names.empty());
}

// The sandbox names a call into an import by these names, so they are
// written as a message may print them.
TEST(Reader, NamesEachImportEntryOfTheMappedImage) {
  std::uint32_t iat = 0;
  const PeFile pe = parse(two_imports(iat));
  ASSERT_EQ(pe.imports().size(), 1u);
  const gaugehost::MappedImage s = pe.mapped_image();
  const std::map<std::uint32_t, std::string> expected = {{iat, "KE\\x01.DLL!Sleep"}, {iat + 4, "KE\\x01.DLL!#12"}};
  EXPECT_EQ(s.import_names, expected);
  ASSERT_FALSE(s.import_ranges.empty());
  EXPECT_EQ(s.import_ranges[0], std::make_pair(iat, 12u));
}

// Each broken file gives one ModuleError whose one line names what was being
// read; none crashes, hangs or reads outside the bytes (the sanitizer run
// would say so).
TEST(Reader, RefusesBrokenFilesWithOneClearError) {
  struct Broken {
    const char *what;
    std::function<void(tiny::Module &, std::vector<std::uint8_t> &)> breaks;
    const char *message;
  };
  using M = tiny::Module;
  using F = std::vector<std::uint8_t>;
  const Broken cases[] = {
      {"an empty file", [](M &, F &f) { f.clear(); }, "broken.gau is empty, not a module file"},
      {"one byte", [](M &, F &f) { f.resize(1); }, "broken.gau is not a module file: it looks like text"},
      {"not a module", [](M &, F &f) { f[0] = 'Z'; }, "broken.gau is not a module file: it does not start with \"MZ\""},
      {"truncated in the DOS header", [](M &, F &f) { f.resize(0x30); },
       "broken.gau is truncated: it is 48 bytes, but its headers need 64; reading DOS header's NT header offset"},
      {"truncated in the file header", [](M &, F &f) { f.resize(tiny::nt_offset + 10); }, "file header"},
      {"truncated in the optional header", [](M &, F &f) { f.resize(tiny::nt_offset + 100); },
       "optional header"},
      {"truncated in the section table", [](M &, F &f) { f.resize(tiny::section_table + 50); },
       "section header 1"},
      {"NT header offset past the end", [](M &, F &f) { tiny::put_u32(f, 0x3C, 0x7FFFFFF0); },
       "NT header signature at file offset 0x7ffffff0"},
      {"no PE signature", [](M &, F &f) { f[tiny::nt_offset] = 'X'; }, "not \"PE\\0\\0\""},
      {"a 64-bit machine", [](M &, F &f) { f[tiny::nt_offset + 4] = 0x64; f[tiny::nt_offset + 5] = 0x86; },
       "is not 32-bit x86"},
      {"a PE32+ optional header", [](M &, F &f) { f[tiny::nt_offset + 24] = 0x0B; f[tiny::nt_offset + 25] = 0x02; },
       "is not PE32"},
      {"a size of image of 1 GiB", [](M &, F &f) { tiny::put_u32(f, tiny::nt_offset + 24 + 56, 0x40000000); },
       "outside 1 byte to 256 MiB"},
      {"a section past the end of the file",
       [](M &, F &f) { tiny::put_u32(f, section_field(1, 20), static_cast<std::uint32_t>(f.size())); },
       "reading section 1 (.data) raw data at file offset"},
      {"a section larger than the file",
       [](M &, F &f) { tiny::put_u32(f, section_field(1, 16), 0x100000); }, "section 1 (.data) raw data"},
      {"a section past the size of image",
       [](M &, F &f) { tiny::put_u32(f, section_field(1, 8), 0x100000); }, "run past the size of image"},
      {"overlapping sections",
       [](M &, F &f) { tiny::put_u32(f, section_field(0, 8), 0x1800); }, "overlaps section 0 (.text)"},
      {"a resource directory that points into itself",
       [](M &m, F &) { m.set_u32(m.bitmap_type_target, 0x80000000u); }, "so it loops"},
      {"a resource tree deeper than type, id, language",
       [](M &m, F &) { m.set_u32(m.face_language_target, 0x80000000u | (m.language_directories[1] - m.resource_root)); },
       "deeper than type, id, language"},
      {"a resource directory outside the image",
       [](M &m, F &) { m.set_u32(m.bitmap_type_target, 0x80F00000u); }, "resource directory of ids at address"},
      {"resource data outside the image",
       [](M &m, F &) { m.set_u32(m.face_data_entry, 0x7FFF0000); }, "resource 2/100/1033 data"},
      {"an export ordinal past the address table",
       [](M &m, F &) { m.set_u32(m.export_ordinals, 0x00010000 | 7); }, "index 7 is past the 2 exported"},
      {"an export table longer than the image",
       [](M &m, F &) { m.set_u32(m.export_directory + 20, 60000); }, "export address table"},
      {"an export name outside the image",
       [](M &m, F &) { m.set_u32(m.export_names, 0x7FFF0000); }, "export name at address"},
      {"a relocation block of size 0",
       [](M &m, F &) { m.set_u32(m.relocation_block + 4, 0); }, "smaller than its own header"},
      {"a relocation outside the image",
       [](M &m, F &) { m.set_u32(m.relocation_block, 0x7FFF0000); }, "outside the image"},
      {"a version block with the wrong signature",
       [](M &m, F &) {
         // The fixed part follows the 6-byte node header and the key.
         const std::uint32_t fixed = m.version_block + 6 + 2 * 16 + 2;
         m.set_u32(fixed, 0x12345678);
       },
       "signature 0x12345678 is not 0xfeef04bd"},
      {"a version entry longer than its parent",
       [](M &m, F &) { m.set_u32(m.version_block, (m.u32(m.version_block) & 0xFFFF0000u) | 0xFFFF); },
       "does not fit inside its parent"},
  };
  for (const Broken &c : cases) {
    SCOPED_TRACE(c.what);
    tiny::Module m = tiny::make();
    std::vector<std::uint8_t> file = m.file();
    c.breaks(m, file);
    // Record patches change the data section; rebuild the file from it.
    std::vector<std::uint8_t> rebuilt = m.file();
    if (rebuilt == tiny::make().file()) rebuilt = file;
    // However the file is read, each is told the same.
    const std::string path = tiny::write_temp("broken.gau", rebuilt);
    const std::vector<std::string> messages = messages_of_every_reading(rebuilt, path);
    for (const std::string &message : messages) {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      // What was being read, or the file, named first.
      EXPECT_TRUE(message.rfind("reading ", 0) == 0 || message.rfind(path + " is ", 0) == 0) << message;
      EXPECT_EQ(message, messages.front());
    }
  }
}

// A download cut short: the message says so first, the file's size against
// the size its section table says it has, then the read that failed; the
// same whichever way the file is read.
TEST(Reader, AFileCutShortSaysItIsTruncatedBeforeTheReadThatFailed) {
  const std::vector<std::uint8_t> whole = tiny::make().file();
  const auto u32_at = [&](std::size_t at) {
    return std::uint64_t{whole[at]} | std::uint64_t{whole[at + 1]} << 8 | std::uint64_t{whole[at + 2]} << 16 |
           std::uint64_t{whole[at + 3]} << 24;
  };
  const std::uint64_t need = std::max(u32_at(section_field(0, 20)) + u32_at(section_field(0, 16)),
                                      u32_at(section_field(1, 20)) + u32_at(section_field(1, 16)));
  ASSERT_GT(need, tiny::section_table + 80u);
  for (const std::uint64_t cut : {need - 1, need - 16, u32_at(section_field(1, 20)) + 1}) {
    SCOPED_TRACE(cut);
    const std::vector<std::uint8_t> file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::string path = tiny::write_temp("cut.gau", file);
    const std::string expected = path + " is truncated: it is " + std::to_string(cut) + " bytes, but its headers need " +
                                 std::to_string(need) + "; reading section 1 (.data) raw data at file offset ";
    for (const std::string &message : messages_of_every_reading(file, path)) {
      EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
      EXPECT_NE(message.find("bytes needed, but the bytes run from 0x0 to " + gaugehost::hex(cut)), std::string::npos)
          << message;
    }
  }
}

TEST(Reader, OpensAFileAsItParsesItsBytes) {
  const std::vector<std::uint8_t> bytes = tiny::make().file();
  const PeFile from_bytes = parse(bytes);
  for (const gaugehost::Reading reading : {gaugehost::Reading::whole, gaugehost::Reading::on_demand}) {
    SCOPED_TRACE(reading == gaugehost::Reading::whole ? "whole" : "on demand");
    const PeFile from_file = PeFile::open(tiny::write_temp("sound.gau", bytes), reading);
    EXPECT_EQ(from_file.file_size(), bytes.size());
    // The resources first: read on demand, each brings in its own pages.
    ASSERT_EQ(from_file.resources().size(), from_bytes.resources().size());
    for (std::size_t i = 0; i < from_file.resources().size(); ++i) {
      EXPECT_EQ(from_file.resources()[i].key.id, from_bytes.resources()[i].key.id);
      // Contents are compared, not pointers: the two PeFile objects each hold their own image.
      EXPECT_TRUE(std::ranges::equal(from_file.resources()[i].bytes(), from_bytes.resources()[i].bytes()));
    }
    // The span covers the whole image, so pages that no resource touched must be right as well.
    EXPECT_TRUE(std::ranges::equal(from_file.image_bytes(), from_bytes.image_bytes()));
    EXPECT_EQ(from_file.relocations().size(), from_bytes.relocations().size());
    EXPECT_EQ(from_file.version().string_tables.size(), from_bytes.version().string_tables.size());
    // A copy shares the image, so its resources still point at live bytes.
    const PeFile copy = from_file;
    // Equal pointers, not just equal bytes: a copy that duplicated the image would have its
    // resources at other addresses.
    EXPECT_EQ(copy.resources().front().bytes().data(), from_file.resources().front().bytes().data());
  }
}

TEST(Reader, NamesTheMissingExport) {
  tiny::Module m = tiny::make();
  // "Linkage" becomes "Linkagf": the module then has no Linkage.
  const std::uint32_t name = m.u32(m.export_names + 4) + tiny::image_base;
  // The word at name + 4 holds 'a', 'g', 'e' and the NUL, little-endian 0x00656761. Adding
  // 0x00010000 raises only the third byte, 'e' to 'f', and the two names stay in the sorted order
  // PE asks of its name table.
  m.set_u32(name + 4, m.u32(name + 4) + 0x00010000);
  const PeFile pe = parse(m.file());
  try {
    pe.export_address("Linkage");
    ADD_FAILURE() << "no error";
  } catch (const ModuleError &e) {
    // The full text is fixed here, including the list of exports that are there.
    EXPECT_STREQ(e.what(),
                 "reading the export directory of tiny.gau: no export named \"Linkage\" "
                 "(exports: ImportTable, Linkagf)");
  }
}
