/*
 * Walks the module's records from the linkage through each gauge to its mouse areas and its chain
 * of elements, noting every stretch of memory as a labelled span. A snapshot pairs those spans
 * with copies of their bytes, and a later one is compared span by span, leaving out the bytes the
 * host may write. The labels are more than message text, since they decide which bytes are left
 * out. A similar walk gathers the handlers and callbacks to be called. Spans point into live
 * memory, so the module must stay loaded while they are in use.
 */
#include "record_snapshot.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

using namespace gauge;

namespace {

// The count is in records and the stored size in bytes. A null pointer adds no span, so optional
// tables need no test by the caller.
template <typename T>
void add(std::vector<RecordSpan> &spans, const T *p, std::uint32_t count, const char *what) {
  if (p) spans.push_back({reinterpret_cast<const std::uint8_t *>(p), sizeof(T) * count, what});
}

// The type tag picks the full structure; an unknown type is covered only as far as the common
// header.
std::uint32_t element_size(const ElementHeader &e) {
  switch (e.element_type) {
    case element_static_image: return sizeof(StaticImageElement);
    case element_needle: return sizeof(NeedleElement);
    case element_icon: return sizeof(IconElement);
  }
  return sizeof(ElementHeader);
}

// Byte ranges inside a span that the host may write: [offset, offset + 8).
bool host_owned(const RecordSpan &span, std::uint32_t offset) {
  // Labels are matched by text, so renaming one in record_spans would turn its exemption off. Here
  // only the four bytes at offsets 4 to 7 are exempt, within the first entry.
  if (std::strcmp(span.what, "ImportTable") == 0) return offset >= 4 && offset < 8;
  if (std::strcmp(span.what, "needle") == 0 || std::strcmp(span.what, "icon") == 0)
    return offset >= 0x48 && offset < 0x50;
  return false;
}

}  // namespace

std::vector<RecordSpan> record_spans(ModuleLinkage *linkage, ImportEntry *imports) {
  std::vector<RecordSpan> spans;
  add(spans, linkage, 1, "Linkage");
  add(spans, imports, 2, "ImportTable");
  // Elements may share a failure list, as the Tachometer's face and long hand do; the set keeps
  // such a list to one span.
  std::set<const void *> seen;
  for (GaugeHeader *g : linkage->gauges) {
    if (!g) continue;
    add(spans, g, 1, "header");
    spans.push_back({reinterpret_cast<const std::uint8_t *>(g->name),
                     static_cast<std::uint32_t>(std::strlen(g->name) + 1), "name"});
    MouseArea *m = g->mouse_areas;
    // Counts up to the end marker, and the span then takes in the marker too: three areas give
    // four records. With no table the count stays 0 and add skips it.
    std::uint32_t areas = 0;
    while (m && m[areas].kind != mouse_list_end) ++areas;
    add(spans, m, areas + 1, "mouse areas");
    for (ElementList *list = g->elements; list;) {
      add(spans, list, 1, "element list");
      // Each list contributes its first element, whose children are the next list down; a null
      // entry ends the chain.
      ElementHeader *e = list->elements[0];
      if (!e) break;
      spans.push_back({reinterpret_cast<const std::uint8_t *>(e), element_size(*e),
                       e->element_type == element_needle ? "needle"
                       : e->element_type == element_icon ? "icon"
                                                         : "static image"});
      if (e->failures && seen.insert(e->failures).second) {
        std::uint32_t n = 0;
        while (e->failures[n].failure_code != 0) ++n;
        add(spans, e->failures, n + 1, "failure list");
      }
      if (e->element_type == element_needle) {
        auto *needle = reinterpret_cast<NeedleElement *>(e);
        // This table's length comes from the needle's own count, not from an end record.
        add(spans, needle->calibration, needle->calibration_count, "calibration");
      }
      list = e->children;
    }
  }
  return spans;
}

RecordSnapshot take_snapshot(ModuleLinkage *linkage, ImportEntry *imports) {
  RecordSnapshot s;
  s.spans = record_spans(linkage, imports);
  // Copies are pushed in span order, so bytes[i] always belongs to spans[i].
  for (const RecordSpan &span : s.spans) s.bytes.emplace_back(span.start, span.start + span.size);
  return s;
}

std::vector<std::string> snapshot_differences(const RecordSnapshot &before, const RecordSnapshot &now) {
  std::vector<std::string> out;
  // Spans are paired by index, which means nothing once the counts differ.
  if (before.spans.size() != now.spans.size()) {
    out.push_back("the records no longer walk the same way");
    return out;
  }
  for (std::size_t i = 0; i < now.spans.size(); ++i) {
    const RecordSpan &span = now.spans[i];
    for (std::uint32_t off = 0; off < span.size; ++off) {
      if (host_owned(span, off)) continue;
      // Reads the memory as it is now through the span, against the earlier copy.
      if (span.start[off] != before.bytes[i][off]) {
        char line[96];
        std::snprintf(line, sizeof line, "%s at 0x%08x changed at offset 0x%x", span.what,
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(span.start)), off);
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

// Handlers are not merged: one named by two mouse areas is listed twice.
ModuleCallables module_callables(ModuleLinkage *linkage) {
  ModuleCallables c;
  for (GaugeHeader *g : linkage->gauges) {
    if (!g) continue;
    for (MouseArea *m = g->mouse_areas; m && m->kind != mouse_list_end; ++m)
      if (m->handler) c.click_handlers.push_back(m->handler);
    for (ElementList *list = g->elements; list && list->elements[0];) {
      ElementHeader *e = list->elements[0];
      if (e->element_type == element_icon) {
        auto *icon = reinterpret_cast<IconElement *>(e);
        // The icon is kept beside its callback because the caller passes its address as the
        // argument and checks the result against its frame count.
        if (icon->value_callback) c.value_callbacks.emplace_back(icon, icon->value_callback);
      }
      list = e->children;
    }
  }
  return c;
}
