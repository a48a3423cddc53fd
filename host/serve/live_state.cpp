/*
 * Holds the state of a live panel: the variables, where each needle stands, each icon's frame and
 * the log of events that clicks sent. set_variable() and click() change only values; update() then
 * moves needles and icons towards them, one tick at a time. A gauge whose picture changed gets a
 * higher revision and a new entry in its `looks`, from which shown() tells a client's old picture
 * from the newest. Public calls lock `mutex_`, and the private helpers rely on their caller
 * holding it.
 */
#include "serve/live_state.h"

#include <nlohmann/json.hpp>

#include "format/errors.h"
#include "format/text.h"
#include "sim/click_area.h"
#include "sim/icon_callback.h"
#include "sim/routines.h"

namespace gaugehost {

namespace {

using nlohmann::json;

// Calls to this slot carry two words, the event and its value; click() logs and applies them, and
// only lists calls to other slots.
constexpr int send_event_slot = 36;
// Enough to read back what a session of clicking did; older ones drop off.
constexpr std::size_t events_kept = 200;
// Revisions remembered for patches: a few seconds of updates, so a client a
// little behind still gets a patch rather than the whole face.
constexpr std::size_t looks_kept = 64;

std::vector<CalibrationStop> stops_of(const Gauge &gauge, const Element &needle) {
  // Thrown while LiveState is being built, so no needle without a table ever reaches update().
  if (needle.calibration_table.empty())
    throw ModuleError("gauge \"" + printable(gauge.name) + "\": the needle at " + hex(needle.address) +
                      " has an empty calibration table: nothing to point at");
  std::vector<CalibrationStop> table;
  for (const CalibrationEntry &c : needle.calibration_table)
    table.push_back({double(c.point.x), double(c.point.y), c.value});
  return table;
}

}  // namespace

LiveState::LiveState(const Module &module, VariableValues start, std::vector<FaceSize> faces)
    : module_(module), values_(std::move(start)), frames_(make_icon_frame_source(module)) {
  for (const Gauge &g : module.records.gauges) {
    const unsigned index = static_cast<unsigned>(gauges_.size());
    // A gauge beyond the end of `faces` gets a default FaceSize.
    gauges_.push_back({.gauge = &g, .face = index < faces.size() ? std::move(faces[index]) : FaceSize{}});
    for (const Element &e : g.elements_in_order) {
      if (e.kind != ElementKind::static_image && e.variable.token != 0) shown_tokens_.insert(e.variable.token);
      if (e.kind == ElementKind::needle) {
        Needle n{.gauge = index, .element = &e, .table = stops_of(g, e)};
        // Needles start settled on their targets, so the panel opens without a swing from zero.
        n.target = n.shown = target_of(n);
        needles_.push_back(std::move(n));
      } else if (e.kind == ElementKind::icon) {
        icons_.push_back({.gauge = index, .element = &e});
      }
    }
  }
  for (Icon &icon : icons_) icon.frame = frame_of(icon);
  // Comes last because look_of() reads the finished needles and icons. Every gauge thus has at
  // least one look, which update() and shown() count on when they call back().
  for (std::size_t i = 0; i < gauges_.size(); ++i) gauges_[i].looks.push_back(look_of(static_cast<unsigned>(i)));
}

LiveState::~LiveState() = default;

// The unwrapped angle is what `shown` and `target` hold and what update() turns between; only
// looks and reported angles are normalized.
double LiveState::target_of(const Needle &n) const {
  return needle_angle(n.element->position.x, n.element->position.y, n.table,
                      variable_value(values_, n.element->variable.token))
      .unwrapped;
}

std::uint32_t LiveState::frame_of(Icon &icon) {
  // Once a fault is noted the callback is skipped for good. Callers can store the result either
  // way, since a faulted icon returns the frame it already has.
  if (!icon.fault.empty()) return icon.frame;
  try {
    const double value = variable_value(values_, icon.element->variable.token);
    return icon_frame(*icon.element, frames_->frame_index(*icon.element, value));
  } catch (const std::exception &e) {
    // A callback that faults once is not run again; its icon keeps its
    // frame and the state says why.
    icon.fault = printable(e.what());
    return icon.frame;
  }
}

std::optional<std::uint32_t> LiveState::frame_at(const Element &icon, double value) const {
  std::lock_guard lock(mutex_);
  for (const Icon &i : icons_) {
    // Icons are matched by address, so the argument must be the element in the module's own
    // records; a copy finds nothing and gives an empty result.
    if (i.element != &icon) continue;
    if (!i.fault.empty()) return std::nullopt;
    try {
      return icon_frame(icon, frames_->frame_index(icon, value));
    } catch (const std::exception &) {
      // the state names the callback's fault once an update meets it
      return std::nullopt;
    }
  }
  return std::nullopt;
}

nlohmann::json LiveState::state() const {
  std::lock_guard lock(mutex_);
  json values = json::object();
  for (std::uint32_t token : shown_tokens_) values[std::to_string(token)] = variable_value(values_, token);
  json gauges = json::array();
  for (std::size_t gi = 0; gi < gauges_.size(); ++gi) {
    json needles = json::array(), icons = json::array();
    for (const Needle &n : needles_) {
      // Needles of all gauges lie in one flat list, and their gauge index sorts them out here.
      if (n.gauge != gi) continue;
      needles.push_back({{"element", n.element->address},
                         {"token", n.element->variable.token},
                         {"angle", normalize_degrees(n.shown)},
                         {"target", normalize_degrees(n.target)},
                         {"unwrapped", n.shown},
                         {"target_unwrapped", n.target},
                         {"step", n.step},
                         {"settled", n.shown == n.target}});
    }
    for (const Icon &icon : icons_) {
      if (icon.gauge != gi) continue;
      // An icon's frames have consecutive resource ids: base 200 at frame 3 is reported as 203.
      json i = {{"element", icon.element->address},
                {"token", icon.element->variable.token},
                {"frame", icon.frame},
                {"resource_id", icon.element->resource_id + icon.frame}};
      if (!icon.fault.empty()) i["fault"] = icon.fault;
      icons.push_back(i);
    }
    gauges.push_back({{"index", gi}, {"revision", gauges_[gi].revision}, {"needles", needles}, {"icons", icons}});
  }
  json events = json::array();
  for (const LoggedEvent &e : events_)
    events.push_back({{"seq", e.seq},
                      {"tick", e.tick},
                      {"gauge", e.gauge},
                      {"area", e.area},
                      {"event", e.event},
                      {"value", e.value},
                      {"effect", e.effect}});
  return {{"tick", tick_}, {"values", values}, {"gauges", gauges}, {"events_sent", events_sent_},
          {"events", events}};
}

void LiveState::set_variable(std::uint32_t token, double value) {
  std::lock_guard lock(mutex_);
  // Checked before the write, so a refused token leaves no entry in `values_`. An accepted value
  // shows on the gauges only from the next update().
  if (!shown_tokens_.contains(token))
    throw RequestError(404, "no gauge of this module shows token " + std::to_string(token));
  values_[token] = value;
}

// Needs `mutex_` held, as click() does. Unlike set_variable() it also writes tokens that no gauge
// shows.
std::string LiveState::apply_event(std::uint32_t event, std::uint32_t value) {
  const SimulatorEvent *e = find_event(event);
  if (!e) return "";  // an event the stand-in simulator does nothing with
  const double before = variable_value(values_, e->token);
  const double after = event_result(*e, before, value);
  values_[e->token] = after;
  return "token " + std::to_string(e->token) + " " + number_text(before) + " -> " + number_text(after);
}

nlohmann::json LiveState::click(unsigned index, long long x, long long y) {
  std::lock_guard lock(mutex_);
  if (index >= gauges_.size())
    throw RequestError(404, "no gauge " + std::to_string(index) + " (the module has " +
                                std::to_string(gauges_.size()) + ")");
  const GaugeView &view = gauges_[index];
  // Coordinates run from 0 to one less than the size: on a face 200 wide, 199 is the last column
  // and 200 is refused.
  if (x < 0 || y < 0 || x >= view.face.width || y >= view.face.height)
    throw RequestError(400, "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off the " +
                                std::to_string(view.face.width) + " x " + std::to_string(view.face.height) +
                                " face of gauge " + std::to_string(index));
  const Gauge &g = *view.gauge;
  json out = {{"gauge", index}, {"x", x}, {"y", y}, {"area", 0}, {"events", json::array()}};
  // The hit is counted from 1, with 0 for no area, hence the -1 when the entry is read.
  const std::size_t hit = hit_click_area(g, x, y);
  if (hit == 0) return out;
  const MouseAreaEntry &area = g.mouse_areas.entries[hit - 1];
  out["area"] = hit;
  // An area without a handler is still reported, with no events.
  if (area.handler == 0) return out;

  // Opened at the first click that has a handler to run, then reused for later ones.
  if (!click_box_) click_box_ = open_module_sandbox(module_);
  // The handler runs to its end before any recorded call is acted on, so if run_routine() throws,
  // no value has changed and nothing is logged.
  const SandboxResult r =
      run_routine(*click_box_, area.handler, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)},
                  "the click handler of area " + std::to_string(hit) + " of \"" + printable(g.name) + "\"");
  out["result"] = r.eax;
  json services = json::array();
  for (const ServiceCallRecord &c : r.service_calls) {
    // The size test also guards args[0] and args[1] below.
    if (c.slot != send_event_slot || c.args.size() != 2) {
      services.push_back({{"slot", c.slot}, {"args", c.args}});
      continue;
    }
    LoggedEvent e{.seq = ++events_sent_, .tick = tick_, .gauge = index, .area = hit,
                  .event = c.args[0], .value = c.args[1]};
    // Applied in the order the handler made the calls, so each event starts from the value the one
    // before it left.
    e.effect = apply_event(e.event, e.value);
    out["events"].push_back({{"seq", e.seq}, {"event", e.event}, {"value", e.value}, {"effect", e.effect}});
    events_.push_back(std::move(e));
    // Only the log is trimmed: the 201st event pushes out the oldest, while `events_sent_` and the
    // sequence numbers keep counting.
    if (events_.size() > events_kept) events_.pop_front();
  }
  if (!services.empty()) out["services"] = services;
  return out;
}

GaugeLook LiveState::look_of(unsigned gauge) const {
  GaugeLook look{.revision = gauges_[gauge].revision};
  // Angles are stored normalized, so needle positions a whole number of turns apart give the same
  // look.
  for (const Needle &n : needles_)
    if (n.gauge == gauge) look.angles[n.element->address] = normalize_degrees(n.shown);
  for (const Icon &icon : icons_)
    if (icon.gauge == gauge) look.frames[icon.element->address] = icon.frame;
  return look;
}

void LiveState::update() {
  std::lock_guard lock(mutex_);
  // Revisions can rise several times in one tick, once per moved needle and once per changed icon.
  // Comparing with these copies afterwards yields one look per gauge: two moved needles take
  // revision 7 to 9, and 8 is never stored.
  std::vector<std::uint64_t> before;
  for (const GaugeView &view : gauges_) before.push_back(view.revision);
  ++tick_;
  for (Needle &n : needles_) {
    n.target = target_of(n);
    const double before = n.shown;
    n.shown = turn_towards(n.shown, n.target, n.element->max_degrees_per_tick);
    n.step = n.shown - before;
    // A needle at rest has a step of 0 and leaves the revision alone, so an idle gauge needs no
    // new picture.
    if (n.step != 0) ++gauges_[n.gauge].revision;
  }
  for (Icon &icon : icons_) {
    // The new frame is compared before it is stored, so an icon whose value changed but whose
    // frame did not causes no redraw.
    const std::uint32_t frame = frame_of(icon);
    if (frame != icon.frame) ++gauges_[icon.gauge].revision;
    icon.frame = frame;
  }
  last_moved_.clear();
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    GaugeView &view = gauges_[i];
    if (view.revision == before[i]) continue;
    // Read before the push below, while back() is still the look from before this tick; that is
    // the revision an up-to-date client shows. Gauges that cannot be drawn are left out here but
    // still get their looks.
    if (view.face.missing.empty()) last_moved_.emplace_back(static_cast<unsigned>(i), view.looks.back().revision);
    view.looks.push_back(look_of(static_cast<unsigned>(i)));
    // At most 64 looks stay; a client asking from an older revision finds none and gets the whole
    // face.
    if (view.looks.size() > looks_kept) view.looks.pop_front();
  }
}

std::vector<std::pair<unsigned, std::uint64_t>> LiveState::last_moved() const {
  std::lock_guard lock(mutex_);
  return last_moved_;
}

void LiveState::require_gauge(unsigned index, bool drawable) const {
  // Tested first, so the face below is read only for an index that exists. It takes no lock
  // itself, because its callers already hold `mutex_`.
  if (index >= gauges_.size()) throw RequestError(404, "no gauge " + std::to_string(index));
  if (drawable && !gauges_[index].face.missing.empty())
    throw RequestError(404, "gauge " + std::to_string(index) + " cannot be drawn: " + gauges_[index].face.missing);
}

void LiveState::require_drawable(unsigned index) const {
  std::lock_guard lock(mutex_);
  require_gauge(index, true);
}

std::uint64_t LiveState::revision(unsigned index) const {
  std::lock_guard lock(mutex_);
  require_gauge(index);
  return gauges_[index].revision;
}

LiveState::Shown LiveState::shown(unsigned index, std::uint64_t from) const {
  std::lock_guard lock(mutex_);
  require_gauge(index, true);
  const GaugeView &view = gauges_[index];
  // The newest look, the values and the older look are all picked under one lock, so no update()
  // can fall between them.
  Shown shown{.newest = view.looks.back(), .values = values_};
  // `from` stays empty when the client already has the newest revision as well as when its
  // revision is forgotten; PictureCache answers both with the whole face.
  if (from != shown.newest.revision)
    for (const GaugeLook &look : view.looks)
      if (look.revision == from) shown.from = look;
  return shown;
}

}  // namespace gaugehost
