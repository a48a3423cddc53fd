// Images whose colour tables must be one and the same table. Each image is
// still drawn on its own canvas; the group is quantized as one picture, so
// the one table fits them all, and each image gets its own pixels back
// indexed into it.
//
//   ART_SHARED_PALETTE(fuel_selector_vertical, "fuel_selector_pointer_off",
//                      "fuel_selector_pointer_both");
//
// An image belongs to at most one group; an image in none is quantized alone,
// exactly as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "painter_bitmap.h"
#include "registry.h"

namespace art {

struct PaletteGroupRegistration {
  explicit PaletteGroupRegistration(std::vector<std::string> names);
};

// The names of the images that share `name`'s table, `name` itself among
// them, in the order the group lists them; empty when it is in no group.
std::vector<std::string> palette_group_of(const std::string &name);

// One colour table fitted to every canvas, and each canvas indexed into it.
// The table is the one quantize() would choose for the canvases stacked into
// one picture.
std::vector<IndexedImage> quantize_together(const std::vector<const Canvas *> &canvases);

// The painter's step from a drawn canvas to its indexed image: quantize()
// for an image in no group; for one in a group, the other images of the
// group are drawn as well (each with its own seed, from `seed_of`) and the
// image comes back indexed into the group's table. Ends the painter with a
// message when the group names an image that is not registered.
IndexedImage quantize_image(const ImageSpec &image, const Canvas &canvas,
                            std::uint32_t (*seed_of)(const char *name));

}  // namespace art

#define ART_SHARED_PALETTE(group, ...)                                         \
  static const ::art::PaletteGroupRegistration art_palette_group_##group(      \
      std::vector<std::string>{__VA_ARGS__})
