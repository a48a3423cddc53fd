// The Volt/Amp records in place: the needle's two-entry table and one-record
// failure list, and the knob icon over the cover with one frame, no token and
// no callback.
#include <cstring>

#include "probe.h"

using namespace gauge;

PROBE_GROUP(volt_amp) {
  const ExpectedGauge want = {
      .name = "Volt/Amp",
      .table_index = 9,
      .chain =
          {
              {.type = element_static_image, .resource_id = 6144, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_needle, .resource_id = 6147, .position = {126, 126},
               .pivot = {51, 13}, .failures = {{20, 0}}, .token = 752,
               .calibration = {{49, 82, 0.0}, {202, 170, 30.0}}, .max_degrees_per_tick = 6},
              {.type = element_static_image, .resource_id = 6153, .position = {0, 0},
               .pivot = {0, 0}, .failures = {}},
              {.type = element_icon, .resource_id = 6156, .position = {78, 202}, .pivot = {0, 0},
               .failures = {}, .token = 0, .frame_count = 1, .value_callback = nullptr},
          },
      .mouse_areas = tooltip_only_mouse_areas(0),
  };
  check_gauge(probe, want);

  // The knob's one frame is 6156; its neighbour 6157 is in the module but no
  // frame of it. Both knob images and both needle copies load through the
  // real loader, at the sizes the records' pivots are drawn for.
  struct Bitmap {
    int id, width, height;
  } const bitmaps[] = {{6147, 150, 25}, {6150, 150, 25}, {6156, 22, 22}, {6157, 22, 22}};
  for (const Bitmap &b : bitmaps) {
    HRSRC found = FindResourceA(probe.module, MAKEINTRESOURCEA(b.id), MAKEINTRESOURCEA(2));
    if (!probe.check(found != nullptr, "bitmap %d is not a resource of the module", b.id))
      continue;
    const auto *info = static_cast<const BITMAPINFOHEADER *>(
        LockResource(LoadResource(probe.module, found)));
    probe.check(info && info->biWidth == b.width && info->biHeight == b.height &&
                    info->biBitCount == 8,
                "bitmap %d is not %d x %d at 8 bits", b.id, b.width, b.height);
  }

  // 6150 is the needle again, byte for byte.
  HRSRC needle = FindResourceA(probe.module, MAKEINTRESOURCEA(6147), MAKEINTRESOURCEA(2));
  HRSRC copy = FindResourceA(probe.module, MAKEINTRESOURCEA(6150), MAKEINTRESOURCEA(2));
  if (needle && copy) {
    const DWORD size = SizeofResource(probe.module, needle);
    probe.check(size == SizeofResource(probe.module, copy) &&
                    std::memcmp(LockResource(LoadResource(probe.module, needle)),
                                LockResource(LoadResource(probe.module, copy)), size) == 0,
                "bitmap 6150 is not a byte-for-byte copy of 6147");
  }
}
