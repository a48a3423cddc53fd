// What never changes about a module's live panel, as GET /api/panel sends
// it: the gauges, their sizes, click areas, tooltips, needles and icons, one
// control per variable they show, and the stand-in simulator's events.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "format/records.h"
#include "serve/live_state.h"

namespace gaugehost {

// Made once, when the panel opens: a selector's options ask the icons'
// callbacks which frame each value gives. Text that is not UTF-8 is written
// with U+FFFD.
nlohmann::json describe_live_panel(const Module &module, const LiveState &state);

}  // namespace gaugehost
