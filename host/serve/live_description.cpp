/*
 * Builds the JSON that describes a module's live panel, gauge by gauge, from the module's records
 * and the LiveState. Each gauge's elements are walked in drawing order, giving its needles, its
 * icons and a list of distinct tokens, and each token then gets one control whose range comes from
 * the whole module. Selector options go through LiveState::frame_at, which may run icon callbacks.
 * The finished description is written out and parsed again, so the result holds only valid UTF-8.
 */
#include "serve/live_description.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "format/text.h"
#include "sim/click_area.h"

namespace gaugehost {

namespace {

using nlohmann::json;

constexpr std::uint32_t mouse_area_group_begin = 1;

// A slider step that puts about a thousand stops on the range and lands on
// round numbers: 10 over 0 to 10000, 0.001 over 0 to 1.
double slider_step(double low, double high) {
  // Rounding the logarithm down gives 1000 to nearly 10000 stops: a span of 360 has logarithm
  // 2.56, so the step is 10 to the power -1, or 0.1, and the slider has 3600 stops.
  const double span = high - low;
  // Written as !(span > 0) so that NaN is caught along with a zero span, as from a table whose
  // entries share one value. The logarithm would be useless for either.
  if (!(span > 0) || !std::isfinite(span)) return 1;
  return std::pow(10.0, std::floor(std::log10(span)) - 3);
}

// The tooltip text id of a gauge: its first group begin's help_id.
std::uint32_t help_id_of(const Gauge &gauge) {
  for (const MouseAreaEntry &a : gauge.mouse_areas.entries)
    if (a.kind == mouse_area_group_begin) return a.help_id;
  // 0 when the gauge has no group begin.
  return 0;
}

json click_areas_of(const Gauge &g) {
  json areas = json::array();
  for (std::size_t i = 0; i < g.mouse_areas.entries.size(); ++i) {
    const MouseAreaEntry &a = g.mouse_areas.entries[i];
    if (a.kind != mouse_area_click) continue;
    // The number counts entries of every kind from 1, matching the area LiveState::click()
    // reports. With a group begin first and a click area second, the click area is number 2.
    areas.push_back({{"area", i + 1},
                     {"box", {a.box[0], a.box[1], a.box[2], a.box[3]}},
                     {"cursor", a.cursor},
                     {"has_handler", a.handler != 0}});
  }
  return areas;
}

// The control for a variable: a slider over every needle table on the
// token, across the module; a selector when only icons show it.
json control_of(const Module &module, const LiveState &state, std::uint32_t token) {
  // The scan covers every gauge, not just the one being described, so a token shown on two gauges
  // gets the same control on both.
  bool any_needle = false;
  double low = 0, high = 0;
  std::uint32_t frames = 0;
  const Element *first_icon = nullptr;
  for (const Gauge &g : module.records.gauges)
    for (const Element &e : g.elements_in_order) {
      if (e.variable.token != token) continue;
      if (e.kind == ElementKind::needle) {
        for (const CalibrationEntry &s : e.calibration_table) {
          // The first value replaces the initial 0; otherwise a table from 100 to 200 would give a
          // slider starting at 0.
          low = any_needle ? std::min(low, s.value) : s.value;
          high = any_needle ? std::max(high, s.value) : s.value;
          any_needle = true;
        }
      } else if (e.kind == ElementKind::icon) {
        // The icon with the most frames sets the number of options, while the first icon found
        // supplies the frame each option names.
        frames = std::max(frames, e.frame_count);
        if (!first_icon) first_icon = &e;
      }
    }
  json c = {{"token", token}, {"name", variable_name(token)}, {"meaning", variable_meaning(token)}};
  // Needles win over icons: a token shown by both gets a slider.
  if (any_needle) {
    c["kind"] = "slider";
    c["min"] = low;
    c["max"] = high;
    c["step"] = slider_step(low, high);
    return c;
  }
  // One value per frame; where a callback picks the frame, each option says
  // which frame it gives.
  c["kind"] = "selector";
  json options = json::array();
  // At least one option, even with a frame count of 0, and at most 64, which bounds how many times
  // a callback is asked. A count of 3 gives values 0, 1 and 2.
  for (std::uint32_t v = 0; v < std::max<std::uint32_t>(frames, 1) && v < 64; ++v) {
    json option = {{"value", v}};
    // frame_at() is empty when the callback faults; the option is still offered, without a
    // "frame".
    if (first_icon)
      if (const auto frame = state.frame_at(*first_icon, v)) option["frame"] = *frame;
    options.push_back(option);
  }
  c["options"] = options;
  return c;
}

json gauge_of(const Module &module, const LiveState &state, unsigned index) {
  const Gauge &g = module.records.gauges[index];
  const FaceSize &face = state.face(index);
  json needles = json::array(), icons = json::array(), controls = json::array();
  std::vector<std::uint32_t> tokens;  // in drawing order, each once
  for (const Element &e : g.elements_in_order) {
    if (e.kind == ElementKind::needle)
      needles.push_back({{"element", e.address},
                         {"token", e.variable.token},
                         {"resource_id", e.resource_id},
                         {"max_degrees_per_tick", e.max_degrees_per_tick}});
    if (e.kind == ElementKind::icon)
      icons.push_back({{"element", e.address},
                       {"token", e.variable.token},
                       {"resource_id", e.resource_id},
                       {"frame_count", e.frame_count},
                       {"value_callback", e.value_callback != 0}});
    // The same test as LiveState's constructor uses for its shown tokens, so every control offered
    // here is one that set_variable() accepts. The linear search keeps drawing order, which a set
    // would lose.
    if (e.kind != ElementKind::static_image && e.variable.token != 0 &&
        std::find(tokens.begin(), tokens.end(), e.variable.token) == tokens.end())
      tokens.push_back(e.variable.token);
  }
  for (std::uint32_t token : tokens) controls.push_back(control_of(module, state, token));
  json entry = {{"index", index},
                {"name", printable(g.name)},
                {"width", face.width},
                {"height", face.height},
                {"help_id", help_id_of(g)},
                {"click_areas", click_areas_of(g)},
                {"needles", needles},
                {"icons", icons},
                {"controls", controls}};
  // Present only when the face cannot be drawn; it carries the reason.
  if (!face.missing.empty()) entry["missing"] = face.missing;
  return entry;
}

}  // namespace

nlohmann::json describe_live_panel(const Module &module, const LiveState &state) {
  json gauges = json::array();
  for (unsigned i = 0; i < state.gauge_count(); ++i) gauges.push_back(gauge_of(module, state, i));

  std::string title = module.pe.name();
  // Keeps what follows the last slash; a name without one stays whole.
  if (const auto slash = title.rfind('/'); slash != std::string::npos) title.erase(0, slash + 1);
  std::string about;
  // Matching texts are joined in table order with a middle dot, so a module with several string
  // tables can contribute each text more than once.
  for (const VersionStringTable &t : module.pe.version().string_tables)
    for (const auto &[key, text] : t.strings)
      if (key == "FileDescription" || key == "FileVersion") about += (about.empty() ? "" : " \u00b7 ") + text;

  json events = json::array();
  for (const SimulatorEvent &e : simulator_events())
    events.push_back({{"event", e.event}, {"token", e.token}, {"meaning", e.meaning}});
  const json description = {{"module", printable(title)},
                            {"about", printable(about)},
                            {"updates_per_second", updates_per_second},
                            {"simulator_events", events},
                            {"gauges", gauges}};
  // Checked once here: a name that is not UTF-8 is written with U+FFFD.
  return json::parse(description.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace gaugehost
