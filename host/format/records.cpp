#include "format/records.h"

#include <optional>
#include <set>
#include <string_view>
#include <type_traits>

#include "format/errors.h"

namespace gaugehost {

namespace {

constexpr std::uint32_t linkage_size = 0x18;  // before the gauge table
constexpr std::uint32_t gauge_header_size = 120;
constexpr std::uint32_t element_header_size = 60;
constexpr std::uint32_t static_image_size = 96;
constexpr std::uint32_t needle_size = 240;
constexpr std::uint32_t icon_size = 136;
constexpr std::uint32_t calibration_entry_size = 24;
constexpr std::uint32_t failure_record_size = 12;
constexpr std::uint32_t mouse_area_size = 44;
constexpr std::uint32_t import_entry_size = 8;
constexpr std::uint64_t longest_name = 1024;
// Records may be shared (one gauge header listed many times, one chain or
// table under many gauges), so a small file could make the decoder read the
// same records without end. The module's records, counted every time one is
// read, stop at this many: hundreds of times what a gauge module holds.
constexpr std::uint64_t most_records = 100000;
// When problems are collected instead of thrown, a module that is wrong
// everywhere stops being read after this many: enough to show what is wrong.
constexpr std::size_t most_problems = 100;

// Thrown past every attempt() once most_problems are noted.
struct TooManyProblems {};

// Collects the nonzero words among `count` reserved words from `offset` on.
void check_reserved(const ByteView &record, std::uint32_t offset, unsigned count,
                    const Label &what, std::vector<ReservedWord> &out) {
  const Label word = what + " reserved word";
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t at = offset + 4 * i;
    const std::uint32_t value = record.u32(record.begin() + at, word);
    if (value != 0) out.push_back({at, value});
  }
}

class Decoder {
 public:
  explicit Decoder(const PeFile &pe, std::vector<DecodeProblem> *problems = nullptr)
      : pe_(pe), img_(pe.image()), problems_(problems) {}

  ModuleRecords run();

 private:
  // The readers that can meet a fault() return false when they did, and
  // so do the parts of the walk that call them.
  void read_linkage_and_gauges(ModuleRecords &m);
  bool read_gauge(unsigned index, std::uint32_t address, Gauge &g);
  void read_elements(Gauge &g);
  bool read_element(const Gauge &g, int index, std::uint32_t address, const Label &what, Element &e);
  void read_variable(const ByteView &rec, Element &e, const Label &what);
  bool read_failures(Element &e, const Label &what);
  bool read_calibration(Element &e, const Label &what);
  bool read_mouse_areas(MouseAreaList &list, std::uint32_t address, const Label &what);
  bool read_address_list(std::uint32_t address, const Label &what, std::vector<std::uint32_t> &out);

  // Runs `read`. Its ModuleError goes on up, unless problems are being
  // collected: then it is noted against `part` and the walk goes on without
  // what `read` did not finish. True when `read` finished. A `read` that
  // returns a bool returns false after a fault(), noted the same way.
  template <class Read>
  bool attempt(DecodePart part, int gauge, int element, Read &&read) {
    if (!problems_) {
      read();
      return true;
    }
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Read &>>) {
        read();
      } else if (!read()) {
        note(part, gauge, element, std::move(fault_));
        return false;
      }
      return true;
    } catch (const ModuleError &e) {
      note(part, gauge, element, e.what());
      return false;
    }
  }

  void note(DecodePart part, int gauge, int element, std::string message) {
    if (problems_->size() >= most_problems) throw TooManyProblems{};
    problems_->push_back({part, gauge, element, std::move(message)});
  }

  // A check made by hand failed: in the walk that stops at the first
  // problem, the ModuleError `view` would throw; in the walk past problems,
  // that error's message kept for attempt() to note, and false, for the
  // reader to return up to it. A broken module has tens of such problems,
  // nearly all of them these checks (an address outside the image, an
  // element reached twice), and a throw for each cost more than the rest of
  // the walk.
  bool fault(const ByteView &view, std::uint64_t position, const Label &what, std::string_view problem) {
    if (!problems_) view.fail(position, what, problem);
    fault_ = view.failure(position, what, problem);
    return false;
  }

  // Counts `records` more records read at `address`; past the budget, an
  // error, and the records refused are not counted, so that a walk that
  // goes on past the error can still read what remains in the budget.
  void spend(std::uint64_t records, std::uint64_t address, const Label &what) {
    if (spent_ + records > most_records)
      img_.fail(address, what,
                "more than " + std::to_string(most_records) +
                    " records in the module's gauges in all; its lists repeat one another or claim more "
                    "entries than a gauge module holds");
    spent_ += records;
  }

  // A view of one whole record, so no field of it can fall outside; none
  // after a fault() for an address outside the image.
  std::optional<ByteView> record(std::uint32_t address, std::uint32_t size, const Label &what) {
    if (!img_.contains(address, 1)) {
      fault(img_, address, what, "the address is outside the image " + hex(img_.begin()) + " to " + hex(img_.end()));
      return std::nullopt;
    }
    return img_.sub(address, size, what);
  }

  const PeFile &pe_;
  ByteView img_;
  std::vector<DecodeProblem> *problems_;
  std::uint64_t spent_ = 0;
  std::string fault_;  // the message of the last fault(), until attempt() notes it
};

// Reads the addresses of a null-terminated list into `out`, which is left
// as it was unless the whole list reads. The null must come before the end
// of the image; nothing longer than the image can be walked.
bool Decoder::read_address_list(std::uint32_t address, const Label &what, std::vector<std::uint32_t> &out) {
  std::vector<std::uint32_t> list;
  for (std::uint64_t at = address;; at += 4) {
    if (!img_.contains(at, 4)) {
      if (at == address)
        return fault(img_, at, what, "the address is outside the image " + hex(img_.begin()) + " to " + hex(img_.end()));
      img_.fail(address, what, "no null address before the end of the image at " + hex(img_.end()));
    }
    const std::uint32_t entry = img_.u32(at, what);
    if (entry == 0) {
      out = std::move(list);
      return true;
    }
    list.push_back(entry);
  }
}

ModuleRecords Decoder::run() {
  ModuleRecords m;
  try {
    read_linkage_and_gauges(m);
  } catch (const TooManyProblems &) {
    problems_->push_back({DecodePart::gave_up, -1, -1,
                          "more than " + std::to_string(most_problems) +
                              " problems in the records; the rest of them was not read"});
  }
  return m;
}

void Decoder::read_linkage_and_gauges(ModuleRecords &m) {
  if (!attempt(DecodePart::linkage_export, -1, -1, [&] { m.linkage_address = pe_.export_address("Linkage"); }))
    return;
  const bool import_table_exported = attempt(DecodePart::import_table_export, -1, -1, [&] {
    m.import_table_address = pe_.export_address("ImportTable");
  });

  attempt(DecodePart::linkage, -1, -1, [&] {
    const std::optional<ByteView> link = record(m.linkage_address, linkage_size, "Linkage");
    if (!link) return false;
    m.module_id = link->u32(link->begin(), "Linkage module_id");
    m.module_init = link->u32(link->begin() + 4, "Linkage module_init");
    m.module_deinit = link->u32(link->begin() + 8, "Linkage module_deinit");
    check_reserved(*link, 0x0C, 3, "Linkage", m.linkage_reserved);
    return read_address_list(m.linkage_address + linkage_size, "Linkage gauge table", m.gauge_addresses);
  });

  if (import_table_exported) {
    attempt(DecodePart::import_table, -1, -1, [&] {
      for (std::uint64_t at = m.import_table_address;; at += import_entry_size) {
        if (!img_.contains(at, import_entry_size))
          img_.fail(m.import_table_address, "ImportTable",
                    "no entry with service_id 0 before the end of the image at " + hex(img_.end()));
        ImportTableEntry e;
        e.address = static_cast<std::uint32_t>(at);
        e.service_id = img_.u32(at, "ImportTable service_id");
        e.services = img_.u32(at + 4, "ImportTable services");
        if (e.service_id == 0) break;
        m.import_table.push_back(e);
      }
    });
  }

  for (unsigned i = 0; i < m.gauge_addresses.size(); ++i)
    attempt(DecodePart::gauge_header, static_cast<int>(i), -1, [&] {
      Gauge g;
      if (!read_gauge(i, m.gauge_addresses[i], g)) return false;
      m.gauges.push_back(std::move(g));
      return true;
    });
}

bool Decoder::read_gauge(unsigned index, std::uint32_t address, Gauge &g) {
  g.index = index;
  g.address = address;
  const Label what = Label("gauge header ") + index;
  spend(1, address, what);
  const std::optional<ByteView> header = record(address, gauge_header_size, what);
  if (!header) return false;
  const ByteView &h = *header;
  const std::uint64_t a = h.begin();
  g.header_version = h.u32(a + 0x00, what + " header_version");
  g.name_address = h.u32(a + 0x04, what + " name");
  g.elements = h.u32(a + 0x08, what + " elements");
  for (unsigned r = 0; r < gauge_routine_count; ++r)
    g.routines[r] = h.u32(a + 0x0C + 4 * r, what + " routines");
  g.default_size = h.u32(a + 0x2C, what + " default_size");
  g.mouse_areas_address = h.u32(a + 0x50, what + " mouse_areas");
  check_reserved(h, 0x28, 1, what, g.reserved);
  check_reserved(h, 0x30, 8, what, g.reserved);
  check_reserved(h, 0x54, 9, what, g.reserved);

  const int gauge = static_cast<int>(index);
  attempt(DecodePart::gauge_name, gauge, -1, [&] {
    if (!img_.contains(g.name_address, 1))
      return fault(img_, g.name_address, what + " name", "the address is outside the image");
    g.name = img_.c_string(g.name_address, longest_name, what + " name");
    return true;
  });
  const Label label = Label("gauge \"") + g.name + "\"";
  attempt(DecodePart::element_list, gauge, -1, [&] {
    if (g.elements == 0) return fault(h, a + 0x08, label + " elements", "the element list address is null");
    return read_address_list(g.elements, label + " element list", g.root_elements);
  });
  if (g.mouse_areas_address != 0)
    attempt(DecodePart::mouse_area_list, gauge, -1,
            [&] { return read_mouse_areas(g.mouse_areas, g.mouse_areas_address, label + " mouse-area list"); });
  read_elements(g);
  return true;
}

void Decoder::read_elements(Gauge &g) {
  const Label label = Label("gauge \"") + g.name + "\"";
  struct Pending {
    std::uint32_t address;
    std::uint32_t parent;
    unsigned depth;
  };
  // Depth first with an explicit stack: a chain as long as the image allows
  // cannot overflow ours, and every element may be reached only once.
  std::vector<Pending> stack;
  for (auto it = g.root_elements.rbegin(); it != g.root_elements.rend(); ++it)
    stack.push_back({*it, 0, 0});
  std::set<std::uint32_t> seen;
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const int index = static_cast<int>(g.elements_in_order.size());
    const Label what = label + " element " + index;
    attempt(DecodePart::element, static_cast<int>(g.index), index, [&] {
      if (!seen.insert(p.address).second)
        return fault(img_, p.address, what,
                     "this element was reached before: the gauge's element lists loop or share an element");
      Element e;
      if (!read_element(g, index, p.address, what, e)) return false;
      e.parent = p.parent;
      e.depth = p.depth;
      for (auto it = e.child_elements.rbegin(); it != e.child_elements.rend(); ++it)
        stack.push_back({*it, e.address, p.depth + 1});
      g.elements_in_order.push_back(std::move(e));
      return true;
    });
  }
}

bool Decoder::read_element(const Gauge &g, int index, std::uint32_t address, const Label &what, Element &e) {
  e.address = address;
  spend(1, address, what);
  const std::optional<ByteView> header = record(address, element_header_size, what);
  if (!header) return false;
  const ByteView &head = *header;
  const std::uint64_t a = head.begin();
  e.element_type = head.u32(a, what + " element_type");
  std::uint32_t size = 0;
  switch (e.element_type) {
    case element_type_static_image: e.kind = ElementKind::static_image; size = static_image_size; break;
    case element_type_needle: e.kind = ElementKind::needle; size = needle_size; break;
    case element_type_icon: e.kind = ElementKind::icon; size = icon_size; break;
    default:
      return fault(head, a, what + " element_type",
                   "unknown element type " + std::to_string(e.element_type) +
                       " (known: 0 static image, 1 needle, 4 icon)");
  }
  const Label kind_what = what + " (" + element_kind_name(e.kind) + ")";
  const ByteView rec = img_.sub(address, size, kind_what);  // its address is inside: the header read
  e.resource_id = rec.u32(a + 0x04, kind_what + " resource_id");
  e.position = {rec.i32(a + 0x08, kind_what + " position"), rec.i32(a + 0x0C, kind_what + " position")};
  e.pivot = {rec.i32(a + 0x18, kind_what + " pivot"), rec.i32(a + 0x1C, kind_what + " pivot")};
  e.gauge = rec.u32(a + 0x20, kind_what + " gauge");
  e.children = rec.u32(a + 0x28, kind_what + " children");
  e.failures = rec.u32(a + 0x2C, kind_what + " failures");
  e.draw_flags = rec.u32(a + 0x30, kind_what + " draw_flags");
  check_reserved(rec, 0x10, 2, kind_what, e.reserved);
  check_reserved(rec, 0x24, 1, kind_what, e.reserved);
  check_reserved(rec, 0x34, 2, kind_what, e.reserved);
  const int gauge = static_cast<int>(g.index);

  switch (e.kind) {
    case ElementKind::static_image:
      check_reserved(rec, 0x3C, 9, kind_what, e.reserved);
      break;
    case ElementKind::needle:
      read_variable(rec, e, kind_what);
      check_reserved(rec, 0x58, 6, kind_what, e.reserved);
      e.calibration = rec.u32(a + 0x70, kind_what + " calibration");
      e.calibration_count = rec.u32(a + 0x74, kind_what + " calibration_count");
      e.max_degrees_per_tick = rec.u32(a + 0x78, kind_what + " max_degrees_per_tick");
      check_reserved(rec, 0x7C, 29, kind_what, e.reserved);
      attempt(DecodePart::calibration_table, gauge, index, [&] { return read_calibration(e, kind_what); });
      break;
    case ElementKind::icon:
      read_variable(rec, e, kind_what);
      check_reserved(rec, 0x58, 1, kind_what, e.reserved);
      e.frame_mode = rec.u32(a + 0x5C, kind_what + " frame_mode");
      check_reserved(rec, 0x60, 4, kind_what, e.reserved);
      e.frame_count = rec.u32(a + 0x70, kind_what + " frame_count");
      check_reserved(rec, 0x74, 4, kind_what, e.reserved);
      e.value_callback = rec.u32(a + 0x84, kind_what + " value_callback");
      break;
  }

  if (e.children != 0)
    attempt(DecodePart::children_list, gauge, index,
            [&] { return read_address_list(e.children, kind_what + " children list", e.child_elements); });
  if (e.failures != 0) attempt(DecodePart::failure_list, gauge, index, [&] { return read_failures(e, kind_what); });
  return true;
}

void Decoder::read_variable(const ByteView &rec, Element &e, const Label &what) {
  const std::uint64_t v = rec.begin() + 0x3C;
  const Label w = what + " variable";
  e.variable.token = rec.u32(v, w + " token");
  for (unsigned i = 0; i < 8; ++i) e.variable.value[i] = rec.u8(v + 0x0C + i, w + " value");
  std::vector<ReservedWord> words;
  check_reserved(rec, 0x3C + 0x04, 2, w, words);
  check_reserved(rec, 0x3C + 0x14, 2, w, words);
  for (ReservedWord &r : words) r.offset -= 0x3C;  // offsets inside the ModuleVariable
  e.variable.reserved = std::move(words);
}

bool Decoder::read_failures(Element &e, const Label &what) {
  const Label w = what + " failure list";
  for (std::uint64_t at = e.failures;; at += failure_record_size) {
    if (!img_.contains(at, failure_record_size)) {
      if (at == e.failures) return fault(img_, at, w, "the address is outside the image");
      img_.fail(e.failures, w, "no record with failure_code 0 before the end of the image at " + hex(img_.end()));
    }
    spend(1, at, w);
    FailureEntry f;
    f.address = static_cast<std::uint32_t>(at);
    f.code = img_.u32(at, w + " failure_code");
    f.action = img_.u32(at + 4, w + " failure_action");
    f.reserved = img_.u32(at + 8, w + " reserved word");
    if (f.code == 0) return true;
    e.failure_list.push_back(f);
  }
}

bool Decoder::read_calibration(Element &e, const Label &what) {
  const Label w = what + " calibration table";
  if (e.calibration_count == 0) return true;
  if (e.calibration == 0)
    return fault(img_, e.address + 0x70, w,
                 "the table address is null but calibration_count is " + std::to_string(e.calibration_count));
  if (!img_.contains(e.calibration, 1)) return fault(img_, e.calibration, w, "the address is outside the image");
  const Label whole = w + " of " + e.calibration_count + " entries";
  spend(e.calibration_count, e.calibration, whole);
  const ByteView table =
      img_.sub(e.calibration, std::uint64_t{calibration_entry_size} * e.calibration_count, whole);
  const Label entry_what = w + " entry", x_what = w + " x", y_what = w + " y", value_what = w + " value";
  for (std::uint32_t i = 0; i < e.calibration_count; ++i) {
    const ByteView entry = table.sub(table.begin() + std::uint64_t{calibration_entry_size} * i,
                                     calibration_entry_size, entry_what);
    CalibrationEntry c;
    c.address = static_cast<std::uint32_t>(entry.begin());
    c.point = {entry.i32(entry.begin(), x_what), entry.i32(entry.begin() + 4, y_what)};
    c.value = entry.f64(entry.begin() + 8, value_what);
    check_reserved(entry, 0x10, 2, entry_what, c.reserved);
    e.calibration_table.push_back(std::move(c));
  }
  return true;
}

bool Decoder::read_mouse_areas(MouseAreaList &list, std::uint32_t address, const Label &what) {
  list.address = address;
  for (std::uint64_t at = address;; at += mouse_area_size) {
    if (!img_.contains(at, mouse_area_size)) {
      if (at == address) return fault(img_, at, what, "the address is outside the image");
      img_.fail(address, what, "no entry of kind 0 before the end of the image at " + hex(img_.end()));
    }
    spend(1, at, what);
    MouseAreaEntry m;
    m.address = static_cast<std::uint32_t>(at);
    m.kind = img_.u32(at, what + " kind");
    for (unsigned i = 0; i < 4; ++i) m.box[i] = img_.i32(at + 4 + 4 * i, what + " box");
    m.cursor = img_.i32(at + 0x14, what + " cursor");
    m.help_id = img_.u32(at + 0x18, what + " help_id");
    m.mouse_flags = img_.u32(at + 0x1C, what + " mouse_flags");
    m.event_id = img_.u32(at + 0x20, what + " event_id");
    m.handler = img_.u32(at + 0x24, what + " handler");
    m.handler_data = img_.u32(at + 0x28, what + " handler_data");
    if (m.kind == 0) {
      list.end = m;
      return true;
    }
    list.entries.push_back(m);
  }
}

}  // namespace

std::vector<const Element *> Gauge::needles() const {
  std::vector<const Element *> out;
  for (const Element &e : elements_in_order)
    if (e.kind == ElementKind::needle) out.push_back(&e);
  return out;
}

const Gauge *ModuleRecords::find_gauge(const std::string &name) const {
  for (const Gauge &g : gauges)
    if (g.name == name) return &g;
  return nullptr;
}

ModuleRecords decode_records(const PeFile &pe) { return Decoder(pe).run(); }

ModuleRecords decode_records(const PeFile &pe, std::vector<DecodeProblem> &problems) {
  return Decoder(pe, &problems).run();
}

Module decode_module(PeFile pe) {
  Module m{std::move(pe), {}};
  m.records = decode_records(m.pe);
  return m;
}

Module open_module(const std::string &path, Reading reading) {
  return decode_module(PeFile::open(path, reading));
}

const char *element_kind_name(ElementKind kind) {
  switch (kind) {
    case ElementKind::static_image: return "static image";
    case ElementKind::needle: return "needle";
    case ElementKind::icon: return "icon";
  }
  return "?";
}

const char *mouse_area_kind_name(std::uint32_t kind) {
  switch (kind) {
    case 0: return "list end";
    case 1: return "group begin";
    case 2: return "click area";
    case 3: return "group end";
  }
  return "unknown";
}

}  // namespace gaugehost
