#include "format/records.h"

#include <optional>
#include <set>
#include <string_view>
#include <type_traits>

#include "format/errors.h"
#include "format/record_layout.h"

namespace gaugehost {

namespace {

using layout::size_of;

// Where a needle's or an icon's ModuleVariable lies: the same in both, so
// one reader serves both.
constexpr std::uint32_t variable_at = offsetof(layout::Needle, variable);
static_assert(offsetof(layout::Icon, variable) == variable_at);

// The reserved words of a record's field, as check_reserved counts them.
template <class Record, class Field>
constexpr unsigned words_in(Field Record::*) {
  return sizeof(Field) / 4;
}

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
    using L = layout::Linkage;
    const std::optional<ByteView> link = record(m.linkage_address, size_of<L>, "Linkage");
    if (!link) return false;
    m.module_id = link->u32(link->begin() + offsetof(L, module_id), "Linkage module_id");
    m.module_init = link->u32(link->begin() + offsetof(L, module_init), "Linkage module_init");
    m.module_deinit = link->u32(link->begin() + offsetof(L, module_deinit), "Linkage module_deinit");
    check_reserved(*link, offsetof(L, reserved_0c), words_in(&L::reserved_0c), "Linkage", m.linkage_reserved);
    return read_address_list(m.linkage_address + size_of<L>, "Linkage gauge table", m.gauge_addresses);
  });

  if (import_table_exported) {
    attempt(DecodePart::import_table, -1, -1, [&] {
      using I = layout::ImportEntry;
      for (std::uint64_t at = m.import_table_address;; at += size_of<I>) {
        if (!img_.contains(at, size_of<I>))
          img_.fail(m.import_table_address, "ImportTable",
                    "no entry with service_id 0 before the end of the image at " + hex(img_.end()));
        ImportTableEntry e;
        e.address = static_cast<std::uint32_t>(at);
        e.service_id = img_.u32(at + offsetof(I, service_id), "ImportTable service_id");
        e.services = img_.u32(at + offsetof(I, services), "ImportTable services");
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
  using H = layout::GaugeHeader;
  static_assert(words_in(&H::routines) == gauge_routine_count);
  const std::optional<ByteView> header = record(address, size_of<H>, what);
  if (!header) return false;
  const ByteView &h = *header;
  const std::uint64_t a = h.begin();
  g.header_version = h.u32(a + offsetof(H, header_version), what + " header_version");
  g.name_address = h.u32(a + offsetof(H, name), what + " name");
  g.elements = h.u32(a + offsetof(H, elements), what + " elements");
  for (unsigned r = 0; r < gauge_routine_count; ++r)
    g.routines[r] = h.u32(a + offsetof(H, routines) + 4 * r, what + " routines");
  g.default_size = h.u32(a + offsetof(H, default_size), what + " default_size");
  g.mouse_areas_address = h.u32(a + offsetof(H, mouse_areas), what + " mouse_areas");
  check_reserved(h, offsetof(H, reserved_28), words_in(&H::reserved_28), what, g.reserved);
  check_reserved(h, offsetof(H, reserved_30), words_in(&H::reserved_30), what, g.reserved);
  check_reserved(h, offsetof(H, reserved_54), words_in(&H::reserved_54), what, g.reserved);

  const int gauge = static_cast<int>(index);
  attempt(DecodePart::gauge_name, gauge, -1, [&] {
    if (!img_.contains(g.name_address, 1))
      return fault(img_, g.name_address, what + " name", "the address is outside the image");
    g.name = img_.c_string(g.name_address, longest_name, what + " name");
    return true;
  });
  const Label label = Label("gauge \"") + g.name + "\"";
  attempt(DecodePart::element_list, gauge, -1, [&] {
    if (g.elements == 0)
      return fault(h, a + offsetof(H, elements), label + " elements", "the element list address is null");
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
  using E = layout::ElementHeader;
  const std::optional<ByteView> header = record(address, size_of<E>, what);
  if (!header) return false;
  const ByteView &head = *header;
  const std::uint64_t a = head.begin();
  e.element_type = head.u32(a + offsetof(E, element_type), what + " element_type");
  switch (e.element_type) {
    case element_type_static_image: e.kind = ElementKind::static_image; break;
    case element_type_needle: e.kind = ElementKind::needle; break;
    case element_type_icon: e.kind = ElementKind::icon; break;
    default:
      return fault(head, a, what + " element_type",
                   "unknown element type " + std::to_string(e.element_type) +
                       " (known: 0 static image, 1 needle, 4 icon)");
  }
  const Label kind_what = what + " (" + element_kind_name(e.kind) + ")";
  const ByteView rec = img_.sub(address, element_record_size(e.kind), kind_what);  // its address is inside: the header read
  e.resource_id = rec.u32(a + offsetof(E, resource_id), kind_what + " resource_id");
  e.position = {rec.i32(a + offsetof(E, position_x), kind_what + " position"),
                rec.i32(a + offsetof(E, position_y), kind_what + " position")};
  e.pivot = {rec.i32(a + offsetof(E, pivot_x), kind_what + " pivot"),
             rec.i32(a + offsetof(E, pivot_y), kind_what + " pivot")};
  e.gauge = rec.u32(a + offsetof(E, gauge), kind_what + " gauge");
  e.children = rec.u32(a + offsetof(E, children), kind_what + " children");
  e.failures = rec.u32(a + offsetof(E, failures), kind_what + " failures");
  e.draw_flags = rec.u32(a + offsetof(E, draw_flags), kind_what + " draw_flags");
  check_reserved(rec, offsetof(E, reserved_10), words_in(&E::reserved_10), kind_what, e.reserved);
  check_reserved(rec, offsetof(E, reserved_24), words_in(&E::reserved_24), kind_what, e.reserved);
  check_reserved(rec, offsetof(E, reserved_34), words_in(&E::reserved_34), kind_what, e.reserved);
  const int gauge = static_cast<int>(g.index);

  switch (e.kind) {
    case ElementKind::static_image: {
      using S = layout::StaticImage;
      check_reserved(rec, offsetof(S, reserved_3c), words_in(&S::reserved_3c), kind_what, e.reserved);
      break;
    }
    case ElementKind::needle: {
      using N = layout::Needle;
      read_variable(rec, e, kind_what);
      check_reserved(rec, offsetof(N, reserved_58), words_in(&N::reserved_58), kind_what, e.reserved);
      e.calibration = rec.u32(a + offsetof(N, calibration), kind_what + " calibration");
      e.calibration_count = rec.u32(a + offsetof(N, calibration_count), kind_what + " calibration_count");
      e.max_degrees_per_tick = rec.u32(a + offsetof(N, max_degrees_per_tick), kind_what + " max_degrees_per_tick");
      check_reserved(rec, offsetof(N, reserved_7c), words_in(&N::reserved_7c), kind_what, e.reserved);
      attempt(DecodePart::calibration_table, gauge, index, [&] { return read_calibration(e, kind_what); });
      break;
    }
    case ElementKind::icon: {
      using I = layout::Icon;
      read_variable(rec, e, kind_what);
      check_reserved(rec, offsetof(I, reserved_58), words_in(&I::reserved_58), kind_what, e.reserved);
      e.frame_mode = rec.u32(a + offsetof(I, frame_mode), kind_what + " frame_mode");
      check_reserved(rec, offsetof(I, reserved_60), words_in(&I::reserved_60), kind_what, e.reserved);
      e.frame_count = rec.u32(a + offsetof(I, frame_count), kind_what + " frame_count");
      check_reserved(rec, offsetof(I, reserved_74), words_in(&I::reserved_74), kind_what, e.reserved);
      e.value_callback = rec.u32(a + offsetof(I, value_callback), kind_what + " value_callback");
      break;
    }
  }

  if (e.children != 0)
    attempt(DecodePart::children_list, gauge, index,
            [&] { return read_address_list(e.children, kind_what + " children list", e.child_elements); });
  if (e.failures != 0) attempt(DecodePart::failure_list, gauge, index, [&] { return read_failures(e, kind_what); });
  return true;
}

void Decoder::read_variable(const ByteView &rec, Element &e, const Label &what) {
  using V = layout::Variable;
  const std::uint64_t v = rec.begin() + variable_at;
  const Label w = what + " variable";
  e.variable.token = rec.u32(v + offsetof(V, token), w + " token");
  for (unsigned i = 0; i < sizeof(V::value); ++i) e.variable.value[i] = rec.u8(v + offsetof(V, value) + i, w + " value");
  std::vector<ReservedWord> words;
  check_reserved(rec, variable_at + offsetof(V, reserved_04), words_in(&V::reserved_04), w, words);
  check_reserved(rec, variable_at + offsetof(V, reserved_14), words_in(&V::reserved_14), w, words);
  for (ReservedWord &r : words) r.offset -= variable_at;  // offsets inside the ModuleVariable
  e.variable.reserved = std::move(words);
}

bool Decoder::read_failures(Element &e, const Label &what) {
  const Label w = what + " failure list";
  using F = layout::Failure;
  for (std::uint64_t at = e.failures;; at += size_of<F>) {
    if (!img_.contains(at, size_of<F>)) {
      if (at == e.failures) return fault(img_, at, w, "the address is outside the image");
      img_.fail(e.failures, w, "no record with failure_code 0 before the end of the image at " + hex(img_.end()));
    }
    spend(1, at, w);
    FailureEntry f;
    f.address = static_cast<std::uint32_t>(at);
    f.code = img_.u32(at + offsetof(F, failure_code), w + " failure_code");
    f.action = img_.u32(at + offsetof(F, failure_action), w + " failure_action");
    f.reserved = img_.u32(at + offsetof(F, reserved), w + " reserved word");
    if (f.code == 0) return true;
    e.failure_list.push_back(f);
  }
}

bool Decoder::read_calibration(Element &e, const Label &what) {
  const Label w = what + " calibration table";
  if (e.calibration_count == 0) return true;
  if (e.calibration == 0)
    return fault(img_, e.address + offsetof(layout::Needle, calibration), w,
                 "the table address is null but calibration_count is " + std::to_string(e.calibration_count));
  if (!img_.contains(e.calibration, 1)) return fault(img_, e.calibration, w, "the address is outside the image");
  const Label whole = w + " of " + e.calibration_count + " entries";
  spend(e.calibration_count, e.calibration, whole);
  using C = layout::CalibrationEntry;
  const ByteView table = img_.sub(e.calibration, std::uint64_t{size_of<C>} * e.calibration_count, whole);
  const Label entry_what = w + " entry", x_what = w + " x", y_what = w + " y", value_what = w + " value";
  for (std::uint32_t i = 0; i < e.calibration_count; ++i) {
    const ByteView entry = table.sub(table.begin() + std::uint64_t{size_of<C>} * i, size_of<C>, entry_what);
    CalibrationEntry c;
    c.address = static_cast<std::uint32_t>(entry.begin());
    c.point = {entry.i32(entry.begin() + offsetof(C, x), x_what), entry.i32(entry.begin() + offsetof(C, y), y_what)};
    c.value = entry.f64(entry.begin() + offsetof(C, value), value_what);
    check_reserved(entry, offsetof(C, reserved_10), words_in(&C::reserved_10), entry_what, c.reserved);
    e.calibration_table.push_back(std::move(c));
  }
  return true;
}

bool Decoder::read_mouse_areas(MouseAreaList &list, std::uint32_t address, const Label &what) {
  list.address = address;
  using M = layout::MouseArea;
  for (std::uint64_t at = address;; at += size_of<M>) {
    if (!img_.contains(at, size_of<M>)) {
      if (at == address) return fault(img_, at, what, "the address is outside the image");
      img_.fail(address, what, "no entry of kind 0 before the end of the image at " + hex(img_.end()));
    }
    spend(1, at, what);
    MouseAreaEntry m;
    m.address = static_cast<std::uint32_t>(at);
    m.kind = img_.u32(at + offsetof(M, kind), what + " kind");
    for (unsigned i = 0; i < 4; ++i) m.box[i] = img_.i32(at + offsetof(M, box) + 4 * i, what + " box");
    m.cursor = img_.i32(at + offsetof(M, cursor), what + " cursor");
    m.help_id = img_.u32(at + offsetof(M, help_id), what + " help_id");
    m.mouse_flags = img_.u32(at + offsetof(M, mouse_flags), what + " mouse_flags");
    m.event_id = img_.u32(at + offsetof(M, event_id), what + " event_id");
    m.handler = img_.u32(at + offsetof(M, handler), what + " handler");
    m.handler_data = img_.u32(at + offsetof(M, handler_data), what + " handler_data");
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

std::uint32_t element_record_size(ElementKind kind) {
  switch (kind) {
    case ElementKind::static_image: return size_of<layout::StaticImage>;
    case ElementKind::needle: return size_of<layout::Needle>;
    case ElementKind::icon: return size_of<layout::Icon>;
  }
  return size_of<layout::ElementHeader>;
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
