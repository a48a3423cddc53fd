/*
 * Builds a small 32-bit Windows DLL byte by byte, with one gauge, its records, exports,
 * relocations and resources. make() appends nearly all of it to one data section through a Writer,
 * which returns the virtual address of each item; words that refer to something placed later start
 * as zero and are patched once the target exists. The Module keeps the useful addresses, so a
 * caller can change words with set_u32() and set_f64(). Such changes must come before file(),
 * which copies text and data behind freshly written PE headers. write_temp() puts the resulting
 * bytes on disk.
 */
#include "tiny_module.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace tiny {

namespace {

// Rounds up to a multiple of a, which must not be 0: align(5, 4) is 8, and align(8, 4) stays 8.
std::uint32_t align(std::uint32_t n, std::uint32_t a) { return (n + a - 1) / a * a; }

// Appends little-endian words to a section whose first byte lies at `rva`.
struct Writer {
  // A reference, so the vector must outlive the Writer and may also be changed directly between
  // appends, as version_node() and dib() do.
  std::vector<std::uint8_t> &bytes;
  std::uint32_t rva;

  std::uint32_t here() const { return image_base + rva + static_cast<std::uint32_t>(bytes.size()); }
  std::uint32_t here_rva() const { return rva + static_cast<std::uint32_t>(bytes.size()); }
  void align4() { while (bytes.size() % 4) bytes.push_back(0); }
  std::uint32_t u16(std::uint16_t v) {
    const std::uint32_t at = here();
    bytes.push_back(v & 0xFF);
    bytes.push_back(v >> 8);
    return at;
  }
  std::uint32_t u32(std::uint32_t v) {
    const std::uint32_t at = here();
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return at;
  }
  std::uint32_t zeros(std::size_t n) {
    const std::uint32_t at = here();
    bytes.insert(bytes.end(), n, 0);
    return at;
  }
  // Low word first: 100.0 becomes 0x00000000, then 0x40590000.
  std::uint32_t f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    const std::uint32_t at = u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
    return at;
  }
  std::uint32_t text(const std::string &s) {
    const std::uint32_t at = here();
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return at;
  }
  std::uint32_t wide(const std::string &s) {  // ASCII only
    const std::uint32_t at = here();
    for (char c : s) u16(static_cast<std::uint8_t>(c));
    u16(0);
    return at;
  }
  std::uint32_t blob(const std::vector<std::uint8_t> &b) {
    const std::uint32_t at = here();
    bytes.insert(bytes.end(), b.begin(), b.end());
    return at;
  }
  // The inverse of here(). An address below the section's start wraps to a huge offset, which
  // put_u32() then rejects through at().
  std::size_t offset_of(std::uint32_t address) const { return address - image_base - rva; }
  void set_u32(std::uint32_t address, std::uint32_t v) { put_u32(bytes, offset_of(address), v); }
};

// One node of a version block: length, value length, type, key, value, children.
std::vector<std::uint8_t> version_node(const std::string &key, const std::vector<std::uint8_t> &value,
                                       std::uint16_t value_length, std::uint16_t type,
                                       const std::vector<std::vector<std::uint8_t>> &children) {
  std::vector<std::uint8_t> b;
  Writer w{b, 0};
  // The length is unknown until the children are in, so it starts as 0 and is set at the end from
  // the buffer's size, which must fit 16 bits. For "Translation", 6 bytes of header and 24 of key
  // are padded to 32, and the 4-byte value makes 36.
  w.u16(0);
  w.u16(value_length);
  w.u16(type);
  w.wide(key);
  w.align4();
  w.blob(value);
  for (const auto &c : children) {
    // This padding counts in the parent's length but not in that of the child before it.
    w.align4();
    w.blob(c);
  }
  b[0] = static_cast<std::uint8_t>(b.size());
  b[1] = static_cast<std::uint8_t>(b.size() >> 8);
  return b;
}

std::vector<std::uint8_t> wide_value(const std::string &s) {
  std::vector<std::uint8_t> b;
  Writer w{b, 0};
  w.wide(s);
  return b;
}

std::vector<std::uint8_t> version_block() {
  std::vector<std::uint8_t> fixed;
  Writer f{fixed, 0};
  for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00010000u, 0u, 0x3Fu,
                          0u, 0x00010004u, 2u, 0u, 0u, 0u})
    f.u32(v);
  // Text values count characters with the null, so "1.2.3" has length 6 though it fills 12 bytes;
  // the binary values below count bytes.
  auto string = [](const std::string &k, const std::string &v) {
    return version_node(k, wide_value(v), static_cast<std::uint16_t>(v.size() + 1), 1, {});
  };
  auto table = version_node("040904B0", {}, 0, 1,
                            {string("FileDescription", "Tiny test gauges"), string("FileVersion", "1.2.3")});
  auto info = version_node("StringFileInfo", {}, 0, 1, {table});
  std::vector<std::uint8_t> translation = {0x09, 0x04, 0xB0, 0x04};
  auto var = version_node("VarFileInfo", {}, 0, 1, {version_node("Translation", translation, 4, 0, {})});
  return version_node("VS_VERSION_INFO", fixed, 52, 0, {info, var});
}

}  // namespace

// Overwrites existing bytes and does not grow the vector; at() throws std::out_of_range for a
// patch past the end.
void put_u32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Subtracting from the size, rather than adding 4 to offset, keeps a huge offset from wrapping
  // round and passing.
  if (offset > bytes.size() || bytes.size() - offset < 4) throw std::out_of_range("get_u32 past the end");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return v;
}

// Takes palette indexes, top row first, with all rows as long as the first. An empty list throws
// at rows.at(0).
std::vector<std::uint8_t> dib(const std::vector<std::vector<std::uint8_t>> &rows) {
  const std::uint32_t height = static_cast<std::uint32_t>(rows.size());
  const std::uint32_t width = static_cast<std::uint32_t>(rows.at(0).size());
  const std::uint32_t stride = align(width, 4);
  std::vector<std::uint8_t> b;
  Writer w{b, 0};
  for (std::uint32_t v : {40u, width, height}) w.u32(v);
  w.u16(1);
  w.u16(8);
  for (std::uint32_t v : {0u, stride * height, 2835u, 2835u, 256u, 256u}) w.u32(v);
  // The channels grow at different rates, so swapped ones show: entry 1 is blue 3, green 2, red 1.
  // From entry 86 blue wraps round, 3 * 86 = 258 becoming 2.
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(i);
    // blue, green, red, 0
    w.bytes.push_back(static_cast<std::uint8_t>(3 * c));
    w.bytes.push_back(static_cast<std::uint8_t>(2 * c));
    w.bytes.push_back(c);
    w.bytes.push_back(0);
  }
  for (std::uint32_t r = height; r-- > 0;) {  // bottom row first
    w.blob(rows[r]);
    w.zeros(stride - width);
  }
  return b;
}

std::uint32_t Module::u32(std::uint32_t address) const {
  return get_u32(data, address - image_base - data_rva);
}

void Module::set_u32(std::uint32_t address, std::uint32_t value) {
  put_u32(data, address - image_base - data_rva, value);
}

void Module::set_f64(std::uint32_t address, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  set_u32(address, static_cast<std::uint32_t>(bits));
  set_u32(address + 4, static_cast<std::uint32_t>(bits >> 32));
}

Module make() {
  Module m;
  // One instruction serves as the entry point and as every function the records point to, so each
  // of them returns at once.
  m.text = {0xC3};  // ret
  Writer w{m.data, data_rva};

  // --- Records ---
  m.import_table = w.u32(0x0F);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  m.linkage = w.u32(0x13);
  w.u32(image_base + text_rva);  // module_init
  w.u32(image_base + text_rva);  // module_deinit
  w.zeros(12);
  const std::uint32_t gauge_table = w.u32(0);  // patched below
  m.gauge_table = gauge_table;
  w.u32(0);
  m.name = w.text("Tiny");
  w.align4();

  m.failures = w.u32(20);
  w.u32(0);
  w.u32(0);
  w.u32(10);
  w.u32(2);
  w.u32(0);
  w.zeros(12);

  m.calibration = w.u32(8);  // (8, 0) for 0, then (7, 0) for 100: one pixel back
  w.u32(0);
  w.f64(0);
  w.zeros(8);
  w.u32(7);
  w.u32(0);
  w.f64(100);
  w.zeros(8);

  m.mouse_areas = w.u32(1);
  w.zeros(16);
  w.u32(static_cast<std::uint32_t>(-1));
  w.u32(1234);
  w.zeros(16);
  w.u32(3);
  w.zeros(16);
  w.u32(static_cast<std::uint32_t>(-1));
  w.zeros(20);
  w.u32(0);
  w.zeros(16);
  w.u32(static_cast<std::uint32_t>(-1));
  w.zeros(20);

  m.gauge = w.u32(700);
  w.u32(m.name);
  m.face_list = m.gauge + 8;
  w.u32(0);  // elements, patched
  for (int i = 0; i < 7; ++i) w.u32(image_base + text_rva);
  w.u32(0);
  w.u32(100);
  w.zeros(32);
  w.u32(m.mouse_areas);
  w.zeros(36);
  w.set_u32(gauge_table, m.gauge);

  // Face: a 16 x 16 static image.
  m.face = w.u32(0);
  w.u32(m.face_bitmap_id);
  w.zeros(24);
  w.u32(m.gauge);
  w.u32(0);
  const std::uint32_t face_children = w.u32(0);
  w.u32(m.failures);
  w.u32(0x01);
  w.zeros(8);
  w.zeros(36);

  // Needle: 8 x 3 bitmap, pivot (1, 1), on (8, 8).
  m.needle = w.u32(1);
  w.u32(m.needle_bitmap_id);
  w.u32(8);
  w.u32(8);
  w.zeros(8);
  w.u32(1);
  w.u32(1);
  w.u32(m.gauge);
  w.u32(0);
  w.u32(0);  // children
  w.u32(m.failures);
  w.u32(0x83);
  w.zeros(8);
  w.u32(390);  // ModuleVariable token
  w.zeros(24);
  w.zeros(24);
  w.u32(m.calibration);
  w.u32(2);
  w.u32(6);
  w.zeros(29 * 4);

  // Each list is one pointer and a null. The lists hold the addresses of the face and the needle
  // and so follow them, which is why the words naming the lists are patched last.
  const std::uint32_t root_list = w.u32(m.face);
  w.u32(0);
  m.needle_list = w.u32(m.needle);
  w.u32(0);
  w.set_u32(m.face_list, root_list);
  w.set_u32(face_children, m.needle_list);

  // --- Exports: ImportTable @1, Linkage @2 ---
  w.align4();
  m.export_rva = w.here_rva();
  // Left blank for now, since the directory comes first but points to tables and names written
  // after it.
  const std::uint32_t dir = w.zeros(40);
  const std::uint32_t functions = w.u32(m.import_table - image_base);
  w.u32(m.linkage - image_base);
  m.export_names = w.here();
  const std::uint32_t name_table = w.zeros(8);
  // These index the function table from 0; with the ordinal base of 1 set below they give ordinals
  // 1 and 2.
  const std::uint32_t ordinals = w.u16(0);
  w.u16(1);
  const std::uint32_t module_name = w.text("TINY.GAU");
  // The names must stay in ascending order, because the Windows loader looks them up by binary
  // search.
  const std::uint32_t name_import = w.text("ImportTable");
  const std::uint32_t name_linkage = w.text("Linkage");
  w.align4();
  m.export_size = w.here_rva() - m.export_rva;
  w.set_u32(dir + 12, module_name - image_base);
  w.set_u32(dir + 16, 1);
  w.set_u32(dir + 20, 2);
  w.set_u32(dir + 24, 2);
  w.set_u32(dir + 28, functions - image_base);
  w.set_u32(dir + 32, name_table - image_base);
  w.set_u32(dir + 36, ordinals - image_base);
  w.set_u32(name_table, name_import - image_base);
  w.set_u32(name_table + 4, name_linkage - image_base);
  m.export_names = name_table;
  m.export_ordinals = ordinals;
  m.export_directory = dir;

  // --- Base relocations: one block fixing the gauge table's first slot ---
  m.relocation_rva = w.here_rva();
  m.relocation_block = w.u32(data_rva);
  w.u32(12);
  // Type 3 in the top four bits asks for a 32-bit fix-up, and the low 12 bits hold the offset in
  // the page. The slot lies 40 bytes into the section, which gives 0x3028; it must stay within the
  // first 4096 bytes.
  w.u16(static_cast<std::uint16_t>(0x3000 | (gauge_table - image_base - data_rva)));
  w.u16(0);  // padding entry
  m.relocation_size = 12;

  // --- Resources: bitmaps 100 and 101, version 1; all language 1033 ---
  std::vector<std::vector<std::uint8_t>> face_rows(16, std::vector<std::uint8_t>(16, 1));
  for (int y = 0; y < 16; ++y) face_rows[y][0] = 0;  // a see-through left column
  face_rows[0][15] = 5;  // a marker in the top-right corner
  std::vector<std::vector<std::uint8_t>> needle_rows = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 9, 9, 7}, {0, 0, 0, 0, 0, 0, 0, 0}};
  const auto face_dib = dib(face_rows), needle_dib = dib(needle_rows), version = version_block();

  w.align4();
  m.resource_rva = w.here_rva();
  const std::uint32_t root = w.here();
  // Entries must be appended straight after their directory, exactly as many as ids says, because
  // the format finds them by position.
  auto directory = [&](unsigned ids) {
    const std::uint32_t at = w.zeros(12);
    w.u16(0);
    w.u16(static_cast<std::uint16_t>(ids));
    return at;
  };
  auto entry = [&](std::uint32_t id) { return w.u32(id), w.u32(0); };  // returns the target's address
  directory(2);
  const std::uint32_t type_bitmap = entry(2);
  const std::uint32_t type_version = entry(16);
  const std::uint32_t bitmaps = directory(2);
  const std::uint32_t id_face = entry(m.face_bitmap_id);
  const std::uint32_t id_needle = entry(m.needle_bitmap_id);
  const std::uint32_t versions = directory(1);
  const std::uint32_t id_version = entry(1);
  std::uint32_t languages[3], leaves[3];
  for (int i = 0; i < 3; ++i) {
    languages[i] = directory(1);
    leaves[i] = entry(1033);
    m.language_directories[i] = languages[i];
  }
  m.resource_root = root;
  m.bitmap_type_target = type_bitmap;
  m.face_language_target = leaves[0];
  std::uint32_t data_entries[3];
  for (int i = 0; i < 3; ++i) data_entries[i] = w.zeros(16);
  m.face_data_entry = data_entries[0];
  // A braced list is evaluated left to right, so each align4() runs before the blob beside it.
  const std::uint32_t blobs[3] = {w.blob(face_dib), (w.align4(), w.blob(needle_dib)),
                                  (w.align4(), w.blob(version))};
  const std::uint32_t sizes[3] = {static_cast<std::uint32_t>(face_dib.size()),
                                  static_cast<std::uint32_t>(needle_dib.size()),
                                  static_cast<std::uint32_t>(version.size())};
  m.version_block = blobs[2];
  w.align4();
  m.resource_size = w.here_rva() - m.resource_rva;
  // The high bit marks a subdirectory, and the offset counts from the resource root. The leaves
  // patched below keep that bit clear, as they point to data entries.
  auto sub = [&](std::uint32_t address) { return 0x80000000u | (address - root); };
  w.set_u32(type_bitmap, sub(bitmaps));
  w.set_u32(type_version, sub(versions));
  w.set_u32(id_face, sub(languages[0]));
  w.set_u32(id_needle, sub(languages[1]));
  w.set_u32(id_version, sub(languages[2]));
  for (int i = 0; i < 3; ++i) {
    w.set_u32(leaves[i], data_entries[i] - root);
    // Unlike the links inside the tree, this one is an RVA.
    w.set_u32(data_entries[i], blobs[i] - image_base);
    w.set_u32(data_entries[i] + 4, sizes[i]);
  }
  return m;
}

std::vector<std::uint8_t> Module::file() const {
  const std::uint32_t file_align = 0x200, section_align = 0x1000;
  const std::uint32_t headers = align(section_table + 2 * 40, file_align);
  const std::uint32_t text_raw = align(static_cast<std::uint32_t>(text.size()), file_align);
  const std::uint32_t data_raw = align(static_cast<std::uint32_t>(data.size()), file_align);
  const std::uint32_t image_size = align(data_rva + static_cast<std::uint32_t>(data.size()), section_align);
  // A longer text can be put into the Module, but data_rva is fixed, so code that reaches it has
  // to be refused.
  if (data_rva < text_rva + text.size()) throw std::logic_error("sections overlap");

  std::vector<std::uint8_t> f(headers + text_raw + data_raw, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put_u32(f, 0x3C, nt_offset);
  put_u32(f, nt_offset, 0x4550);
  std::vector<std::uint8_t> head;
  // Collects what follows the PE signature. Fields are placed by sequence alone, so adding or
  // dropping one shifts all that come after it.
  Writer h{head, 0};
  h.u16(0x14C);
  h.u16(2);
  h.u32(0);
  h.u32(0);
  h.u32(0);
  // The optional header's size: 96 bytes of fields and 16 directories of 8 bytes each.
  h.u16(224);
  h.u16(0x2102);  // executable, 32-bit, DLL
  h.u16(0x10B);
  h.u16(0);
  h.u32(text_raw);
  h.u32(data_raw);
  h.u32(0);
  h.u32(text_rva);  // entry point
  h.u32(text_rva);
  h.u32(data_rva);
  h.u32(image_base);
  h.u32(section_align);
  h.u32(file_align);
  for (int i = 0; i < 6; ++i) h.u16(i % 2 ? 0 : 4);  // OS, image, subsystem versions
  h.u32(0);
  h.u32(image_size);
  h.u32(headers);
  h.u32(0);
  h.u16(2);
  h.u16(0);
  for (int i = 0; i < 4; ++i) h.u32(0x100000);
  h.u32(0);
  h.u32(16);
  // Slots 0, 2 and 5 are exports, resources and base relocations; the format fixes these
  // positions, so the unused ones must still be written as zeros.
  for (int i = 0; i < 16; ++i) {
    if (i == 0) { h.u32(export_rva); h.u32(export_size); }
    else if (i == 2) { h.u32(resource_rva); h.u32(resource_size); }
    else if (i == 5) { h.u32(relocation_rva); h.u32(relocation_size); }
    else { h.u32(0); h.u32(0); }
  }
  auto section = [&](const char *name, std::uint32_t vsize, std::uint32_t rva, std::uint32_t raw_size,
                     std::uint32_t raw_offset, std::uint32_t characteristics) {
    char n[8] = {};
    std::strncpy(n, name, 8);
    for (char c : n) head.push_back(static_cast<std::uint8_t>(c));
    for (std::uint32_t v : {vsize, rva, raw_size, raw_offset, 0u, 0u}) h.u32(v);
    h.u32(0);
    h.u32(characteristics);
  };
  section(".text", static_cast<std::uint32_t>(text.size()), text_rva, text_raw, headers, 0x60000020);
  section(".data", static_cast<std::uint32_t>(data.size()), data_rva, data_raw, headers + text_raw,
          0xC0000040);
  std::copy(head.begin(), head.end(), f.begin() + nt_offset + 4);
  std::copy(text.begin(), text.end(), f.begin() + headers);
  std::copy(data.begin(), data.end(), f.begin() + headers + text_raw);
  return f;
}

// The process id in the folder name keeps test programs running side by side apart. Within one
// process, a repeated name overwrites the earlier file.
std::string write_temp(const std::string &name, const std::vector<std::uint8_t> &bytes) {
  const auto dir = std::filesystem::temp_directory_path() / ("gaugehost-tests-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace tiny
