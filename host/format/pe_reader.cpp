/*
 * Turns a 32-bit x86 PE file into an image laid out by address, with the relocations, exports,
 * imports, resources and version block found in it. PeFile::open first tries read_in_place, which
 * reads the first page and then the sections, and falls back to reading the whole file and handing
 * it to parse. Both routes run read_headers, lay_out_image and read_directories in that order,
 * because the layout needs the section table and the directories are read through the laid-out
 * image. Positions in file_ count from the start of the file, while positions in the image are
 * addresses, so an rva needs image_base added before it is read through image().
 */
#include "format/pe_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <fstream>
#include <set>

#include "format/errors.h"
#include "format/image_pages.h"
#include "format/text.h"

namespace gaugehost {

namespace {

// Gauge modules are a few hundred kilobytes; anything past this is refused
// rather than allocated.
constexpr std::uint64_t largest_file = 256ull << 20;
// Separate from the file limit because size of image is a header field: a tiny file could
// otherwise ask for an allocation of almost 4 GiB.
constexpr std::uint64_t largest_image = 256ull << 20;
constexpr unsigned most_sections = 96;
// Applied to the address count and the name count separately. The ordinal table holds 16-bit
// indexes, so a name could not reach past 65536 addresses anyway.
constexpr std::uint32_t most_exports = 65536;
// Import descriptors may share one lookup table, so the routines listed can
// grow as the square of the file; real modules import a few dozen.
constexpr std::uint64_t most_imports = 65536;

constexpr std::uint16_t dos_magic = 0x5A4D;      // "MZ"
constexpr std::uint32_t nt_signature = 0x4550;   // "PE\0\0"
constexpr std::uint16_t machine_i386 = 0x14C;
constexpr std::uint16_t pe32_magic = 0x10B;
constexpr std::uint32_t version_signature = 0xFEEF04BD;

// The three levels of the resource tree.
constexpr const char *level_names[] = {"type", "id", "language"};

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::uint64_t align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// The label points into s.name, so it must not outlive the section header. Callers pass elements
// of sections_, which stops growing once read_headers is done.
Label section_label(const SectionHeader &s, std::size_t index) {
  return Label("section ") + index + " (" + (s.name.empty() ? std::string_view("unnamed") : std::string_view(s.name)) +
         ")";
}

// Lowest byte first, as x86 stores it: 0x10002000 becomes 00 20 00 10. The at() calls throw if the
// offset leaves the vector.
void store_u32(std::vector<std::uint8_t> &bytes, std::uint64_t offset, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::string version_text(std::uint32_t ms, std::uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// Settles the kind and size of the file before reading its contents. When read_in_place gives up,
// it gives no reason, so the message the caller sees comes from the whole read and parse below.
PeFile PeFile::open(const std::string &path, Reading reading) {
  // A pipe or a device would be opened and read forever, or block before a
  // byte comes; only a file that holds bytes is a module file.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A missing path or a failed status query passes through here, and opening the stream then
  // reports it with the system's error text.
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw ModuleError("module file " + path + " is " +
                      (std::filesystem::is_directory(status) ? "a directory" : "not a regular file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ModuleError("cannot open module file " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure. This test must come before the cast below, which would turn -1 into
  // an enormous size.
  if (size < 0) throw ModuleError("cannot read module file " + path);
  if (static_cast<std::uint64_t>(size) > largest_file)
    throw ModuleError("module file " + path + " is " + std::to_string(size) +
                      " bytes, more than gaugehost accepts (256 MiB)");
  if (auto pe = read_in_place(in, static_cast<std::uint64_t>(size), path, reading)) return std::move(*pe);
  // Read on demand, the file went to the image's pages: open it again.
  if (!in.is_open()) in.open(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A short read in the attempt above leaves the stream's fail flag set, and until it is cleared
  // neither the seek nor the read would work.
  in.clear();
  in.seekg(0);
  // An empty file skips the read and goes on to parse, which reports it as empty.
  if (size > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), size))
    throw ModuleError("cannot read module file " + path);
  return parse(std::move(bytes), path);
}

// Returns nullopt for a file this route cannot settle, swallowing the ModuleError. By then the
// stream may have been moved away or hold a fail flag, and open deals with both. Other exceptions,
// such as bad_alloc, pass through to the caller.
std::optional<PeFile> PeFile::read_in_place(std::ifstream &in, std::uint64_t size, const std::string &path,
                                            Reading reading) {
  // A module's headers lie in its first page and its sections after them:
  // read that page, then each section straight to its place in the image
  // (now, or as its pages are first read), so that the bitmaps, nearly the
  // whole file, are read once and never copied. A file laid out otherwise,
  // or broken anywhere, is read whole and parsed as it is, so that what it
  // is told is the same either way.
  constexpr std::uint64_t first_page = 4096;
  try {
    PeFile pe;
    pe.name_ = path;
    pe.file_size_ = size;
    // On this route file_ holds at most the first page while file_size_ holds the full length. A
    // header past the page but inside the file therefore passes require_in_file, fails in the view
    // over file_, and sends the file to the whole read.
    pe.file_.resize(static_cast<std::size_t>(std::min(size, first_page)));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(pe.file_.data()), static_cast<std::streamsize>(pe.file_.size())))
      return std::nullopt;
    pe.read_headers();
    // lay_out_image copies the headers out of file_, so all of them must be in the page just read:
    // a headers size of 4096 passes, 4097 does not.
    if (pe.optional_.headers_size > pe.file_.size()) return std::nullopt;
    std::vector<ImagePages::Piece> pieces;
    pe.lay_out_image([&](std::uint64_t offset, std::uint64_t length, std::uint64_t rva, std::uint8_t *to) {
      // Written as a subtraction so that nothing can overflow; the first test keeps size - offset
      // from wrapping. When reading on demand this is also what meets the rule of ImagePages that
      // each piece lies in the file.
      if (offset > size || length > size - offset) throw ModuleError("past the end of the file");
      if (reading == Reading::on_demand) {
        pieces.push_back({rva, offset, length});
        return;
      }
      in.seekg(static_cast<std::streamoff>(offset));
      if (length > 0 && !in.read(reinterpret_cast<char *>(to), static_cast<std::streamsize>(length)))
        throw ModuleError("cannot read the file");
    });
    if (reading == Reading::on_demand) {
      // Sections may stand in the table in any order, but ImagePages keeps its pieces in rva
      // order.
      std::sort(pieces.begin(), pieces.end(),
                [](const ImagePages::Piece &a, const ImagePages::Piece &b) { return a.rva < b.rva; });
      // Must follow lay_out_image, which sets image_, and precede read_directories, whose views
      // would otherwise see zeros where the sections belong. The pages write into the same heap
      // buffer, hence the const_cast, and moving pe does not change that buffer's address. The
      // stream is given away here, which is why open may have to open the file again.
      pe.pages_ = std::make_shared<const ImagePages>(std::move(in), path, const_cast<std::uint8_t *>(pe.image_.get()),
                                                     pe.optional_.image_size, pe.optional_.image_base,
                                                     std::move(pieces));
    }
    pe.read_directories();
    return pe;
  } catch (const ModuleError &) {
    return std::nullopt;
  }
}

// Here file_ is the complete file and sections are copied out of it through a bounds-checked view.
// No pages_ are made, since the image is complete as soon as it is laid out.
PeFile PeFile::parse(std::vector<std::uint8_t> bytes, std::string name) {
  PeFile pe;
  pe.name_ = std::move(name);
  pe.file_ = std::move(bytes);
  // Measured on file_, because the argument has already been moved from.
  pe.file_size_ = pe.file_.size();
  pe.read_headers();
  const ByteView f = pe.file();
  pe.lay_out_image([&f](std::uint64_t offset, std::uint64_t length, std::uint64_t, std::uint8_t *to) {
    const auto bytes = f.span(offset, length, "raw data");
    std::copy(bytes.begin(), bytes.end(), to);
  });
  pe.read_directories();
  return pe;
}

// read_version must come after read_resources, because it looks for its block in resources_. The
// other readers need only the headers and the image.
void PeFile::read_directories() {
  read_relocations();
  read_exports();
  read_imports();
  read_resources();
  read_version();
}

ByteView PeFile::file() const { return ByteView(file_, 0, "file offset"); }

// A plain span cannot fetch bytes when it is read, so every page is loaded before the span is
// handed out. This gives up the saving of on-demand reading, so code that needs only part of the
// image should use image().
std::span<const std::uint8_t> PeFile::image_bytes() const {
  if (!image_) return {};
  if (pages_) pages_->ensure_all();
  return {image_.get(), optional_.image_size};
}

// Hands the pages to the view so that a range can be loaded before it is read; the pointer is null
// when the image was filled at once. Before the image is laid out the view is empty.
ByteView PeFile::image() const {
  if (!image_) return ByteView({}, optional_.image_base, "address");
  return ByteView({image_.get(), optional_.image_size}, optional_.image_base, "address", pages_.get());
}

// Loads the resource's pages when its data is asked for, not when it is listed. Neither the
// pointer nor the span keeps its storage alive, so the Resource depends on the PeFile it came
// from. An empty place is skipped because ensure works out a position from its data pointer.
std::span<const std::uint8_t> Resource::bytes() const {
  if (pages && !place.empty()) pages->ensure(place);
  return place;
}

// Does nothing when the range fits the file. Otherwise it lets the read fail and wraps that
// message with the sizes: a 512-byte file with its NT header at 600 is told that its headers need
// 624. The value of need serves only the message. Callers build their positions from 32-bit
// fields, so the 64-bit sum cannot wrap.
void PeFile::require_in_file(std::uint64_t at, std::uint64_t length, const Label &what, std::uint64_t need) const {
  if (at + length <= file_size_) return;
  try {
    file().span(at, length, what);  // the read that fails says where, and where the bytes end
  } catch (const ModuleError &e) {
    throw ModuleError(name_ + " is truncated: it is " + std::to_string(file_size_) + " bytes, but its headers need " +
                      std::to_string(need) + "; " + e.what());
  }
}

// Every path throws, and read_headers relies on that to go no further. The guess from
// file_looks_like is used when there is one, otherwise the message just says that "MZ" is absent.
void PeFile::refuse_as_no_module() const {
  if (file_size_ == 0) throw ModuleError(name_ + " is empty, not a module file");
  const std::string looks = file_looks_like({reinterpret_cast<const char *>(file_.data()), file_.size()});
  throw ModuleError(name_ + " is not a module file: " +
                    (looks.empty() ? std::string("it does not start with \"MZ\"")
                                   : "it looks like " + looks + ", and a module starts with \"MZ\""));
}

// Runs before there is an image, so it reads through the file view alone. Each part is first
// checked with require_in_file, which can report a truncated file, and then read through a view
// cut to that part's size.
void PeFile::read_headers() {
  const ByteView f = file();
  // The size test comes first so that a file of 0 or 1 bytes is refused as no module, rather than
  // failing as a read past the end.
  if (file_size_ < 2 || f.u16(0, "DOS header signature") != dos_magic) refuse_as_no_module();
  dos_.magic = dos_magic;
  require_in_file(0x3C, 4, "DOS header's NT header offset", 0x40);
  dos_.nt_offset = f.u32(0x3C, "DOS header's NT header offset");

  // Widened to 64 bits so that adding to an offset near 4 GiB cannot wrap back to the start of the
  // file.
  const std::uint64_t nt = dos_.nt_offset;
  // Only the 4 signature bytes are read next, but the size given as needed includes the 20-byte
  // file header that follows, hence nt + 24.
  require_in_file(nt, 4, "NT header signature", nt + 24);
  if (f.u32(nt, "NT header signature") != nt_signature)
    f.fail(nt, "NT header signature", "not \"PE\\0\\0\"");
  require_in_file(nt + 4, 20, "file header", nt + 24);

  // A view cut from another keeps its positions, so the fields are read at h + n, not at n, and
  // failures name true file offsets.
  const ByteView fh = f.sub(nt + 4, 20, "file header");
  const std::uint64_t h = fh.begin();
  file_header_.machine = fh.u16(h + 0, "file header machine");
  file_header_.section_count = fh.u16(h + 2, "file header section count");
  file_header_.time_stamp = fh.u32(h + 4, "file header time stamp");
  file_header_.symbol_table = fh.u32(h + 8, "file header symbol table");
  file_header_.symbol_count = fh.u32(h + 12, "file header symbol count");
  file_header_.optional_header_size = fh.u16(h + 16, "file header optional header size");
  file_header_.characteristics = fh.u16(h + 18, "file header characteristics");
  if (file_header_.machine != machine_i386)
    fh.fail(h, "file header machine",
            "machine " + hex(file_header_.machine) + " is not 32-bit x86 (0x14c)");

  require_in_file(h + 20, file_header_.optional_header_size, "optional header", h + 20 + file_header_.optional_header_size);
  // The view is as long as the header says it is, so a field past that length fails even if the
  // file goes on. With a size of 96 and no directories every field fits; with one directory the
  // read at o + 96 fails.
  const ByteView oh = f.sub(h + 20, file_header_.optional_header_size, "optional header");
  const std::uint64_t o = oh.begin();
  OptionalHeader &op = optional_;
  op.magic = oh.u16(o + 0, "optional header magic");
  if (op.magic != pe32_magic)
    oh.fail(o, "optional header magic", "magic " + hex(op.magic) + " is not PE32 (0x10b)");
  op.linker_major = oh.u8(o + 2, "optional header linker version");
  op.linker_minor = oh.u8(o + 3, "optional header linker version");
  op.code_size = oh.u32(o + 4, "optional header size of code");
  op.initialized_data_size = oh.u32(o + 8, "optional header size of data");
  op.uninitialized_data_size = oh.u32(o + 12, "optional header size of bss");
  op.entry_point = oh.u32(o + 16, "optional header entry point");
  op.code_base = oh.u32(o + 20, "optional header base of code");
  op.data_base = oh.u32(o + 24, "optional header base of data");
  op.image_base = oh.u32(o + 28, "optional header image base");
  op.section_alignment = oh.u32(o + 32, "optional header section alignment");
  op.file_alignment = oh.u32(o + 36, "optional header file alignment");
  op.os_major = oh.u16(o + 40, "optional header OS version");
  op.os_minor = oh.u16(o + 42, "optional header OS version");
  op.image_major = oh.u16(o + 44, "optional header image version");
  op.image_minor = oh.u16(o + 46, "optional header image version");
  op.subsystem_major = oh.u16(o + 48, "optional header subsystem version");
  op.subsystem_minor = oh.u16(o + 50, "optional header subsystem version");
  op.win32_version = oh.u32(o + 52, "optional header Win32 version");
  op.image_size = oh.u32(o + 56, "optional header size of image");
  op.headers_size = oh.u32(o + 60, "optional header size of headers");
  op.checksum = oh.u32(o + 64, "optional header checksum");
  op.subsystem = oh.u16(o + 68, "optional header subsystem");
  op.dll_characteristics = oh.u16(o + 70, "optional header DLL characteristics");
  op.stack_reserve = oh.u32(o + 72, "optional header stack reserve");
  op.stack_commit = oh.u32(o + 76, "optional header stack commit");
  op.heap_reserve = oh.u32(o + 80, "optional header heap reserve");
  op.heap_commit = oh.u32(o + 84, "optional header heap commit");
  op.loader_flags = oh.u32(o + 88, "optional header loader flags");
  op.directory_count = oh.u32(o + 92, "optional header directory count");
  // The count is a 32-bit field and may claim more than the table has room for; entries past the
  // sixteenth are not read.
  const unsigned directories = std::min<std::uint32_t>(op.directory_count, 16);
  for (unsigned i = 0; i < directories; ++i) {
    const Label what = Label("data directory ") + i;
    // Entries are 8 bytes, rva then size: entry 2 has them at o + 112 and o + 116.
    op.directories[i].rva = oh.u32(o + 96 + 8 * i, what);
    op.directories[i].size = oh.u32(o + 100 + 8 * i, what);
  }

  // Checked here because lay_out_image allocates this many bytes without a further test.
  if (op.image_size == 0 || op.image_size > largest_image)
    oh.fail(o + 56, "optional header size of image",
            "size of image " + hex(op.image_size) + " is outside 1 byte to 256 MiB");
  // An image may end exactly at 4 GiB: base 0xFFFF0000 with size 0x10000 passes. From here on, the
  // base plus an rva inside the image fits in 32 bits.
  if (std::uint64_t{op.image_base} + op.image_size > 0x100000000ull)
    oh.fail(o + 28, "optional header image base",
            "image base " + hex(op.image_base) + " plus size of image " + hex(op.image_size) +
                " passes the end of the 32-bit address space");
  if (op.image_base == 0)
    oh.fail(o + 28, "optional header image base", "image base 0 leaves null inside the image");

  if (file_header_.section_count > most_sections)
    fh.fail(h + 2, "file header section count",
            std::to_string(file_header_.section_count) + " sections, more than " +
                std::to_string(most_sections));
  // The section table follows the optional header at its stated size, not at the end of the fields
  // read above.
  const std::uint64_t table = o + file_header_.optional_header_size;
  for (unsigned i = 0; i < file_header_.section_count; ++i) {
    const Label what = Label("section header ") + i;
    require_in_file(table + 40ull * i, 40, what, table + 40ull * file_header_.section_count);
    const ByteView sh = f.sub(table + 40ull * i, 40, what);
    const std::uint64_t s = sh.begin();
    SectionHeader section;
    // An eight-character name fills the field and has no terminating zero, so the loop must also
    // stop at the field's end.
    for (unsigned c = 0; c < 8; ++c) {
      const std::uint8_t ch = sh.u8(s + c, what);
      if (ch == 0) break;
      section.name.push_back(static_cast<char>(ch));
    }
    section.virtual_size = sh.u32(s + 8, what);
    section.rva = sh.u32(s + 12, what);
    section.raw_size = sh.u32(s + 16, what);
    section.raw_offset = sh.u32(s + 20, what);
    section.relocations_offset = sh.u32(s + 24, what);
    section.line_numbers_offset = sh.u32(s + 28, what);
    section.relocation_count = sh.u16(s + 32, what);
    section.line_number_count = sh.u16(s + 34, what);
    section.characteristics = sh.u32(s + 36, what);
    sections_.push_back(section);
  }
}

// Builds the image in a zeroed buffer: the headers, then each section's raw data at its rva. The
// callers differ only in read_raw, which gets the file offset, the length, the rva and the
// destination, and may fill the bytes now or note them for later.
void PeFile::lay_out_image(const RawReader &read_raw) {
  const ByteView f = file();
  // The zeros matter: gaps between sections and the part of a section past its raw data must read
  // as zero.
  void *zeroed = std::calloc(optional_.image_size, 1);
  if (!zeroed) throw std::bad_alloc();
  // Memory from calloc has to go back through free, so the pointer carries its own deleter instead
  // of the default delete[].
  std::shared_ptr<std::uint8_t[]> laid_out(static_cast<std::uint8_t *>(zeroed), [](std::uint8_t *p) { std::free(p); });
  std::uint8_t *image = laid_out.get();
  // The headers size comes from the file, so it is cut to what the file has and the image can
  // hold: 0x1000 stated in a 600-byte file copies 600 bytes.
  const std::uint64_t headers = std::min<std::uint64_t>(
      {optional_.headers_size, file_size_, optional_.image_size});
  const auto header_bytes = f.span(0, headers, "headers");
  std::copy(header_bytes.begin(), header_bytes.end(), image);

  // The size the file must have for all its sections' bytes: a file cut
  // short (a download that stopped) is told by it.
  std::uint64_t need = 0;
  // For example, sections at 0x400 with 0x200 bytes and at 0x600 with 0x800 bytes need a file of
  // 0xE00 bytes.
  for (const SectionHeader &s : sections_)
    if (s.raw_size != 0) need = std::max(need, std::uint64_t{s.raw_offset} + s.raw_size);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const SectionHeader &s = sections_[i];
    const Label label = section_label(s, i);
    const std::uint64_t mapped = s.mapped_size();
    // This bound keeps the destination given to read_raw inside the buffer. The sum is done in 64
    // bits, and a section may end exactly at the end of the image.
    if (std::uint64_t{s.rva} + mapped > optional_.image_size)
      throw ModuleError("reading " + label.str() + " at rva " + hex(s.rva) + ": its " + hex(mapped) +
                        " bytes run past the size of image " + hex(optional_.image_size));
    // Raw data is often padded past the mapped size, and the padding is dropped: raw 0x200 in a
    // section of 0x150 copies 0x150. With raw 0x200 in a section of 0x1000, the remaining 0xE00
    // bytes stay zero.
    const std::uint64_t raw = std::min<std::uint64_t>(s.raw_size, mapped);
    // A section without raw data is all zeros, and its file offset is not looked at.
    if (raw == 0) continue;
    require_in_file(s.raw_offset, s.raw_size, label + " raw data", need);  // all of it must be in the file
    read_raw(s.raw_offset, raw, s.rva, image + s.rva);
  }
  image_ = std::move(laid_out);

  // The loader refuses sections that overlap, and so do we: two sections
  // claiming one address would make their rights ambiguous.
  std::vector<std::size_t> order(sections_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes rather than the sections, so that sections_ keeps the file's order and the
  // message can give each section's index in the table.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return sections_[a].rva < sections_[b].rva; });
  // Once sorted, comparing neighbours is enough: if each section ends at or before the next one's
  // start, no two overlap. Touching is allowed, as with a section at 0x1000 of 0x1000 bytes and
  // the next at 0x2000.
  for (std::size_t k = 1; k < order.size(); ++k) {
    const SectionHeader &prev = sections_[order[k - 1]];
    const SectionHeader &next = sections_[order[k]];
    if (std::uint64_t{prev.rva} + prev.mapped_size() > next.rva)
      throw ModuleError("reading " + section_label(next, order[k]).str() + " at rva " + hex(next.rva) +
                        ": it overlaps " + section_label(prev, order[k - 1]).str() + ", which ends at rva " +
                        hex(std::uint64_t{prev.rva} + prev.mapped_size()));
  }
}

// An absent directory, with rva and size both 0, gives an empty view, so a caller can test its
// size or simply loop over nothing. Any other entry is cut out of the image and bounded by it.
ByteView PeFile::directory_view(DirectoryIndex index, const char *what) const {
  const DataDirectory d = optional_.directories[index];
  if (d.rva == 0 && d.size == 0) return ByteView({}, optional_.image_base, "address");
  return image().sub(std::uint64_t{optional_.image_base} + d.rva, d.size, what);
}

void PeFile::read_relocations() {
  const ByteView dir = directory_view(directory_base_relocation, "base relocation table");
  const ByteView img = image();
  std::uint64_t at = dir.begin();
  while (at < dir.end()) {
    const std::uint32_t page = dir.u32(at, "base relocation block page");
    const std::uint32_t block_size = dir.u32(at + 4, "base relocation block size");
    // This also guarantees that the loop ends: a block size of 0 would leave the position where it
    // is.
    if (block_size < 8)
      dir.fail(at + 4, "base relocation block size",
               "block size " + std::to_string(block_size) + " is smaller than its own header");
    const ByteView block = dir.sub(at, block_size, "base relocation block");
    // Entries are 2 bytes after the 8-byte block header. An odd byte at the end of a block is
    // passed over.
    for (std::uint64_t e = at + 8; e + 2 <= block.end(); e += 2) {
      const std::uint16_t entry = block.u16(e, "base relocation entry");
      // The top 4 bits are the type and the low 12 the offset in the page: entry 0x3010 in the
      // block for page 0x2000 is type 3 at rva 0x2010.
      const std::uint16_t type = entry >> 12;
      const std::uint32_t rva = page + (entry & 0xFFF);
      if (type == 0) continue;  // padding to a 4-byte block
      if (type != 3)
        block.fail(e, "base relocation entry",
                   "type " + std::to_string(type) + " is not a 32-bit (HIGHLOW) relocation");
      // All four bytes of the fixup must lie in the image, since image_at later reads and writes
      // them there.
      if (!img.contains(std::uint64_t{optional_.image_base} + rva, 4))
        block.fail(e, "base relocation entry",
                   "it fixes up rva " + hex(rva) + ", outside the image");
      relocations_.push_back({rva, type});
    }
    at += block_size;
  }
}

// Joins three tables: the addresses, whose index gives the ordinal, and the parallel name and
// ordinal tables, which attach names to those indexes.
void PeFile::read_exports() {
  const ByteView dir = directory_view(directory_export, "export directory");
  if (dir.size() == 0) return;
  const ByteView img = image();
  const std::uint64_t base = optional_.image_base;
  const std::uint64_t d = dir.begin();
  exports_.present = true;
  const std::uint32_t name_rva = dir.u32(d + 12, "export directory module name");
  exports_.ordinal_base = dir.u32(d + 16, "export directory ordinal base");
  const std::uint32_t function_count = dir.u32(d + 20, "export directory function count");
  const std::uint32_t name_count = dir.u32(d + 24, "export directory name count");
  const std::uint32_t functions_rva = dir.u32(d + 28, "export directory address table");
  const std::uint32_t names_rva = dir.u32(d + 32, "export directory name table");
  const std::uint32_t ordinals_rva = dir.u32(d + 36, "export directory ordinal table");
  if (name_rva) exports_.module_name = img.c_string(base + name_rva, 512, "export module name");
  // Both counts are bounded before they are used to size the table views and the vector below.
  if (function_count > most_exports)
    dir.fail(d + 20, "export directory function count",
             std::to_string(function_count) + " functions, more than " + std::to_string(most_exports));
  if (name_count > most_exports)
    dir.fail(d + 24, "export directory name count",
             std::to_string(name_count) + " names, more than " + std::to_string(most_exports));

  // The tables are given by rva and need not lie inside the directory, so they are cut from the
  // whole image.
  const ByteView functions =
      img.sub(base + functions_rva, 4ull * function_count, "export address table");
  const ByteView names = img.sub(base + names_rva, 4ull * name_count, "export name table");
  const ByteView ordinals = img.sub(base + ordinals_rva, 2ull * name_count, "export ordinal table");

  std::vector<ExportSymbol> all(function_count);
  for (std::uint32_t i = 0; i < function_count; ++i) {
    all[i].ordinal = exports_.ordinal_base + i;
    all[i].rva = functions.u32(functions.begin() + 4ull * i, "export address table entry");
    const std::uint32_t rva = all[i].rva;
    // An address inside the export directory itself is not code or data but the position of a text
    // naming another module's export.
    if (rva >= optional_.directories[directory_export].rva &&
        rva < std::uint64_t{optional_.directories[directory_export].rva} +
                  optional_.directories[directory_export].size)
      all[i].forwarder = img.c_string(base + rva, 512, "export forwarder");
  }
  // Name j belongs to the address whose index is ordinal table entry j, and that index does not
  // include the ordinal base. With base 1, an entry of 4 names the symbol whose ordinal is 5.
  for (std::uint32_t j = 0; j < name_count; ++j) {
    const std::uint32_t name_at = names.u32(names.begin() + 4ull * j, "export name table entry");
    const std::uint16_t index = ordinals.u16(ordinals.begin() + 2ull * j, "export ordinal table entry");
    if (index >= function_count)
      ordinals.fail(ordinals.begin() + 2ull * j, "export ordinal table entry",
                    "index " + std::to_string(index) + " is past the " +
                        std::to_string(function_count) + " exported addresses");
    all[index].name = img.c_string(base + name_at, 512, "export name");
  }
  // A slot with neither address nor name is a gap in the numbering and is dropped. Ordinals were
  // set beforehand, so a symbol's place in the list does not tell its ordinal.
  for (ExportSymbol &s : all)
    if (s.rva != 0 || !s.name.empty()) exports_.symbols.push_back(std::move(s));
}

void PeFile::read_imports() {
  const DataDirectory d = optional_.directories[directory_import];
  // Only the rva is tested, because the directory's size is not used: the list ends at its zero
  // descriptor.
  if (d.rva == 0) return;
  const ByteView img = image();
  const std::uint64_t base = optional_.image_base;
  std::uint64_t listed = 0;  // descriptors and routines so far
  for (std::uint64_t at = base + d.rva;; at += 20) {
    if (!img.contains(at, 20))
      img.fail(at, "import directory", "no all-zero entry before the end of the image");
    const std::uint32_t lookup = img.u32(at, "import descriptor lookup table");
    const std::uint32_t name_rva = img.u32(at + 12, "import descriptor module name");
    const std::uint32_t address_table = img.u32(at + 16, "import descriptor address table");
    // The lookup table, name and address table decide the end; the descriptor's other two words
    // are not looked at.
    if (lookup == 0 && name_rva == 0 && address_table == 0) break;
    if (++listed > most_imports)
      img.fail(at, "import directory", "more than " + std::to_string(most_imports) + " imported modules and routines");
    ImportedModule module;
    module.name = img.c_string(base + name_rva, 512, "import module name");
    module.address_table = address_table;
    // Without a lookup table, the address table in the file holds the same kind of entries until a
    // loader overwrites them with addresses.
    const std::uint32_t thunks = lookup ? lookup : address_table;
    for (std::uint64_t t = base + thunks;; t += 4) {
      if (!img.contains(t, 4))
        img.fail(t, "import lookup table of " + module.name,
                 "no null entry before the end of the image");
      const std::uint32_t entry = img.u32(t, "import lookup entry");
      if (entry == 0) break;
      if (++listed > most_imports)
        img.fail(t, "import lookup table of " + module.name,
                 "more than " + std::to_string(most_imports) + " imported routines in all");
      ImportedFunction fn;
      // The top bit marks an import by ordinal, kept in the low 16 bits: 0x8000000C is ordinal 12.
      // Otherwise the entry is the rva of a 16-bit hint with the name right after it, hence entry
      // + 2.
      if (entry & 0x80000000u) {
        fn.by_ordinal = true;
        fn.ordinal_or_hint = static_cast<std::uint16_t>(entry);
      } else {
        fn.ordinal_or_hint = img.u16(base + entry, "import hint");
        fn.name = img.c_string(base + entry + 2, 512, "import name");
      }
      module.functions.push_back(std::move(fn));
    }
    imports_.push_back(std::move(module));
  }
}

// Walks the tree of types, ids and languages and adds one Resource for each data entry, holding
// where its bytes lie rather than the bytes.
void PeFile::read_resources() {
  const ByteView root = directory_view(directory_resource, "resource directory");
  if (root.size() == 0) return;
  // Directory tables may sit anywhere in the image, so they are read through
  // the image; offsets count from the root.
  const ByteView img = image();
  const std::uint64_t origin = root.begin();
  const std::uint64_t base = optional_.image_base;
  // Directory addresses already reached. A directory may be reached once in the whole walk, so it
  // ends even if tables point back at one another.
  std::set<std::uint64_t> visited;
  // Every resource is copied out. Data entries may be shared, so without a
  // bound a small file could ask for its image many times over.
  std::uint64_t copied = 0;

  // The length counts 16-bit characters, not bytes: a length of 3 reads at at + 2, at + 4 and at +
  // 6.
  auto read_name = [&](std::uint32_t offset) {
    const std::uint64_t at = origin + offset;
    const std::uint16_t length = img.u16(at, "resource name length");
    std::u16string text;
    for (std::uint16_t i = 0; i < length; ++i) text.push_back(img.u16(at + 2 + 2ull * i, "resource name"));
    return utf16_to_utf8(text);
  };

  // The lambda takes itself as an argument because it cannot name itself. The key is passed by
  // value, so each branch keeps the type and id it came through without disturbing its neighbours.
  auto walk = [&](auto &self, std::uint32_t offset, unsigned level, ResourceKey key) -> void {
    const std::uint64_t at = origin + offset;
    const Label what = Label("resource directory of ") + level_names[level] + "s";
    if (!visited.insert(at).second)
      img.fail(at, what, "the tree reaches this directory twice, so it loops");
    const ByteView table = img.sub(at, 16, what);
    // Named and numbered entries follow the 16-byte table header in a single run, so one loop over
    // the sum of both counts covers them.
    const unsigned named = table.u16(at + 12, what);
    const unsigned numbered = table.u16(at + 14, what);
    for (unsigned i = 0; i < named + numbered; ++i) {
      const std::uint64_t entry = at + 16 + 8ull * i;
      const std::uint32_t name_or_id = img.u32(entry, "resource directory entry");
      const std::uint32_t target = img.u32(entry + 4, "resource directory entry");
      ResourceKey k = key;
      // The top bit of the first word means a name's offset instead of a number; the top bit of
      // the second means another directory instead of data. A named entry gets number 0, so the
      // name must be checked to tell it from a real 0.
      const bool is_named = name_or_id & 0x80000000u;
      const std::string name = is_named ? read_name(name_or_id & 0x7FFFFFFFu) : std::string();
      const std::uint32_t id = is_named ? 0 : name_or_id;
      if (level == 0) { k.type = id; k.type_name = name; }
      if (level == 1) { k.id = id; k.name = name; }
      if (level == 2) k.language = id;
      const bool is_directory = target & 0x80000000u;
      // The first two levels must lead to a directory and the third to data, which limits the
      // recursion to three levels.
      if (level < 2) {
        if (!is_directory)
          img.fail(entry, "resource directory entry",
                   std::string("a data entry where a directory of ") + level_names[level + 1] +
                       "s belongs");
        self(self, target & 0x7FFFFFFFu, level + 1, k);
        continue;
      }
      if (is_directory)
        img.fail(entry, "resource directory entry",
                 "a directory below the language level: the tree is deeper than type, id, language");
      // The data entry's own offset counts from the resource root, but the rva stored in it counts
      // from the image base, hence origin here and base below.
      const std::uint64_t data = origin + target;
      Resource r;
      r.key = k;
      r.rva = img.u32(data, "resource data entry");
      r.size = img.u32(data + 4, "resource data entry size");
      r.code_page = img.u32(data + 8, "resource data entry code page");
      // Summed over the whole tree in 64 bits: two entries sharing the same 0x800 bytes count as
      // 0x1000.
      copied += r.size;
      if (copied > optional_.image_size)
        img.fail(data, "resource data entry",
                 "the resources come to more bytes than the whole image (" + hex(optional_.image_size) +
                     "): their data entries repeat one another");
      r.place = img.place(base + r.rva, r.size,
                          Label("resource ") + k.type + "/" + k.id + "/" + k.language + " data");
      // Null when the image was filled at once; Resource::bytes then returns the place directly.
      r.pages = pages_.get();
      resources_.push_back(std::move(r));
    }
  };
  walk(walk, 0, 0, ResourceKey{});
}

namespace {

// One node of the version block: a length, a value, a key, children.
struct VersionNode {
  std::uint64_t begin = 0, end = 0;
  std::string key;
  // Counted in 16-bit characters for a text node and in bytes for a binary one.
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;  // 1 text, 0 binary
  // Position of the value after the key and its padding, never past end.
  std::uint64_t value = 0;
  // Position of the first child after the value and its padding; equal to end when nothing follows
  // the value.
  std::uint64_t children = 0;
};

// Reads one node that must fit before limit, the end of its parent. Positions count from the start
// of the version block, which is what the 4-byte alignment below is measured from.
VersionNode read_version_node(const ByteView &v, std::uint64_t at, std::uint64_t limit, const Label &what) {
  VersionNode n;
  n.begin = at;
  const std::uint16_t length = v.u16(at, what + " length");
  n.value_length = v.u16(at + 2, what + " value length");
  n.type = v.u16(at + 4, what + " type");
  // The three 16-bit fields just read take 6 bytes, so no node can be shorter. This minimum also
  // keeps version_children moving forward.
  if (length < 6 || at + length > limit)
    v.fail(at, what, "length " + std::to_string(length) + " does not fit inside its parent, which ends at " +
                         hex(limit));
  n.end = at + length;
  const ByteView node = v.sub(at, length, what);
  std::u16string key;
  std::uint64_t p = at + 6;
  // Read through the node's own view, so a key without its terminating zero fails at the node's
  // end instead of running on into the next node.
  for (;; p += 2) {
    const std::uint16_t c = node.u16(p, what + " key");
    if (c == 0) break;
    key.push_back(c);
  }
  n.key = utf16_to_utf8(key);
  // p stands on the key's terminating zero. For a node at 0 with the 15-character key
  // VS_VERSION_INFO, p is 36, and 38 rounds up to a value at 40; 52 value bytes then put the
  // children at 92. The cut to n.end covers a node that stops before its padding.
  n.value = std::min(align4(p + 2), n.end);
  const std::uint64_t value_bytes = n.type == 1 ? 2ull * n.value_length : n.value_length;
  n.children = std::min(align4(n.value + value_bytes), n.end);
  // Only a binary value is refused for running over; a text value is read by version_string_value,
  // which stops at the node's end.
  if (n.type != 1 && n.value + value_bytes > n.end)
    v.fail(at, what, "its value of " + std::to_string(value_bytes) + " bytes runs past its end");
  return n;
}

// Lists the direct children; the caller descends into each by calling this again. Nodes start on
// 4-byte boundaries, and fewer than 6 bytes left over are taken as padding.
std::vector<VersionNode> version_children(const ByteView &v, const VersionNode &parent, const Label &what) {
  std::vector<VersionNode> out;
  for (std::uint64_t at = parent.children; at + 6 <= parent.end;) {
    out.push_back(read_version_node(v, at, parent.end, what));
    at = align4(out.back().end);
  }
  return out;
}

// Stops at a zero, at the stated number of characters or at the node's end, whichever comes first.
std::string version_string_value(const ByteView &v, const VersionNode &n) {
  std::u16string text;
  for (std::uint64_t p = n.value; p + 2 <= n.end && text.size() < n.value_length; p += 2) {
    const std::uint16_t c = v.u16(p, "version string value");
    if (c == 0) break;
    text.push_back(c);
  }
  return utf16_to_utf8(text);
}

}  // namespace

// Uses the first resource of the version type, whatever its id or language; with none, version_ is
// left as it was.
void PeFile::read_version() {
  const Resource *r = nullptr;
  for (const Resource &each : resources_)
    if (each.key.type == resource_type_version) { r = &each; break; }
  if (!r) return;
  const ByteView v(r->bytes(), 0, "version block offset");
  const VersionNode top = read_version_node(v, 0, v.size(), "version block");
  if (top.key != "VS_VERSION_INFO")
    v.fail(0, "version block", "key \"" + top.key + "\" is not VS_VERSION_INFO");
  version_.present = true;
  // The fixed part is thirteen 32-bit fields, 52 bytes, the last at a + 48. With a shorter value
  // it is skipped, and the strings are still read.
  if (top.value_length >= 52) {
    VersionFixed &x = version_.fixed;
    const std::uint64_t a = top.value;
    const char *what = "version block fixed part";
    x.signature = v.u32(a, what);
    if (x.signature != version_signature)
      v.fail(a, what, "signature " + hex(x.signature) + " is not 0xfeef04bd");
    x.structure_version = v.u32(a + 4, what);
    x.file_version_ms = v.u32(a + 8, what);
    x.file_version_ls = v.u32(a + 12, what);
    x.product_version_ms = v.u32(a + 16, what);
    x.product_version_ls = v.u32(a + 20, what);
    x.flags_mask = v.u32(a + 24, what);
    x.flags = v.u32(a + 28, what);
    x.os = v.u32(a + 32, what);
    x.type = v.u32(a + 36, what);
    x.subtype = v.u32(a + 40, what);
    x.date_ms = v.u32(a + 44, what);
    x.date_ls = v.u32(a + 48, what);
  }
  for (const VersionNode &info : version_children(v, top, "version block entry")) {
    if (info.key == "StringFileInfo") {
      for (const VersionNode &table : version_children(v, info, "version string table")) {
        VersionStringTable t;
        t.key = table.key;
        for (const VersionNode &s : version_children(v, table, "version string"))
          t.strings.emplace_back(s.key, version_string_value(v, s));
        version_.string_tables.push_back(std::move(t));
      }
    } else if (info.key == "VarFileInfo") {
      for (const VersionNode &var : version_children(v, info, "version variable")) {
        if (var.key != "Translation") continue;
        // Takes whole pairs of 16-bit words, within both the stated length and the node: a length
        // of 10 gives two pairs and leaves 2 bytes.
        for (std::uint64_t p = var.value; p + 4 <= var.value + var.value_length && p + 4 <= var.end; p += 4)
          version_.translations.emplace_back(v.u16(p, "version translation"),
                                             v.u16(p + 2, "version translation"));
      }
    }
  }
}

// The name must match exactly, including case. The result is an address at the module's own image
// base, so it does not fit a copy moved by image_at. A forwarded export is refused because its rva
// leads to the forwarding text.
std::uint32_t PeFile::export_address(const std::string &name) const {
  for (const ExportSymbol &s : exports_.symbols) {
    if (s.name != name) continue;
    if (!s.forwarder.empty())
      throw ModuleError("export \"" + name + "\" of " + name_ + " is forwarded to " + s.forwarder +
                        ", not data in this module");
    return optional_.image_base + s.rva;
  }
  // Reached only when nothing matched: lists the named exports for the message, leaving out those
  // known by ordinal alone.
  std::string have;
  for (const ExportSymbol &s : exports_.symbols)
    if (!s.name.empty()) have += (have.empty() ? "" : ", ") + s.name;
  throw ModuleError("reading the export directory of " + name_ + ": no export named \"" + name +
                    "\" (exports: " + (have.empty() ? "none" : have) + ")");
}

// A forwarded export is passed over here, so it gives the same error as a missing ordinal.
std::uint32_t PeFile::export_address(std::uint32_t ordinal) const {
  for (const ExportSymbol &s : exports_.symbols)
    if (s.ordinal == ordinal && s.forwarder.empty()) return optional_.image_base + s.rva;
  throw ModuleError("reading the export directory of " + name_ + ": no export with ordinal " +
                    std::to_string(ordinal));
}

// Matches numbered types and ids only; the empty-name tests keep out named ones, whose number is
// 0. Of several languages the first listed is returned. The pointer leads into resources_, so it
// lasts no longer than that list.
const Resource *PeFile::find_resource(std::uint32_t type, std::uint32_t id) const {
  for (const Resource &r : resources_)
    if (r.key.type == type && r.key.type_name.empty() && r.key.id == id && r.key.name.empty()) return &r;
  return nullptr;
}

std::vector<std::uint8_t> PeFile::image_at(std::uint32_t new_base) const {
  const std::span<const std::uint8_t> laid_out = image_bytes();
  std::vector<std::uint8_t> moved(laid_out.begin(), laid_out.end());
  const ByteView img = image();
  // Unsigned wrap-around makes a move downwards work too: from 0x10000000 to 0x00400000 the delta
  // is 0xF0400000, and 0x10002000 plus it wraps to 0x00402000.
  const std::uint32_t delta = new_base - optional_.image_base;
  for (const Relocation &r : relocations_) {
    const std::uint64_t at = std::uint64_t{optional_.image_base} + r.rva;
    // Reads the unmoved image and writes to the copy, so an rva listed twice is still shifted only
    // once.
    store_u32(moved, r.rva, img.u32(at, "relocated address") + delta);
  }
  return moved;
}

// Copies out all that is needed to map the module, so the result does not depend on this PeFile
// afterwards. Filling the bytes loads every page still unread.
MappedImage PeFile::mapped_image() const {
  MappedImage s;
  s.base = optional_.image_base;
  s.bytes.assign(image_bytes().begin(), image_bytes().end());
  for (const SectionHeader &h : sections_)
    s.sections.push_back({.rva = h.rva,
                          .size = h.mapped_size(),
                          .executable = h.executable(),
                          .writable = h.writable(),
                          .name = printable(h.name)});
  for (const ImportedModule &m : imports_) {
    if (!m.address_table) continue;
    // The extra entry is the null that ends the table: 3 functions cover 16 bytes.
    s.import_ranges.emplace_back(m.address_table, static_cast<std::uint32_t>(4 * (m.functions.size() + 1)));
    // Each entry named as the sandbox's messages print it:
    // "KERNEL32.dll!Sleep", or "KERNEL32.dll!#12" for one imported by ordinal.
    for (std::size_t i = 0; i < m.functions.size(); ++i) {
      // Worked out in 64 bits so that a table near the top of the range stops the naming instead
      // of wrapping to low addresses.
      const std::uint64_t entry = m.address_table + 4ull * i;
      if (entry > 0xFFFFFFFFull) break;
      const ImportedFunction &f = m.functions[i];
      // emplace keeps the first name if two modules' tables cover the same entry.
      s.import_names.emplace(static_cast<std::uint32_t>(entry),
                             printable(m.name) + "!" +
                                 (f.by_ordinal ? "#" + std::to_string(f.ordinal_or_hint) : printable(f.name)));
    }
  }
  const DataDirectory iat = optional_.directories[directory_import_address_table];
  if (iat.rva && iat.size) s.import_ranges.emplace_back(iat.rva, iat.size);
  return s;
}

}  // namespace gaugehost
