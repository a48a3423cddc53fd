// Headers, Element chains, Calibration, and Failures and mouse areas: the
// rules that the decoded records alone can answer.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

#include "check/rules.h"
#include "format/text.h"

namespace gaugehost {

namespace {

// Checks each decoded gauge against the rules for its header, the links between its records, its
// needle calibration and its mouse areas. The checks share no state: each walks the gauge list,
// keeps its lookup maps local and hands findings to the Checker. Parts that decoding marked as
// broken are skipped where a rule depends on them. Where one fault would set off a string of
// repeats, a single finding stands for them.
constexpr std::uint32_t header_version_700 = 700;
constexpr std::uint32_t mouse_group_begin = 1, mouse_click_area = 2, mouse_group_end = 3;

std::string point_text(FacePoint p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string indexed(const std::string &list, std::size_t i) { return list + "[" + std::to_string(i) + "]"; }

std::string kind_text(std::uint32_t kind) {
  return std::to_string(kind) + " (" + mouse_area_kind_name(kind) + ")";
}

}  // namespace

void check_headers(Checker &c) {
  // Maps a name to the first gauge that has it. emplace leaves an existing entry alone, so a third
  // gauge of the same name is also reported against the first.
  std::map<std::string, const Gauge *> names;
  for (const Gauge &g : c.records().gauges) {
    const int gi = static_cast<int>(g.index);
    if (g.header_version != header_version_700)
      c.gauge_finding(Severity::error, Rule::headers, g, "header", "header_version", g.address,
                      "version " + std::to_string(g.header_version) + ", not 700");
    // A name that failed to decode is not judged and does not enter the map, so it cannot show up
    // as a duplicate.
    if (!c.has_problem(DecodePart::gauge_name, gi)) {
      bool ascii = true;
      // Accepts 0x20 to 0x7E. A byte of 0x80 or more fails whether char is signed (negative, so
      // below 0x20) or unsigned (above 0x7E). An empty name leaves ascii true, which is why
      // emptiness is tested first.
      for (char ch : g.name) ascii = ascii && ch >= 0x20 && ch < 0x7F;
      if (g.name.empty())
        c.gauge_finding(Severity::error, Rule::headers, g, "header", "name", g.name_address,
                        "the name is empty; the host finds a gauge by its name");
      else if (!ascii)
        c.gauge_finding(Severity::error, Rule::headers, g, "header", "name", g.name_address,
                        "the name \"" + printable(g.name) + "\" is not printable ASCII");
      else if (const auto [it, fresh] = names.emplace(g.name, &g); !fresh)
        c.gauge_finding(Severity::error, Rule::headers, g, "header", "name", g.name_address,
                        "\"" + g.name + "\" is also the name of gauge " + std::to_string(it->second->index) +
                            "; the host finds a gauge by its name, so only one of them can be used");
    }
    // A header without routines at all is one fault, not seven.
    const bool none = std::all_of(std::begin(g.routines), std::end(g.routines), [](std::uint32_t r) { return r == 0; });
    if (none)
      c.gauge_finding(Severity::error, Rule::headers, g, "header", "routines", g.address,
                      "all seven routines are null");
    // Skipped when all are null. The field counts from 0 and the message from 1, so routines[1] is
    // called routine 2 of 7.
    for (unsigned r = 0; r < gauge_routine_count && !none; ++r) {
      const std::uint32_t routine = g.routines[r];
      if (routine == 0)
        c.gauge_finding(Severity::error, Rule::headers, g, "header", indexed("routines", r), g.address,
                        "routine " + std::to_string(r + 1) + " of 7 is null");
      else if (!c.in_code(routine))
        c.gauge_finding(Severity::error, Rule::headers, g, "header", indexed("routines", r), g.address,
                        "routine " + std::to_string(r + 1) + " of 7 at " + hex(routine) + " lies in " +
                            c.where(routine) + ", not in executable code");
    }
    if (g.default_size == 0)
      c.gauge_finding(Severity::error, Rule::headers, g, "header", "default_size", g.address,
                      "default_size is 0; the gauge has no size on the panel");
  }
}

// Addresses are identity here: two gauges share a record when the same address turns up under
// both. Sharing within one gauge is not reported.
void check_element_chains(Checker &c) {
  const ModuleRecords &m = c.records();
  std::map<std::uint32_t, unsigned> gauge_at;  // header address -> index
  for (const Gauge &g : m.gauges) gauge_at.emplace(g.address, g.index);

  // Every record a gauge reaches, by address, with the gauge that reached it
  // first. A gauge header listed twice shares everything and is said once.
  std::map<std::uint32_t, unsigned> owner;
  std::set<std::uint32_t> headers_seen;
  for (const Gauge &g : m.gauges) {
    const bool repeated = !headers_seen.insert(g.address).second;
    // Claims the address for this gauge and returns the gauge that already holds it, or null if no
    // other does. With 0x5000 under gauges 0 and 2, the first call records it and the second
    // returns gauge 0. One map serves all kinds of record, so an address used as a list in one
    // gauge and as an element in another clashes too. Address 0 means no record and is not
    // claimed.
    auto shared = [&](std::uint32_t address) -> const Gauge * {
      if (address == 0) return nullptr;
      const auto [it, fresh] = owner.emplace(address, g.index);
      if (fresh || it->second == g.index) return nullptr;
      for (const Gauge &other : m.gauges)
        if (other.index == it->second) return &other;
      return nullptr;
    };
    auto whose = [](const Gauge &other) {
      return "gauge " + std::to_string(other.index) + " (\"" + printable(other.name) + "\")";
    };
    if (repeated) {
      // Finds the earliest listing. It cannot stay null, because g itself is in the list, and the
      // listing before it matches sooner.
      const Gauge *first = nullptr;
      for (const Gauge &other : m.gauges)
        if (other.address == g.address && !first) first = &other;
      c.gauge_finding(Severity::error, Rule::element_chains, g, "header", "", g.address,
                      "the gauge table lists this header again, after " + whose(*first) +
                          "; no record is shared between gauges");
      // The same header leads to the same lists and elements, so going on would report them as
      // shared one by one.
      continue;
    }
    if (const Gauge *o = shared(g.elements))
      c.gauge_finding(Severity::error, Rule::element_chains, g, "header", "elements", g.elements,
                      "the element list at " + hex(g.elements) + " is also " + whose(*o) +
                          "'s; no record is shared between gauges");
    if (const Gauge *o = shared(g.mouse_areas_address))
      c.gauge_finding(Severity::error, Rule::element_chains, g, "header", "mouse_areas", g.mouse_areas_address,
                      "the mouse-area list at " + hex(g.mouse_areas_address) + " is also " + whose(*o) +
                          "'s; no record is shared between gauges");

    for (std::size_t i = 0; i < g.elements_in_order.size(); ++i) {
      const Element &e = g.elements_in_order[i];
      if (e.gauge != g.address) {
        const auto other = gauge_at.find(e.gauge);
        const std::string names = other == gauge_at.end()
                                      ? "no gauge header"
                                      : "the header of gauge " + std::to_string(other->second);
        c.element_finding(Severity::error, Rule::element_chains, g, i, "gauge", e.address,
                          "points at " + hex(e.gauge) + ", " + names + ", not at its own header " + hex(g.address));
      }
      struct Part {
        std::uint32_t address;
        const char *field, *what;
      };
      // An address of 0 drops out in shared(). Calibration counts only for a needle with entries;
      // otherwise 0 takes its place, so whatever the field holds there cannot raise a clash. The
      // empty field name stands for the element itself.
      const Part parts[] = {{e.address, "", "the element"},
                            {e.children, "children", "the children list"},
                            {e.kind == ElementKind::needle && e.calibration_count ? e.calibration : 0u, "calibration",
                             "the calibration table"},
                            {e.failures, "failures", "the failure list"}};
      for (const Part &p : parts)
        if (const Gauge *o = shared(p.address))
          c.element_finding(Severity::error, Rule::element_chains, g, i, p.field, p.address,
                            std::string(p.what) + " at " + hex(p.address) + " is also " + whose(*o) +
                                "'s; no record is shared between gauges");
    }
  }
}

void check_calibration(Checker &c) {
  for (const Gauge &g : c.records().gauges) {
    for (std::size_t i = 0; i < g.elements_in_order.size(); ++i) {
      const Element &e = g.elements_in_order[i];
      if (e.kind != ElementKind::needle) continue;
      if (e.max_degrees_per_tick == 0)
        c.element_finding(Severity::error, Rule::calibration, g, i, "max_degrees_per_tick", e.address,
                          "max_degrees_per_tick is 0: the needle never turns");
      // Placed after the turn-rate test, which needs only the element record, and before
      // everything that reads the table.
      if (c.has_problem(DecodePart::calibration_table, static_cast<int>(g.index), static_cast<int>(i))) continue;
      if (e.calibration_count < 2) {
        c.element_finding(Severity::error, Rule::calibration, g, i, "calibration_count", e.address,
                          std::to_string(e.calibration_count) +
                              (e.calibration_count == 1 ? " entry" : " entries") +
                              "; a needle needs at least two to turn by");
        continue;
      }
      const auto &t = e.calibration_table;
      // Every non-finite value is reported, but one is enough to turn off the order test: a NaN
      // compares false with everything, so it would count as a fall.
      bool all_finite = true;
      for (std::size_t k = 0; k < t.size(); ++k) {
        if (std::isfinite(t[k].value)) continue;
        all_finite = false;
        c.element_finding(Severity::error, Rule::calibration, g, i, indexed("calibration", k) + ".value",
                          t[k].address, "value " + number_text(t[k].value) + " is not a finite number");
      }
      int direction = 0;  // +1 rising, -1 falling, once two values differ
      // The first unequal pair sets the direction and later pairs must follow it; equal neighbours
      // are passed over. Values 0, 10, 10, 5: k = 1 sets +1, k = 2 is skipped, k = 3 gives -1 and
      // is reported at calibration[3].
      for (std::size_t k = 1; all_finite && k < t.size(); ++k) {
        const double before = t[k - 1].value, now = t[k].value;
        if (now == before) continue;
        const int step = now > before ? 1 : -1;
        if (direction == 0) {
          direction = step;
          continue;
        }
        if (step != direction) {
          c.element_finding(Severity::error, Rule::calibration, g, i, indexed("calibration", k) + ".value",
                            t[k].address,
                            "value " + number_text(now) + (step > 0 ? " rises" : " falls") + " after " +
                                number_text(before) + " in a table whose values " +
                                (direction > 0 ? "rise" : "fall") + "; the values must all rise or all fall");
          break;
        }
      }
      for (std::size_t k = 0; k < t.size(); ++k) {
        // Equal neighbours with the same point are accepted; only a change of point makes a jump.
        // A NaN equals nothing, so it does not count as a repeat.
        if (k > 0 && t[k].value == t[k - 1].value &&
            (t[k].point.x != t[k - 1].point.x || t[k].point.y != t[k - 1].point.y))
          c.element_finding(Severity::warning, Rule::calibration, g, i, indexed("calibration", k), t[k].address,
                            "value " + number_text(t[k].value) + " again, at " + point_text(t[k].point) +
                                " where entry " + std::to_string(k - 1) + " has " + point_text(t[k - 1].point) +
                                ": the needle jumps between them");
        if (t[k].point.x == e.position.x && t[k].point.y == e.position.y)
          c.element_finding(Severity::warning, Rule::calibration, g, i, indexed("calibration", k), t[k].address,
                            "the point " + point_text(t[k].point) +
                                " lies on the needle's position, so it gives no direction");
      }
    }
  }
}

void check_failures_and_mouse_areas(Checker &c) {
  for (const Gauge &g : c.records().gauges) {
    const int gi = static_cast<int>(g.index);
    if (g.mouse_areas_address == 0 || c.has_problem(DecodePart::mouse_area_list, gi)) continue;
    const auto &areas = g.mouse_areas.entries;
    const std::size_t n = areas.size();
    auto area_finding = [&](Severity s, std::size_t k, const std::string &field, std::uint32_t address,
                            const std::string &message) {
      c.gauge_finding(s, Rule::failures_and_mouse_areas, g, "", indexed("mouse_areas", k) + field, address, message);
    };

    // The shape: one group begin, the click areas, one group end, the end.
    const std::string shape = "; the list is a group begin, the click areas, a group end and the list end";
    bool shaped = true;
    for (std::size_t k = 0; k < n && shaped; ++k) {
      // Position decides the kind: 1 first, 3 last, 2 between. Kinds 1, 2, 2, 3 pass; 1, 2, 2
      // fails at k = 2, where 3 is expected. Testing k == 0 first makes a lone entry a group begin
      // and leaves its missing end to the test after the loop.
      const std::uint32_t expected = k == 0 ? mouse_group_begin : k + 1 == n ? mouse_group_end : mouse_click_area;
      if (areas[k].kind == expected) continue;
      shaped = false;
      area_finding(Severity::error, k, ".kind", areas[k].address,
                   "kind " + kind_text(areas[k].kind) + " where " + (expected == mouse_click_area ? "a " : "the ") +
                       mouse_area_kind_name(expected) + " belongs" + shape);
    }
    // Reached with no entries or a single correct group begin. The finding uses index n and the
    // end entry's address, because that is where the missing entry belongs.
    if (shaped && n < 2)
      area_finding(Severity::error, n, ".kind", g.mouse_areas.end.address,
                   std::string("the list end comes where the ") + (n == 0 ? "group begin" : "group end") +
                       " belongs" + shape);

    // May be null, in which case the whole bounds test below is skipped, negative corners
    // included.
    const IndexedImage *face = c.face(g);
    for (std::size_t k = 0; k < n; ++k) {
      const MouseAreaEntry &a = areas[k];
      if (a.kind != mouse_click_area) continue;
      // Widened to 64 bits so that x + w and y + h cannot overflow for extreme box values.
      const long long x = a.box[0], y = a.box[1], w = a.box[2], h = a.box[3];
      const std::string box = "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + " x " +
                              std::to_string(h) + ")";
      if (w <= 0 || h <= 0)
        area_finding(Severity::error, k, ".box", a.address, "the box " + box + " has no area: nothing can click it");
      else if (face && (x < 0 || y < 0 || x + w > face->width || y + h > face->height))
        area_finding(Severity::error, k, ".box", a.address,
                     "the box " + box + " reaches outside the " + std::to_string(face->width) + " x " +
                         std::to_string(face->height) + " face");
      if (a.handler == 0)
        area_finding(Severity::error, k, ".handler", a.address, "the click area names no handler");
      else if (!c.in_code(a.handler))
        area_finding(Severity::error, k, ".handler", a.address,
                     "the handler at " + hex(a.handler) + " lies in " + c.where(a.handler) +
                         ", not in executable code");
      if (w <= 0 || h <= 0) continue;
      // Looks only at earlier entries, so a pair is met once and the warning falls on the later
      // area, the one that loses the clicks.
      for (std::size_t j = 0; j < k; ++j) {
        const MouseAreaEntry &b = areas[j];
        const long long bx = b.box[0], by = b.box[1], bw = b.box[2], bh = b.box[3];
        if (b.kind != mouse_click_area || bw <= 0 || bh <= 0) continue;
        // Right and bottom edges are exclusive. Boxes of width 10 at x = 0 and x = 10 only touch,
        // since 10 < 0 + 10 is false. With the second at x = 9 both x tests hold, and the boxes
        // overlap if their y ranges do as well.
        if (x < bx + bw && bx < x + w && y < by + bh && by < y + h) {
          area_finding(Severity::warning, k, ".box", a.address,
                       "the box " + box + " overlaps mouse_areas[" + std::to_string(j) +
                           "], which comes first and so takes the clicks in both");
          break;
        }
      }
    }
  }
}

}  // namespace gaugehost
