// The table of registered images, filled before main by each ART_IMAGE.
#include "registry.h"

#include <algorithm>
#include <cstring>

namespace art {

namespace {

std::vector<ImageSpec> &table() {
  static std::vector<ImageSpec> images;
  return images;
}

}  // namespace

ImageRegistration::ImageRegistration(ImageSpec image) { table().push_back(std::move(image)); }

std::vector<ImageSpec> registered_images() {
  std::vector<ImageSpec> images = table();
  std::sort(images.begin(), images.end(),
            [](const ImageSpec &a, const ImageSpec &b) { return std::strcmp(a.name, b.name) < 0; });
  return images;
}

}  // namespace art
