// Shared colour tables: a group of images quantized as one picture.
#include "palette_groups.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace art {

namespace {

// Keeps the groups of images that must share one colour table and quantizes each group as a single
// picture. Registrations append name lists to one static list, which is built on first use because
// they can run before main in any order. quantize_image() looks an image up there, draws the rest
// of its group, and has quantize_together() stack the canvases, quantize once and slice the rows
// apart.
std::vector<std::vector<std::string>> &groups() {
  static std::vector<std::vector<std::string>> all;
  return all;
}

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "painter: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

PaletteGroupRegistration::PaletteGroupRegistration(std::vector<std::string> names) {
  groups().push_back(std::move(names));
}

std::vector<std::string> palette_group_of(const std::string &name) {
  // The first group holding the name wins, and the caller gets a copy.
  for (const std::vector<std::string> &group : groups())
    if (std::find(group.begin(), group.end(), name) != group.end()) return group;
  return {};
}

std::vector<IndexedImage> quantize_together(const std::vector<const Canvas *> &canvases) {
  // The widest canvas sets the width and the heights add up: 40x20 and 30x10 stack to 40x30, the
  // second starting at row 20.
  int width = 0, height = 0;
  for (const Canvas *c : canvases) {
    width = std::max(width, c->width());
    height += c->height();
  }
  // The canvases one under another, their pixels copied exactly (alpha
  // included), on a picture whose spare width stays transparent.
  Canvas stacked(width, height, 0);
  cairo_t *cr = cairo_create(stacked.surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  int top = 0;
  for (const Canvas *c : canvases) {
    cairo_surface_flush(c->surface());
    // The source offset must match the rectangle below, or the canvas would be copied shifted.
    cairo_set_source_surface(cr, c->surface(), 0, top);
    cairo_rectangle(cr, 0, top, c->width(), c->height());
    cairo_fill(cr);
    top += c->height();
  }
  cairo_destroy(cr);
  cairo_surface_flush(stacked.surface());

  // Quantizing is by colour alone, never by neighbourhood, so each image's
  // rows of the stacked result are exactly that image indexed into the table.
  const IndexedImage all = quantize(stacked);
  std::vector<IndexedImage> out;
  top = 0;
  for (const Canvas *c : canvases) {
    IndexedImage image;
    image.width = c->width();
    image.height = c->height();
    image.palette = all.palette;
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
      // Rows are as wide as the stack, not the image. In the 40x30 example the second image starts
      // at pixel 20 * 40 = 800 and takes 30 pixels from each row.
      const auto row = all.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * width;
      image.pixels.insert(image.pixels.end(), row, row + image.width);
    }
    out.push_back(std::move(image));
    top += c->height();
  }
  return out;
}

IndexedImage quantize_image(const ImageSpec &image, const Canvas &canvas,
                            std::uint32_t (*seed_of)(const char *name)) {
  const std::vector<std::string> group = palette_group_of(image.name);
  if (group.empty()) return quantize(canvas);

  const std::vector<ImageSpec> images = registered_images();
  // Owned through pointers, so the addresses in canvases stay valid as this vector grows.
  std::vector<std::unique_ptr<Canvas>> partners;
  std::vector<const Canvas *> canvases;
  std::size_t self = 0;
  for (const std::string &name : group) {
    if (name == image.name) {
      // Remembers where this image falls in the group's order. Keeping that order for each member
      // gives the same stack, and so the same table, whichever one is being painted.
      self = canvases.size();
      canvases.push_back(&canvas);
      continue;
    }
    auto partner = std::find_if(images.begin(), images.end(),
                             [&](const ImageSpec &s) { return name == s.name; });
    if (partner == images.end())
      fail("image " + std::string(image.name) + " shares its colour table with " + name +
           ", which is not registered");
    // Seeded from the partner's own name, so it matches the canvas drawn when that partner is
    // painted itself.
    partners.push_back(std::make_unique<Canvas>(partner->width, partner->height, seed_of(partner->name)));
    partner->draw(*partners.back());
    canvases.push_back(partners.back().get());
  }
  // The partners' indexed images are dropped; they served only to shape the table.
  return quantize_together(canvases)[self];
}

}  // namespace art
