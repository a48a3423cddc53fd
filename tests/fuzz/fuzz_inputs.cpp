#include "fuzz_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "draw/compose.h"
#include "format/dib.h"
#include "format/errors.h"
#include "format/pe_reader.h"
#include "format/records.h"

namespace fuzz {

namespace {

using gaugehost::ModuleError;

// A broken invariant is a finding even when nothing crashed.
[[noreturn]] void finding(const char *what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

// Every bitmap id answers with one small picture, so composing a gauge from
// fuzzed records never stops at a missing bitmap and every needle is drawn.
class AnyBitmap final : public gaugehost::BitmapSource {
 public:
  AnyBitmap() {
    image_.width = 5;
    image_.height = 3;
    image_.pixels = {0, 1, 2, 3, 0, 4, 5, 6, 7, 8, 0, 9, 10, 11, 0};
    for (int i = 1; i < 12; ++i) image_.palette[i] = {std::uint8_t(20 * i), std::uint8_t(i), 200};
  }
  const gaugehost::IndexedImage *find(std::uint32_t) override { return &image_; }

 private:
  gaugehost::IndexedImage image_;
};

// Values at the ends of the scale and far past them: at rest, an ordinary
// reading, a reading no gauge shows, the largest doubles. Gauges are drawn
// at the first three only: a face may be 8192 pixels a side, and drawing it
// eight times would make one input cost seconds.
constexpr double probe_values[] = {0.0, 2600.0, -1.7e308, 1.0, -1.0, 1e9, -1e9, 1.7e308};
constexpr int drawn_values = 3;

// A face this wide or more is not drawn here: a canvas of up to 8192
// pixels a side is a quarter of a gigabyte to clear, an input that asks for
// one costs thousands of ordinary ones, and the drawing code it runs is the
// same as for a small face. Faces past the largest the compositor takes are
// still composed, to see them refused.
constexpr std::int64_t widest_drawn_face = 512;

std::int64_t face_extent(const gaugehost::Gauge &g) {
  std::int64_t extent = 0;
  for (const gaugehost::Element &e : g.elements_in_order)
    if (e.kind != gaugehost::ElementKind::needle)
      extent = std::max({extent, std::int64_t{e.position.x} - e.pivot.x + 5, std::int64_t{e.position.y} - e.pivot.y + 3});
  return extent;
}

void check_records(const gaugehost::Module &m) {
  const gaugehost::ByteView img = m.pe.image();
  for (const gaugehost::Gauge &g : m.records.gauges) {
    for (const gaugehost::Element &e : g.elements_in_order) {
      if (!img.contains(e.address, 1)) finding("an element decoded from outside the image");
      if (e.kind == gaugehost::ElementKind::needle && e.calibration_table.size() != e.calibration_count)
        finding("a calibration table of another length than its count");
    }
  }
}

// What the verbs do with a module's records: every needle's direction and,
// given bitmaps, every gauge drawn, at several sets of values.
void use_records(const gaugehost::Module &m, gaugehost::BitmapSource *bitmaps) {
  check_records(m);
  for (const gaugehost::Gauge &g : m.records.gauges) {
    for (int i = 0; i < int(std::size(probe_values)); ++i) {
      const double v = probe_values[i];
      gaugehost::VariableValues values;
      for (const gaugehost::Element &e : g.elements_in_order)
        if (e.kind != gaugehost::ElementKind::static_image) values[e.variable.token] = v;
      gaugehost::VariableFrameSource frames;
      try {
        for (const gaugehost::Element *n : g.needles()) {
          const double angle = gaugehost::needle_direction(*n, values);
          if (!(angle >= 0 && angle < 360) && !std::isnan(angle)) finding("a needle direction outside [0, 360)");
        }
        if (!bitmaps || i >= drawn_values) continue;
        if (const std::int64_t extent = face_extent(g); extent >= widest_drawn_face && extent <= 8192) continue;
        const gaugehost::GaugeDrawing d = gaugehost::compose_gauge(g, *bitmaps, values, frames);
        if (d.image.width <= 0 || d.image.height <= 0 || d.image.width > 8192 || d.image.height > 8192)
          finding("a gauge drawn at a size outside 1 to 8192 pixels");
        if (d.image.rgba.size() != std::size_t(d.image.width) * std::size_t(d.image.height) * 4)
          finding("a gauge image whose pixels do not match its size");
      } catch (const ModuleError &) {
        // This gauge cannot be drawn; the next one may be.
      }
    }
  }
}

// One file per process for the reader's input, rewritten in place for each
// input and opened by its name, the way the verbs open a module file. It is
// a memory file (memfd), named by its /proc/self/fd path: a regular file to
// PeFile::open like any other, without the disk file system's cost of
// writing and truncating a file for every input (which was a tenth of the
// reader's time), and gone with the process.
struct InputFile {
  int fd = ::memfd_create("kvl_fuzz_reader.gau", MFD_CLOEXEC);
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  ~InputFile() { ::close(fd); }
};

InputFile &input_file_object() {
  static InputFile file;
  return file;
}

const std::string &input_file_name() { return input_file_object().name; }

const std::string &input_file(std::span<const std::uint8_t> bytes) {
  InputFile &file = input_file_object();
  const auto size = static_cast<off_t>(bytes.size());
  if (file.fd < 0 || ::pwrite(file.fd, bytes.data(), bytes.size(), 0) != size || ::ftruncate(file.fd, size) != 0) {
    std::perror(file.name.c_str());
    std::abort();
  }
  return file.name;
}

// What holds of every module that reads whole, as dump and the verbs use it.
void check_headers(const gaugehost::PeFile &pe) {
  const std::uint64_t image_size = pe.optional_header().image_size;
  if (pe.image_bytes().size() != image_size) finding("an image of another size than its header says");
  for (const gaugehost::SectionHeader &s : pe.sections())
    if (std::uint64_t{s.rva} + s.mapped_size() > image_size) finding("a section mapped past the size of image");
  for (const gaugehost::Relocation &r : pe.relocations())
    if (std::uint64_t{r.rva} + 4 > image_size) finding("a relocation outside the image");
  for (const gaugehost::ExportSymbol &e : pe.exports().symbols)
    if (e.forwarder.empty()) (void)pe.export_address(e.ordinal);
  for (const gaugehost::Resource &r : pe.resources()) {
    if (!pe.image().contains(std::uint64_t{pe.image_base()} + r.rva, r.bytes().size())) finding("a resource outside the image");
    const gaugehost::Resource *found = pe.find_resource(r.key.type, r.key.id);
    if (r.key.type_name.empty() && r.key.name.empty() && (!found || found->key.type != r.key.type || found->key.id != r.key.id))
      finding("a resource not found by its type and id");
  }
  const gaugehost::VersionFixed &v = pe.version().fixed;
  if (pe.version().present) (void)gaugehost::version_text(v.file_version_ms, v.file_version_ls);
}

// The names and numbers the verbs print, written as they print them.
void check_printed(const gaugehost::Module &m) {
  for (const gaugehost::Gauge &g : m.records.gauges) {
    const gaugehost::Gauge *found = m.records.find_gauge(g.name);
    if (!found || found->name != g.name) finding("a gauge not found by its name");
    for (unsigned char c : gaugehost::printable(g.name))
      if (c < 0x20 || c == 0x7F) finding("a name printed with a control character");
    for (const gaugehost::MouseAreaEntry &a : g.mouse_areas.entries) (void)gaugehost::mouse_area_kind_name(a.kind);
    for (const gaugehost::Element &e : g.elements_in_order)
      for (const gaugehost::CalibrationEntry &c : e.calibration_table)
        if (gaugehost::number_text(c.value).empty() || gaugehost::fixed(c.value, 1) == "-0.0" ||
            gaugehost::hex_word(c.address).size() < 10)
          finding("a calibration value or address printed wrong");
  }
}

std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

void put_u16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}

void put_u32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t align_up(std::uint64_t n, std::uint32_t a) { return std::uint32_t((n + a - 1) / a * a); }

}  // namespace

std::string read_module_input(std::span<const std::uint8_t> bytes) {
  // A size of image past 64 KiB (the reader takes up to 256 MiB) is left
  // out: an input is at most 16 KiB, so a larger image is only more zeros,
  // cleared and copied several times over through the same code as a small
  // one, and an image of a megabyte cost as much as a hundred ordinary
  // inputs. Sizes past 256 MiB still go in, to be refused.
  if (bytes.size() >= 0x40) {
    const std::uint64_t size_field = std::uint64_t{get_u32(bytes, 0x3C)} + 24 + 56;
    if (size_field + 4 <= bytes.size()) {
      const std::uint32_t image_size = get_u32(bytes, size_field);
      if (image_size > (64u << 10) && image_size <= (256u << 20)) return "a large image, left to the tests";
    }
  }
  // The verbs open a module file, which lays the sections straight into the
  // image as it reads them; the bytes must read the same way as from memory.
  // The short verbs read it on demand, a page at a time as it is read: the
  // same error, or the same bytes once all are read, last resource first.
  std::string opened, opened_on_demand;
  std::optional<gaugehost::PeFile> on_demand;
  try {
    (void)gaugehost::PeFile::open(input_file(bytes));
  } catch (const ModuleError &e) {
    opened = e.what();
  }
  try {
    on_demand = gaugehost::PeFile::open(input_file_name(), gaugehost::Reading::on_demand);
  } catch (const ModuleError &e) {
    opened_on_demand = e.what();
  }
  std::optional<gaugehost::PeFile> parsed;
  std::string refused;
  try {
    parsed = gaugehost::PeFile::parse({bytes.begin(), bytes.end()}, input_file_name());
  } catch (const ModuleError &e) {
    refused = e.what();
  }
  if (refused != opened || refused != opened_on_demand) {
    std::fprintf(stderr, "from memory: %s\nfrom the file: %s\non demand: %s\n", refused.c_str(), opened.c_str(),
                 opened_on_demand.c_str());
    finding("a module file and the same bytes in memory read differently");
  }
  if (!parsed) return refused;
  const std::vector<gaugehost::Resource> &lazy = on_demand->resources();
  if (lazy.size() != parsed->resources().size()) finding("a file read on demand with other resources");
  for (std::size_t i = lazy.size(); i-- > 0;)
    if (!std::ranges::equal(lazy[i].bytes(), parsed->resources()[i].bytes()))
      finding("a resource read on demand to other bytes");
  if (!std::ranges::equal(on_demand->image_bytes(), parsed->image_bytes()))
    finding("an image read on demand to other bytes");
  try {
    gaugehost::PeFile pe = std::move(*parsed);
    // What the verbs take from a file that reads whole: the image moved to
    // another base, the image for the emulator, every bitmap, what dump
    // prints.
    (void)pe.image_at(pe.image_base() ^ 0x01000000u);
    (void)pe.mapped_image();
    check_headers(pe);
    for (const gaugehost::Resource &r : pe.resources()) {
      if (r.key.type != gaugehost::resource_type_bitmap) continue;
      try {
        (void)gaugehost::decode_dib(r.bytes(), "bitmap");
      } catch (const ModuleError &) {
      }
    }
    // Drawing is left to the records target, whose bitmaps are tiny: a real
    // module's faces would cost the reader most of its executions.
    const gaugehost::Module m = gaugehost::decode_module(std::move(pe));
    use_records(m, nullptr);
    check_printed(m);
  } catch (const ModuleError &e) {
    return e.what();
  }
  return "";
}

std::string decode_records_input(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 12) return "too short";
  gaugehost::Module m;
  try {
    m.pe = gaugehost::PeFile::parse(record_module_file(bytes), "records.gau");
  } catch (const ModuleError &e) {
    std::fprintf(stderr, "the wrapper made a module file gaugehost cannot read: %s\n", e.what());
    finding("a wrapped record image that does not read");
  }
  // The walk that goes on past what it cannot read never throws, and finds
  // a problem exactly when the walk that stops at the first one throws.
  std::vector<gaugehost::DecodeProblem> problems;
  try {
    (void)gaugehost::decode_records(m.pe, problems);
  } catch (const ModuleError &e) {
    std::fprintf(stderr, "the walk past problems threw: %s\n", e.what());
    finding("a walk past problems that threw");
  }
  try {
    m.records = gaugehost::decode_records(m.pe);
  } catch (const ModuleError &e) {
    if (problems.empty()) finding("a decoder error that the walk past problems did not find");
    return e.what();
  }
  if (!problems.empty()) finding("a problem found by the walk past problems in records that decode");
  try {
    AnyBitmap bitmaps;
    use_records(m, &bitmaps);
  } catch (const ModuleError &e) {
    return e.what();
  }
  return "";
}

std::string decode_dib_input(std::span<const std::uint8_t> bytes) {
  try {
    const gaugehost::IndexedImage image = gaugehost::decode_dib(bytes, "bitmap");
    if (image.width <= 0 || image.height <= 0 || image.width > 8192 || image.height > 8192)
      finding("a bitmap decoded at a size outside 1 to 8192 pixels");
    if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
      finding("a bitmap whose pixels do not match its size");
    // Drawn straight and turned, as a face and as a needle are, on a canvas
    // smaller than most bitmaps, so that both are clipped on every side: the
    // turned drawing costs a blend for each canvas pixel it may reach, and
    // a 64-pixel canvas made it half of the target's time.
    gaugehost::RgbaImage canvas(32, 32);
    gaugehost::draw_image(canvas, image, -3, 5);
    gaugehost::draw_turned(canvas, image, {image.width / 2, image.height / 2}, {16, 16}, 123.4);
  } catch (const ModuleError &e) {
    return e.what();
  }
  return "";
}

std::vector<std::uint8_t> record_module_file(std::span<const std::uint8_t> input) {
  // The base is kept nonzero, on a page and below 2 GiB, so that the
  // wrapper itself always reads; everything after the three words is the
  // fuzzer's. (On a page, not on 64 KiB as a loader wants: a seed moves its
  // base by whole pages to leave out the code before its records.)
  std::uint32_t base = get_u32(input, 0) & 0x7FFFF000u;
  if (base == 0) base = 0x10000000u;
  const std::uint32_t linkage_rva = get_u32(input, 4);
  const std::uint32_t import_rva = get_u32(input, 8);
  const std::span<const std::uint8_t> image = input.subspan(12);

  constexpr std::uint32_t headers = 0x400, file_align = 0x200, section_align = 0x1000;
  constexpr std::uint32_t nt = 0x40, optional = nt + 4 + 20, sections = optional + 224;
  const std::uint32_t data_raw = align_up(image.size(), file_align);
  const std::uint32_t export_rva = align_up(std::uint64_t{record_image_rva} + image.size(), section_align);
  const std::uint32_t image_size = export_rva + section_align;

  // The export directory: its 40 bytes, two functions, two names in order,
  // two ordinals, then the strings.
  std::vector<std::uint8_t> exports(file_align, 0);
  const char *module_name = "RECORDS.GAU";
  const char *names[2] = {"ImportTable", "Linkage"};
  std::uint32_t text = 60;
  auto add_text = [&](const char *s) {
    const std::uint32_t at = text;
    for (; *s; ++s) exports[text++] = std::uint8_t(*s);
    exports[text++] = 0;
    return export_rva + at;
  };
  put_u32(exports, 12, add_text(module_name));
  put_u32(exports, 16, 1);
  put_u32(exports, 20, 2);
  put_u32(exports, 24, 2);
  put_u32(exports, 28, export_rva + 40);
  put_u32(exports, 32, export_rva + 48);
  put_u32(exports, 36, export_rva + 56);
  put_u32(exports, 40, import_rva);
  put_u32(exports, 44, linkage_rva);
  put_u32(exports, 48, add_text(names[0]));
  put_u32(exports, 52, add_text(names[1]));
  put_u16(exports, 56, 0);
  put_u16(exports, 58, 1);
  const std::uint32_t export_size = text;

  std::vector<std::uint8_t> f(headers + data_raw + file_align, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put_u32(f, 0x3C, nt);
  put_u32(f, nt, 0x4550);
  put_u16(f, nt + 4, 0x14C);
  put_u16(f, nt + 6, 2);
  put_u16(f, nt + 20, 224);
  put_u16(f, nt + 22, 0x2102);  // executable, 32-bit, DLL
  put_u16(f, optional, 0x10B);
  put_u32(f, optional + 28, base);
  put_u32(f, optional + 32, section_align);
  put_u32(f, optional + 36, file_align);
  put_u16(f, optional + 40, 4);
  put_u16(f, optional + 48, 4);
  put_u32(f, optional + 56, image_size);
  put_u32(f, optional + 60, headers);
  put_u16(f, optional + 68, 2);
  put_u32(f, optional + 92, 16);
  put_u32(f, optional + 96, export_rva);
  put_u32(f, optional + 100, export_size);
  auto section = [&](unsigned i, const char *name, std::uint32_t vsize, std::uint32_t rva, std::uint32_t raw_size,
                     std::uint32_t raw_offset, std::uint32_t characteristics) {
    const std::uint32_t s = sections + 40 * i;
    for (unsigned c = 0; c < 8 && name[c]; ++c) f[s + c] = std::uint8_t(name[c]);
    put_u32(f, s + 8, vsize);
    put_u32(f, s + 12, rva);
    put_u32(f, s + 16, raw_size);
    put_u32(f, s + 20, raw_offset);
    put_u32(f, s + 36, characteristics);
  };
  section(0, ".data", static_cast<std::uint32_t>(image.size()), record_image_rva, data_raw, headers, 0xE0000060);
  section(1, ".edata", export_size, export_rva, file_align, headers + data_raw, 0x40000040);
  std::copy(image.begin(), image.end(), f.begin() + headers);
  std::copy(exports.begin(), exports.end(), f.begin() + headers + data_raw);
  return f;
}

namespace {

// What the record target makes of an input, in short: every problem's part,
// every gauge and element where it was, with its name and the length of each
// of its lists. A cut that leaves out a byte the decoder reads changes it: a
// record, a list or a name that runs past the end is a problem.
std::string records_digest(std::span<const std::uint8_t> input) {
  const gaugehost::PeFile pe = gaugehost::PeFile::parse(record_module_file(input), "records.gau");
  std::vector<gaugehost::DecodeProblem> problems;
  const gaugehost::ModuleRecords r = gaugehost::decode_records(pe, problems);
  std::string d;
  auto put = [&d](std::uint64_t v) {
    d += std::to_string(v);
    d += ',';
  };
  for (const gaugehost::DecodeProblem &p : problems) {
    put(std::uint64_t(p.part));
    put(std::uint64_t(p.gauge + 1));
    put(std::uint64_t(p.element + 1));
  }
  put(r.module_id);
  put(r.import_table.size());
  put(r.gauge_addresses.size());
  for (const gaugehost::Gauge &g : r.gauges) {
    d += g.name;
    put(g.address);
    put(g.mouse_areas.entries.size());
    put(g.elements_in_order.size());
    for (const gaugehost::Element &e : g.elements_in_order) {
      put(e.address);
      put(e.element_type);
      put(e.variable.token);
      put(e.child_elements.size());
      put(e.calibration_table.size());
      put(e.failure_list.size());
      put(e.reserved.size());
    }
  }
  return d;
}

}  // namespace

std::vector<std::uint8_t> record_input(const gaugehost::PeFile &module) {
  const std::uint32_t base = module.image_base();
  const std::uint32_t linkage = module.export_address("Linkage") - base;
  const std::uint32_t import_table = module.export_address("ImportTable") - base;
  auto input = [&](std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint8_t> out(12, 0);
    const std::uint32_t skip = from - record_image_rva;
    put_u32(out, 0, base + skip);
    put_u32(out, 4, linkage - skip);
    put_u32(out, 8, import_table - skip);
    const std::span<const std::uint8_t> image = module.image_bytes();
    if (to > from) out.insert(out.end(), image.begin() + from, image.begin() + to);
    return out;
  };
  // The records, their names and the code lie before the resources; the
  // bitmaps themselves stay out of the input.
  std::uint32_t end = module.optional_header().image_size;
  const std::uint32_t resources = module.optional_header().directories[gaugehost::directory_resource].rva;
  if (resources > record_image_rva && resources < end) end = resources;
  if (end <= record_image_rva) return input(record_image_rva, record_image_rva);
  // So do the sections after them (exports, imports) and the code before
  // them: the input stops at the first section end, and then starts at the
  // last section start, that leave the records as they were. Every byte
  // less is one the fuzzer does not copy, lay out and mutate each run.
  std::vector<std::uint32_t> ends, starts;
  for (const gaugehost::SectionHeader &s : module.sections()) {
    const std::uint64_t s_end = std::uint64_t{s.rva} + s.mapped_size();
    if (s_end > record_image_rva && s_end < end) ends.push_back(static_cast<std::uint32_t>(s_end));
    if (s.rva > record_image_rva && s.rva < end && s.rva <= std::min(linkage, import_table)) starts.push_back(s.rva);
  }
  std::sort(ends.begin(), ends.end());
  std::sort(starts.rbegin(), starts.rend());
  const std::string whole = records_digest(input(record_image_rva, end));
  for (std::uint32_t e : ends)
    if (records_digest(input(record_image_rva, e)) == whole) {
      end = e;
      break;
    }
  for (std::uint32_t s : starts)
    if (s < end && records_digest(input(s, end)) == whole) return input(s, end);
  return input(record_image_rva, end);
}

}  // namespace fuzz
