// Field-by-field checks of a gauge's records in place, reserved words
// included, against a table that reads like the gauge's description.
#include <cstdio>
#include <cstring>

#include "probe.h"

using namespace gauge;

namespace {

// Taking the array by reference lets the compiler deduce N, so a reserved block that changes
// length is still covered in full, and a bare pointer does not compile.
template <typename T, std::size_t N>
bool all_zero(const T (&words)[N]) {
  for (const T &w : words)
    if (w != 0) return false;
  return true;
}

// For memory that is not an array of plain words, such as a variable's value or a whole closing
// record. It looks at raw bytes, so the type stored there does not matter.
bool bytes_zero(const void *p, std::size_t n) {
  const auto *b = static_cast<const std::uint8_t *>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The list in memory has no count, so the length of want drives the walk. For {20, 0}, {10, 0} it
// compares got[0] and got[1], then needs got[2] to be all zero. A list must therefore hold one
// record more than want.
void check_failures(Probe &probe, const char *what, const FailureRecord *got,
                    const std::vector<ExpectedFailure> &want) {
  // No failures is expressed by a null pointer. A list that holds just the zero record is reported
  // as wrong.
  if (want.empty()) {
    probe.check(got == nullptr, "%s: failures should be null", what);
    return;
  }
  if (!probe.check(got != nullptr, "%s: failures is null", what)) return;
  for (std::size_t i = 0; i < want.size(); ++i) {
    probe.check(got[i].failure_code == want[i].code && got[i].failure_action == want[i].action &&
                    got[i].reserved_08 == 0,
                "%s: failure %zu is (%u, %u, %u), want (%u, %u, 0)", what, i, got[i].failure_code,
                got[i].failure_action, got[i].reserved_08, want[i].code, want[i].action);
  }
  // The whole record must be zero, not just its code, because this record is what marks the end of
  // the list.
  probe.check(bytes_zero(&got[want.size()], sizeof(FailureRecord)),
              "%s: failure list does not end with a zero record after %zu", what, want.size());
}

// The token is the one word of the variable that the module fills in. The value must still be
// zero, so this check has to run before anything stores a reading there.
void check_variable(Probe &probe, const char *what, const ModuleVariable &v, std::uint32_t token) {
  probe.check(v.token == token, "%s: token %u, want %u", what, v.token, token);
  probe.check(v.reserved_04 == 0 && v.reserved_08 == 0 && bytes_zero(&v.value, 8) &&
                  all_zero(v.reserved_14),
              "%s: variable words besides the token are not zero", what);
}

// Compares the part that all element kinds share. The draw flags come from the caller because they
// follow from the element's kind and are not in the expected table. children is left to the chain
// walk in check_gauge.
void check_header(Probe &probe, const char *what, const ElementHeader &e, const ExpectedElement &want,
                  GaugeHeader *gauge, std::uint32_t draw_flags) {
  probe.check(e.element_type == want.type, "%s: element_type %u, want %u", what, e.element_type,
              want.type);
  probe.check(e.resource_id == want.resource_id, "%s: resource_id %u, want %u", what, e.resource_id,
              want.resource_id);
  probe.check(e.position.x == want.position.x && e.position.y == want.position.y,
              "%s: position (%d, %d), want (%d, %d)", what, e.position.x, e.position.y,
              want.position.x, want.position.y);
  probe.check(e.pivot.x == want.pivot.x && e.pivot.y == want.pivot.y,
              "%s: pivot (%d, %d), want (%d, %d)", what, e.pivot.x, e.pivot.y, want.pivot.x,
              want.pivot.y);
  // This compares addresses: a pointer to an equal copy of the header would fail.
  probe.check(e.gauge == gauge, "%s: gauge does not point at its own header", what);
  probe.check(e.draw_flags == draw_flags, "%s: draw_flags 0x%x, want 0x%x", what, e.draw_flags,
              draw_flags);
  probe.check(e.reserved_10.x == 0 && e.reserved_10.y == 0 && e.reserved_24 == nullptr &&
                  e.reserved_34 == 0 && e.reserved_38 == 0,
              "%s: reserved header words are not zero", what);
  check_failures(probe, what, e.failures, want.failures);
}

void check_needle(Probe &probe, const char *what, const NeedleElement &n, const ExpectedElement &want) {
  check_variable(probe, what, n.variable, want.token);
  probe.check(all_zero(n.reserved_58) && all_zero(n.reserved_7c), "%s: reserved needle words not zero",
              what);
  probe.check(n.max_degrees_per_tick == want.max_degrees_per_tick,
              "%s: max_degrees_per_tick %u, want %u", what, n.max_degrees_per_tick,
              want.max_degrees_per_tick);
  // The order matters: the count is compared first, then the pointer, and either failure returns.
  // The loop below indexes by the expected size, so it may run only when the record claims exactly
  // that many points.
  if (!probe.check(n.calibration_count == want.calibration.size(),
                   "%s: calibration_count %u, want %zu", what, n.calibration_count,
                   want.calibration.size()) ||
      !probe.check(n.calibration != nullptr, "%s: calibration is null", what))
    return;
  for (std::size_t i = 0; i < want.calibration.size(); ++i) {
    const CalibrationPoint &c = n.calibration[i];
    const ExpectedCalibration &w = want.calibration[i];
    // Exact comparison works for the values because the tables use whole numbers such as -3847.0,
    // which floating point holds without rounding. The message counts points from 1.
    probe.check(c.x == w.x && c.y == w.y && c.value == w.value && all_zero(c.reserved_10),
                "%s: calibration %zu is (%d, %d, %g), want (%d, %d, %g)", what, i + 1, c.x, c.y,
                c.value, w.x, w.y, w.value);
  }
}

void check_icon(Probe &probe, const char *what, const IconElement &icon, const ExpectedElement &want) {
  check_variable(probe, what, icon.variable, want.token);
  // The 3 in the message is typed in and does not follow the constant, so the two must be changed
  // together.
  probe.check(icon.frame_mode == icon_frame_mode_by_value, "%s: frame_mode %u, want 3", what,
              icon.frame_mode);
  probe.check(icon.frame_count == want.frame_count, "%s: frame_count %u, want %u", what,
              icon.frame_count, want.frame_count);
  // The callback is compared as an address. An expected null, as in the Landing Gear's table,
  // therefore requires that the icon has no callback at all.
  probe.check(reinterpret_cast<const void *>(icon.value_callback) == want.value_callback,
              "%s: value_callback %s, want %s", what,
              Probe::show(reinterpret_cast<const void *>(icon.value_callback)).c_str(),
              Probe::show(want.value_callback).c_str());
  probe.check(icon.reserved_58 == 0 && all_zero(icon.reserved_60) && all_zero(icon.reserved_74),
              "%s: reserved icon words are not zero", what);
}

// Hands back the list's first element through only, which is cleared first so that a null list
// leaves the caller with null. A wrong length is reported but does not stop the walk: the first
// element is still handed back.
void check_list(Probe &probe, const char *what, const ElementList *list, ElementHeader **only) {
  *only = nullptr;
  if (!probe.check(list != nullptr, "%s: list is null", what)) return;
  probe.check(list->elements[0] != nullptr && list->elements[1] == nullptr,
              "%s: list does not hold exactly one element and a null", what);
  *only = list->elements[0];
}

}  // namespace

// Follows the gauge from its table slot through the header, the elements and the mouse areas, and
// returns the live elements in chain order, chain[0] being the one the header lists. The chain
// comes back short, or empty for a null slot, when the walk breaks off, so callers must look at
// its size before indexing it.
std::vector<ElementHeader *> check_gauge(Probe &probe, const ExpectedGauge &want) {
  std::vector<ElementHeader *> chain;
  GaugeHeader *g = probe.linkage->gauges[want.table_index];
  if (!probe.check(g != nullptr, "gauge table slot %d is null, want \"%s\"", want.table_index,
                   want.name))
    return chain;
  // strcmp may not be given null, so the pointer is tested first, and the message substitutes a
  // text for it.
  probe.check(g->name && std::strcmp(g->name, want.name) == 0, "slot %d: name \"%s\", want \"%s\"",
              want.table_index, g->name ? g->name : "(null)", want.name);
  probe.check_eq("header_version", g->header_version, 700u);
  probe.check_eq("default_size", g->default_size, 100u);
  probe.check(g->reserved_28 == 0 && all_zero(g->reserved_30) && all_zero(g->reserved_54),
              "%s: reserved header words are not zero", want.name);
  // The frame checks hold the first gauge's seven routines to their slots;
  // every other gauge must name the very same seven.
  const GaugeHeader *first = probe.linkage->gauges[0];
  // The routines are compared as raw bytes, so the same addresses must stand in the same order.
  // For table index 0 the record is compared with itself and passes.
  probe.check(first && std::memcmp(&g->routines, &first->routines, sizeof(GaugeRoutines)) == 0,
              "%s: routines differ from the first gauge's seven", want.name);

  ElementHeader *e = nullptr;
  check_list(probe, want.name, g->elements, &e);
  // The walk ends at the expected length or at the first null element, whichever comes first.
  // check_list has already reported a missing link by then, and the size check after the loop
  // shows how far the walk got.
  for (std::size_t i = 0; i < want.chain.size() && e; ++i) {
    const ExpectedElement &w = want.chain[i];
    char what[96];
    std::snprintf(what, sizeof what, "%s element %zu", want.name, i + 1);
    chain.push_back(e);
    // The expected type, not the one found, selects the draw flags and the extra checks.
    // check_header reports an element_type that differs.
    switch (w.type) {
      case element_static_image: {
        check_header(probe, what, *e, w, g, draw_flags_static_image);
        auto *s = reinterpret_cast<StaticImageElement *>(e);
        probe.check(all_zero(s->reserved_3c), "%s: reserved words are not zero", what);
        break;
      }
      case element_needle:
        check_header(probe, what, *e, w, g, draw_flags_needle);
        check_needle(probe, what, *reinterpret_cast<NeedleElement *>(e), w);
        break;
      case element_icon:
        check_header(probe, what, *e, w, g, draw_flags_icon);
        check_icon(probe, what, *reinterpret_cast<IconElement *>(e), w);
        break;
    }
    // The last element has to be handled before check_list, which would report its null children
    // as a failure. In a chain of two, element 1 must lead to element 2, and element 2 to nothing.
    if (i + 1 == want.chain.size()) {
      probe.check(e->children == nullptr, "%s: the topmost element's children is not null", what);
      break;
    }
    ElementHeader *next = nullptr;
    check_list(probe, what, e->children, &next);
    e = next;
  }
  probe.check(chain.size() == want.chain.size(), "%s: chain has %zu elements, want %zu", want.name,
              chain.size(), want.chain.size());

  const MouseArea *m = g->mouse_areas;
  if (probe.check(m != nullptr, "%s: mouse_areas is null", want.name)) {
    // No count is stored with the areas, so the expected table sets how many are read. It spells
    // out the closing mouse_list_end entry too, which makes the end of the list one more compared
    // record.
    for (std::size_t i = 0; i < want.mouse_areas.size(); ++i) {
      const ExpectedMouseArea &w = want.mouse_areas[i];
      const MouseArea &a = m[i];
      // For the handler only its presence is compared, since its address is not known in advance.
      // Event id and handler data have no place in the expected table and must be zero for each
      // area.
      probe.check(a.kind == w.kind && a.box.x == w.box.x && a.box.y == w.box.y &&
                      a.box.width == w.box.width && a.box.height == w.box.height &&
                      a.cursor == w.cursor && a.help_id == w.help_id &&
                      a.mouse_flags == w.mouse_flags && a.event_id == 0 && a.handler_data == 0 &&
                      (a.handler != nullptr) == w.has_handler,
                  "%s: mouse area %zu is {kind %u, box (%d, %d, %d, %d), cursor %d, help %u, "
                  "flags 0x%x, event %u, handler %s, data %u}",
                  want.name, i + 1, a.kind, a.box.x, a.box.y, a.box.width, a.box.height, a.cursor,
                  a.help_id, a.mouse_flags, a.event_id,
                  Probe::show(reinterpret_cast<const void *>(a.handler)).c_str(), a.handler_data);
    }
  }
  return chain;
}

// a and b count from 0, while the message counts from 1. The pointers themselves are compared, so
// two null lists count as shared.
void check_failure_list_shared(Probe &probe, const std::vector<ElementHeader *> &chain, int a, int b,
                               bool shared) {
  // A short chain has already been reported by check_gauge, so this returns without a second
  // failure. The cast turns a negative index into a huge one, which is caught here as well.
  if (static_cast<std::size_t>(a) >= chain.size() || static_cast<std::size_t>(b) >= chain.size())
    return;
  probe.check((chain[a]->failures == chain[b]->failures) == shared,
              "elements %d and %d should %s one failure list", a + 1, b + 1,
              shared ? "share" : "not share");
}
