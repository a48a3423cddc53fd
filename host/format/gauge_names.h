// The gauge a person means by a name, as the command line's GAUGE and the
// live panel's /gauge/NAME take it.
#pragma once

#include <string>

#include "format/records.h"

namespace gaugehost {

// The gauge of exactly that name; else the one of that name in another
// case; else, for digits alone, the gauge at that index of the gauge table;
// else the one gauge whose name begins with `name` in any case. An
// ambiguous prefix is a UsageError listing the gauges it fits; no match one
// listing every gauge.
const Gauge &require_gauge(const Module &module, const std::string &name);

}  // namespace gaugehost
