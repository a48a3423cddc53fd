// Bitmaps: every image an element names exists and is the 8-bit DIB the
// host draws, with black at entry 0 for see-through; and the elements fit
// their images and their faces.
#include <set>

#include "check/rules.h"
#include "format/byte_view.h"
#include "format/text.h"

namespace gaugehost {

namespace {

// An icon's frames take consecutive ids inside its gauge's block of 256.
constexpr std::uint32_t most_frames = 256;

std::string size_text(const IndexedImage &image) {
  return std::to_string(image.width) + " x " + std::to_string(image.height);
}

bool is_black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

}  // namespace

// Takes each element through stages: frame count, existence of the bitmaps, the images themselves,
// then the fit of pivot, position and size. An element that fails one of the first two stages
// skips the rest, because the later ones rely on ids known to exist.
void check_bitmaps(Checker &c) {
  std::set<std::uint32_t> judged;  // each image's own faults are said once, at the first element naming it

  for (const Gauge &g : c.records().gauges) {
    const IndexedImage *face = c.face(g);
    for (std::size_t i = 0; i < g.elements_in_order.size(); ++i) {
      const Element &e = g.elements_in_order[i];
      auto finding = [&](Severity s, const std::string &field, const std::string &message) {
        c.element_finding(s, Rule::bitmaps, g, i, field, e.address, message);
      };

      // Needles and static images count as a single frame, so the loops below serve all kinds of
      // element.
      std::uint32_t frames = 1;
      if (e.kind == ElementKind::icon) {
        if (e.frame_count == 0) {
          finding(Severity::error, "frame_count", "the icon has no frames to show");
          continue;
        }
        // This limit also bounds the two frame loops below, as frame_count comes straight from the
        // module and could be huge.
        if (e.frame_count > most_frames) {
          finding(Severity::error, "frame_count",
                  std::to_string(e.frame_count) + " frames; a gauge's block of bitmap ids holds 256");
          continue;
        }
        frames = e.frame_count;
      }

      std::vector<std::uint32_t> missing;
      for (std::uint32_t k = 0; k < frames; ++k) {
        // Added in 64 bits so that a large resource_id cannot wrap round to a small, existing id.
        // Ids above 0xFFFF count as missing: resource_id 0xFFFF with two frames gives 0x10000 for
        // the second.
        const std::uint64_t id = std::uint64_t{e.resource_id} + k;
        if (id > 0xFFFF || !c.pe().find_resource(resource_type_bitmap, static_cast<std::uint32_t>(id)))
          missing.push_back(k);
      }
      if (!missing.empty()) {
        std::string list;
        // Names the first four missing ids and counts the others: an icon at 6156 with all six
        // frames missing reads "6156, 6157, 6158, 6159 and 2 more".
        for (std::size_t n = 0; n < missing.size() && n < 4; ++n)
          list += (n ? ", " : "") + std::to_string(std::uint64_t{e.resource_id} + missing[n]);
        if (missing.size() > 4) list += " and " + std::to_string(missing.size() - 4) + " more";
        const std::string what = e.kind == ElementKind::icon
                                     ? "frame bitmap" + std::string(missing.size() > 1 ? "s " : " ") + list + " of " +
                                           std::to_string(frames)
                                     : "bitmap " + list;
        finding(Severity::error, "resource_id",
                what + (missing.size() > 1 ? " do" : " does") + " not exist in the module's resources");
        continue;
      }

      for (std::uint32_t k = 0; k < frames; ++k) {
        // The 32-bit sum cannot overflow here, since every frame id was found to be at most 0xFFFF
        // above.
        const std::uint32_t id = e.resource_id + k;
        // insert reports false for an id already seen, so an image shared by several elements is
        // examined only once.
        if (!judged.insert(id).second) continue;
        const std::string name = "bitmap " + std::to_string(id);
        const IndexedImage *image = c.bitmap(id);
        if (!image) {
          finding(Severity::error, "resource_id", c.bitmap_problem(id));
          continue;
        }
        // An 8-bit DIB may carry fewer than 256 colours; the host draws
        // with a full table, and a short one leaves the rest undefined.
        const Resource *r = c.pe().find_resource(resource_type_bitmap, id);
        const ByteView bytes(r->bytes(), 0, name + " offset");
        // Offset 32 of the DIB's info header is its count of colours used, where 0 stands for the
        // full 256 of an 8-bit image.
        const std::uint32_t colours = bytes.u32(32, name + " colours used");
        if (colours != 0 && colours != 256)
          finding(Severity::error, "resource_id", name + " has a colour table of " + std::to_string(colours) +
                                                      " entries, not 256");
        const Rgb zero = image->palette[0];
        if (!is_black(zero))
          finding(Severity::error, "resource_id",
                  name + " has colour table entry 0 (" + std::to_string(zero.r) + ", " + std::to_string(zero.g) +
                      ", " + std::to_string(zero.b) + "), not black; entry 0 is the see-through colour");
        std::vector<bool> used(256, false);
        for (std::uint8_t p : image->pixels) used[p] = true;
        // Starts at 1 because entry 0 is meant to be black. An unused black entry does no harm and
        // is passed over, and the break limits the warning to the first offending entry of each
        // image.
        for (unsigned n = 1; n < 256; ++n) {
          if (!used[n] || !is_black(image->palette[n])) continue;
          finding(Severity::warning, "resource_id",
                  name + " paints with colour table entry " + std::to_string(n) +
                      ", which is pure black as well: those pixels look see-through and are not");
          break;
        }
      }

      // The fit is judged on the first frame only, also for an icon with several. A null image has
      // had its error already, either just now or at an earlier element with the same id.
      const IndexedImage *image = c.bitmap(e.resource_id);
      if (!image) continue;
      // Valid pivots run from 0 to width - 1 and height - 1, so x = 126 is already outside a
      // bitmap 126 pixels wide.
      if (e.pivot.x < 0 || e.pivot.y < 0 || e.pivot.x >= image->width || e.pivot.y >= image->height)
        finding(Severity::warning, "pivot",
                "the pivot (" + std::to_string(e.pivot.x) + ", " + std::to_string(e.pivot.y) +
                    ") lies outside the " + size_text(*image) + " bitmap " + std::to_string(e.resource_id));
      // Element 0 is the face itself and has nothing to be compared with. After this, needles are
      // checked by position and static images by size, while icons have no check against the face.
      if (!face || i == 0) continue;
      if (e.kind == ElementKind::needle &&
          (e.position.x < 0 || e.position.y < 0 || e.position.x >= face->width || e.position.y >= face->height))
        finding(Severity::warning, "position",
                "the needle's position (" + std::to_string(e.position.x) + ", " + std::to_string(e.position.y) +
                    ") lies outside the " + size_text(*face) + " face");
      if (e.kind == ElementKind::static_image && (image->width != face->width || image->height != face->height))
        finding(Severity::warning, "resource_id",
                "the cover is " + size_text(*image) + " and its face " + size_text(*face) +
                    ": a cover is laid over the whole face");
    }
  }
}

}  // namespace gaugehost
