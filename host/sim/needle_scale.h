// A needle's calibration table read as a scale: each entry's direction, the
// turn from the entry before, which ends are stops, and the range of values
// it spans. The calibration sheet draws it and the sweep ramps over it.
//
// Both need a table that makes a scale: at least two entries, and no two
// neighbouring entries on one value (such a step has no length to divide
// its turn by, so the needle would jump across it). Anything else is a
// ModuleError naming the needle and the entries.
#pragma once

#include <cstdint>
#include <vector>

#include "format/records.h"

namespace gaugehost {

struct ScaleEntry {
  double value = 0;
  FacePoint point;
  double direction = 0;  // dial degrees, [0, 360)
  double along = 0;      // turned from the first entry, counting every turn
  double turn = 0;       // clockwise turn from the entry before (0 for the first)
};

struct NeedleScale {
  const Element *needle = nullptr;
  std::vector<ScaleEntry> entries;  // in table order
  // The first two or last two entries on one face point: the needle holds
  // there for every value beyond that end.
  bool stop_at_first = false;
  bool stop_at_last = false;
  double lowest = 0;   // smallest and largest value in the table
  double highest = 0;
  // How far the needle bitmap reaches from its pivot: where its tip points.
  double reach = 0;
};

// The scale of `needle`, one of `gauge`'s needles. `reach` is the needle
// bitmap's width from its pivot, or 0 when the caller has no bitmap.
NeedleScale needle_scale(const Gauge &gauge, const Element &needle, double reach = 0);

// Every needle of `gauge`, in drawing order; the first needle whose table
// is no scale ends in its ModuleError.
std::vector<NeedleScale> gauge_scales(const Gauge &gauge);

// "needle 2 (bitmap 5894) of gauge "Tachometer"": how messages name a needle.
std::string needle_label(const Gauge &gauge, const Element &needle);

}  // namespace gaugehost
