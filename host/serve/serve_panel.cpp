#include "serve/serve_panel.h"

#include <pthread.h>
#include <signal.h>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <latch>
#include <optional>

#include "format/errors.h"
#include "sim/icon_callback.h"
#include "sim/routines.h"
#include "draw/png_io.h"
#include "format/text.h"

namespace gaugehost {

// The click verb's hit test (verb_click.cpp), so that a click on the page
// lands in the same area as `gaugehost click` at that point.
std::size_t hit_click_area(const Gauge &gauge, long long x, long long y);

namespace {

using nlohmann::json;

constexpr std::uint32_t mouse_area_group_begin = 1;
constexpr std::uint32_t mouse_area_click = 2;
constexpr int send_event_slot = 36;
// Enough to read back what a session of clicking did; older ones drop off.
constexpr std::size_t events_kept = 200;
// Revisions remembered for patches: a few seconds of updates, so a client a
// little behind still gets a patch rather than the whole face.
constexpr std::size_t looks_kept = 64;
// An update's steps drawn side by side; a fourth is under a millisecond.
constexpr std::size_t step_drawing_threads = 4;

std::vector<CalibrationStop> stops_of(const Gauge &gauge, const Element &needle) {
  if (needle.calibration_table.empty())
    throw ModuleError("gauge \"" + printable(gauge.name) + "\": the needle at " + hex(needle.address) +
                      " has an empty calibration table: nothing to point at");
  std::vector<CalibrationStop> table;
  for (const CalibrationEntry &c : needle.calibration_table)
    table.push_back({double(c.point.x), double(c.point.y), c.value});
  return table;
}

// A slider step that puts about a thousand stops on the range and lands on
// round numbers: 10 over 0 to 10000, 0.001 over 0 to 1.
double slider_step(double low, double high) {
  const double span = high - low;
  if (!(span > 0) || !std::isfinite(span)) return 1;
  return std::pow(10.0, std::floor(std::log10(span)) - 3);
}

// The tooltip text id of a gauge: its first group begin's help_id.
std::uint32_t help_id_of(const Gauge &gauge) {
  for (const MouseAreaEntry &a : gauge.mouse_areas.entries)
    if (a.kind == mouse_area_group_begin) return a.help_id;
  return 0;
}

// Draws the frames the last update chose, so the picture and the state the
// page reads agree, whatever the callback would say now.
class ChosenFrames final : public IconFrameSource {
 public:
  explicit ChosenFrames(std::map<std::uint32_t, std::uint32_t> frames) : frames_(std::move(frames)) {}
  double frame_index(const Element &icon, double) override {
    const auto it = frames_.find(icon.address);
    return it == frames_.end() ? 0.0 : double(it->second);
  }

 private:
  std::map<std::uint32_t, std::uint32_t> frames_;
};

std::string json_text(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

LivePanel::LivePanel(const Module &module, VariableValues start)
    : module_(module), values_(std::move(start)), frames_(make_icon_frame_source(module)),
      bitmaps_(std::make_unique<ModuleBitmaps>(module.pe)) {
  {
    // The drawers take no signals: a stop signal is the server's to take.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    step_drawers_ = std::make_unique<boost::asio::thread_pool>(step_drawing_threads);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  for (const Gauge &g : module.records.gauges) {
    const unsigned index = static_cast<unsigned>(gauges_.size());
    GaugeView view;
    view.gauge = &g;
    try {
      // Only the size is wanted here; the icons' callbacks run below, where
      // a fault is noted instead of ending the server.
      VariableFrameSource by_value;
      const GaugeDrawing d = compose_gauge(g, *bitmaps_, values_, by_value);
      view.width = d.image.width;
      view.height = d.image.height;
    } catch (const MissingBitmap &e) {
      view.missing = printable(e.what());  // drawn as a placeholder; the rest still works
    }
    gauges_.push_back(view);
    for (const Element &e : g.elements_in_order) {
      if (e.kind != ElementKind::static_image && e.variable.token != 0) shown_tokens_.insert(e.variable.token);
      if (e.kind == ElementKind::needle) {
        Needle n{.gauge = index, .element = &e, .table = stops_of(g, e)};
        n.target = n.shown = target_of(n);
        needles_.push_back(std::move(n));
      } else if (e.kind == ElementKind::icon) {
        icons_.push_back({.gauge = index, .element = &e});
      }
    }
  }
  for (Icon &icon : icons_) icon.frame = frame_of(icon);
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    rendered_.push_back(std::make_unique<RenderCache>());
    gauges_[i].looks.push_back(look_of(static_cast<unsigned>(i)));
  }
  describe();
}

LivePanel::~LivePanel() = default;

double LivePanel::target_of(const Needle &n) const {
  return needle_angle(n.element->position.x, n.element->position.y, n.table,
                      variable_value(values_, n.element->variable.token))
      .unwrapped;
}

std::uint32_t LivePanel::frame_of(Icon &icon) {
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

void LivePanel::describe() {
  json gauges = json::array();
  for (std::size_t gi = 0; gi < gauges_.size(); ++gi) {
    const GaugeView &view = gauges_[gi];
    const Gauge &g = *view.gauge;
    json areas = json::array();
    for (std::size_t i = 0; i < g.mouse_areas.entries.size(); ++i) {
      const MouseAreaEntry &a = g.mouse_areas.entries[i];
      if (a.kind != mouse_area_click) continue;
      areas.push_back({{"area", i + 1},
                       {"box", {a.box[0], a.box[1], a.box[2], a.box[3]}},
                       {"cursor", a.cursor},
                       {"has_handler", a.handler != 0}});
    }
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
      if (e.kind != ElementKind::static_image && e.variable.token != 0 &&
          std::find(tokens.begin(), tokens.end(), e.variable.token) == tokens.end())
        tokens.push_back(e.variable.token);
    }
    for (std::uint32_t token : tokens) {
      // A slider over every needle table on the token, across the module;
      // a selector when only icons show it.
      bool any_needle = false;
      double low = 0, high = 0;
      std::uint32_t frames = 0;
      const Icon *first_icon = nullptr;
      for (const Needle &n : needles_) {
        if (n.element->variable.token != token) continue;
        for (const CalibrationStop &s : n.table) {
          low = any_needle ? std::min(low, s.value) : s.value;
          high = any_needle ? std::max(high, s.value) : s.value;
          any_needle = true;
        }
      }
      for (const Icon &icon : icons_) {
        if (icon.element->variable.token != token) continue;
        frames = std::max(frames, icon.element->frame_count);
        if (!first_icon) first_icon = &icon;
      }
      json c = {{"token", token}, {"name", variable_name(token)}, {"meaning", variable_meaning(token)}};
      if (any_needle) {
        c["kind"] = "slider";
        c["min"] = low;
        c["max"] = high;
        c["step"] = slider_step(low, high);
      } else {
        // One value per frame; where a callback picks the frame, each
        // option says which frame it gives.
        c["kind"] = "selector";
        json options = json::array();
        for (std::uint32_t v = 0; v < std::max<std::uint32_t>(frames, 1) && v < 64; ++v) {
          json option = {{"value", v}};
          if (first_icon && first_icon->fault.empty()) {
            try {
              option["frame"] = icon_frame(*first_icon->element, frames_->frame_index(*first_icon->element, v));
            } catch (const std::exception &) {
              // the state names the callback's fault once an update meets it
            }
          }
          options.push_back(option);
        }
        c["options"] = options;
      }
      controls.push_back(c);
    }
    json entry = {{"index", gi},
                  {"name", printable(g.name)},
                  {"width", view.width},
                  {"height", view.height},
                  {"help_id", help_id_of(g)},
                  {"click_areas", areas},
                  {"needles", needles},
                  {"icons", icons},
                  {"controls", controls}};
    if (!view.missing.empty()) entry["missing"] = view.missing;
    gauges.push_back(entry);
  }

  std::string title = module_.pe.name();
  if (const auto slash = title.rfind('/'); slash != std::string::npos) title.erase(0, slash + 1);
  std::string about;
  for (const VersionStringTable &t : module_.pe.version().string_tables)
    for (const auto &[key, text] : t.strings)
      if (key == "FileDescription" || key == "FileVersion") about += (about.empty() ? "" : " \u00b7 ") + text;

  json events = json::array();
  for (const SimulatorEvent &e : simulator_events())
    events.push_back({{"event", e.event}, {"token", e.token}, {"meaning", e.meaning}});
  description_ = std::make_unique<json>(json{{"module", printable(title)},
                                             {"about", printable(about)},
                                             {"updates_per_second", updates_per_second},
                                             {"simulator_events", events},
                                             {"gauges", gauges}});
  // Checked once here: a name that is not UTF-8 is written with U+FFFD.
  *description_ = json::parse(json_text(*description_));
}

const nlohmann::json &LivePanel::description() const { return *description_; }

nlohmann::json LivePanel::state() const {
  std::lock_guard lock(mutex_);
  json values = json::object();
  for (std::uint32_t token : shown_tokens_) values[std::to_string(token)] = variable_value(values_, token);
  json gauges = json::array();
  for (std::size_t gi = 0; gi < gauges_.size(); ++gi) {
    json needles = json::array(), icons = json::array();
    for (const Needle &n : needles_) {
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

void LivePanel::set_variable(std::uint32_t token, double value) {
  std::lock_guard lock(mutex_);
  if (!shown_tokens_.contains(token))
    throw RequestError(404, "no gauge of this module shows token " + std::to_string(token));
  values_[token] = value;
}

std::string LivePanel::apply_event(std::uint32_t event, std::uint32_t value) {
  const SimulatorEvent *e = find_event(event);
  if (!e) return "";  // an event the stand-in simulator does nothing with
  const double before = variable_value(values_, e->token);
  const double after = event_result(*e, before, value);
  values_[e->token] = after;
  return "token " + std::to_string(e->token) + " " + number_text(before) + " -> " + number_text(after);
}

nlohmann::json LivePanel::click(unsigned index, long long x, long long y) {
  std::lock_guard lock(mutex_);
  if (index >= gauges_.size())
    throw RequestError(404, "no gauge " + std::to_string(index) + " (the module has " +
                                std::to_string(gauges_.size()) + ")");
  const GaugeView &view = gauges_[index];
  if (x < 0 || y < 0 || x >= view.width || y >= view.height)
    throw RequestError(400, "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off the " +
                                std::to_string(view.width) + " x " + std::to_string(view.height) +
                                " face of gauge " + std::to_string(index));
  const Gauge &g = *view.gauge;
  json out = {{"gauge", index}, {"x", x}, {"y", y}, {"area", 0}, {"events", json::array()}};
  const std::size_t hit = hit_click_area(g, x, y);
  if (hit == 0) return out;
  const MouseAreaEntry &area = g.mouse_areas.entries[hit - 1];
  out["area"] = hit;
  if (area.handler == 0) return out;

  if (!click_box_) click_box_ = open_module_sandbox(module_);
  const SandboxResult r =
      run_routine(*click_box_, area.handler, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)},
                  "the click handler of area " + std::to_string(hit) + " of \"" + printable(g.name) + "\"");
  out["result"] = r.eax;
  json services = json::array();
  for (const ServiceCallRecord &c : r.service_calls) {
    if (c.slot != send_event_slot || c.args.size() != 2) {
      services.push_back({{"slot", c.slot}, {"args", c.args}});
      continue;
    }
    LoggedEvent e{.seq = ++events_sent_, .tick = tick_, .gauge = index, .area = hit,
                  .event = c.args[0], .value = c.args[1]};
    e.effect = apply_event(e.event, e.value);
    out["events"].push_back({{"seq", e.seq}, {"event", e.event}, {"value", e.value}, {"effect", e.effect}});
    events_.push_back(std::move(e));
    if (events_.size() > events_kept) events_.pop_front();
  }
  if (!services.empty()) out["services"] = services;
  return out;
}

LivePanel::Look LivePanel::look_of(unsigned gauge) const {
  Look look{.revision = gauges_[gauge].revision};
  for (const Needle &n : needles_)
    if (n.gauge == gauge) look.angles[n.element->address] = normalize_degrees(n.shown);
  for (const Icon &icon : icons_)
    if (icon.gauge == gauge) look.frames[icon.element->address] = icon.frame;
  return look;
}

void LivePanel::update() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> before;
  for (const GaugeView &view : gauges_) before.push_back(view.revision);
  ++tick_;
  for (Needle &n : needles_) {
    n.target = target_of(n);
    const double before = n.shown;
    n.shown = turn_towards(n.shown, n.target, n.element->max_degrees_per_tick);
    n.step = n.shown - before;
    if (n.step != 0) ++gauges_[n.gauge].revision;
  }
  for (Icon &icon : icons_) {
    const std::uint32_t frame = frame_of(icon);
    if (frame != icon.frame) ++gauges_[icon.gauge].revision;
    icon.frame = frame;
  }
  last_moved_.clear();
  for (std::size_t i = 0; i < gauges_.size(); ++i) {
    GaugeView &view = gauges_[i];
    if (view.revision == before[i]) continue;
    if (view.missing.empty()) last_moved_.emplace_back(static_cast<unsigned>(i), view.looks.back().revision);
    view.looks.push_back(look_of(static_cast<unsigned>(i)));
    if (view.looks.size() > looks_kept) view.looks.pop_front();
  }
}

std::uint64_t LivePanel::gauge_revision(unsigned index) const {
  std::lock_guard lock(mutex_);
  if (index >= gauges_.size()) throw RequestError(404, "no gauge " + std::to_string(index));
  return gauges_[index].revision;
}

void LivePanel::require_drawable(unsigned index) const {
  std::lock_guard lock(mutex_);
  if (index >= gauges_.size()) throw RequestError(404, "no gauge " + std::to_string(index));
  if (!gauges_[index].missing.empty())
    throw RequestError(404, "gauge " + std::to_string(index) + " cannot be drawn: " + gauges_[index].missing);
}

// The whole face is the step from no revision at all, drawn and shared the
// same way.
LivePanel::Picture LivePanel::gauge_png(unsigned index) {
  const Patch whole = gauge_patch(index, 0);
  return {whole.png, whole.revision};
}

const FaceRegion &LivePanel::inked(std::uint32_t resource_id, const IndexedImage &image) {
  std::lock_guard lock(inked_mutex_);
  auto it = inked_.find(resource_id);
  if (it == inked_.end()) it = inked_.emplace(resource_id, inked_part(image)).first;
  return it->second;
}

// Pixels differ between two looks only where a needle or an icon that
// changed lay in either: every other layer is drawn alike in both. A turned
// needle is a thin slant across its square, so it is followed in bands of
// rows, each as wide as the needle there in either look; boxes that overlap
// are then made one, so each face pixel is sent once.
std::vector<FaceRegion> LivePanel::moved_regions(const Gauge &gauge, const Look &from, const Look &to) {
  constexpr int band = 8;
  std::vector<FaceRegion> boxes;
  for (const Element &e : gauge.elements_in_order) {
    if (e.kind == ElementKind::needle) {
      const auto a = from.angles.find(e.address), b = to.angles.find(e.address);
      if (a == from.angles.end() || b == to.angles.end() || a->second == b->second) continue;
      const IndexedImage *image = bitmaps_->find(e.resource_id);
      if (!image) continue;  // compose_gauge says so
      const FaceRegion &part = inked(e.resource_id, *image);
      std::map<int, FaceRegion> rows;  // by band, both looks together
      for (const double angle : {a->second, b->second})
        for (const FaceRegion &r : turned_bands(*image, e.pivot, e.position, angle, &part, band)) {
          FaceRegion &row = rows[r.y >= 0 ? r.y / band : -((band - 1 - r.y) / band)];
          row = row.united(r);
        }
      for (const auto &[row, r] : rows) boxes.push_back(r);
    } else if (e.kind == ElementKind::icon) {
      const auto a = from.frames.find(e.address), b = to.frames.find(e.address);
      if (a == from.frames.end() || b == to.frames.end() || a->second == b->second) continue;
      FaceRegion moved;
      for (const std::uint32_t frame : {a->second, b->second}) {
        const IndexedImage *image = bitmaps_->find(e.resource_id + frame);
        if (!image) continue;
        const FaceRegion &part = inked(e.resource_id + frame, *image);
        // The face is at most 8192 pixels a side, so anything beyond this
        // lies off it whatever the record says.
        const std::int64_t left = std::int64_t{e.position.x} - e.pivot.x + part.x;
        const std::int64_t top = std::int64_t{e.position.y} - e.pivot.y + part.y;
        if (part.empty() || left < -16384 || top < -16384 || left > 16384 || top > 16384) continue;
        moved = moved.united({int(left), int(top), part.width, part.height});
      }
      if (!moved.empty()) boxes.push_back(moved);
    }
  }
  const auto overlap = [](const FaceRegion &a, const FaceRegion &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < boxes.size() && !merged; ++j)
        if (overlap(boxes[i], boxes[j])) {
          boxes[i] = boxes[i].united(boxes[j]);
          boxes.erase(boxes.begin() + std::ptrdiff_t(j));
          merged = true;
        }
  }
  return boxes;
}

LivePanel::Patch LivePanel::gauge_patch(unsigned index, std::uint64_t from) {
  require_drawable(index);
  RenderCache &cache = *rendered_[index];
  std::lock_guard cache_lock(cache.mutex);
  std::optional<Look> start;
  Look newest;
  VariableValues values;
  {
    std::lock_guard lock(mutex_);
    const GaugeView &view = gauges_[index];
    newest = view.looks.back();
    std::erase_if(cache.patches, [&](const Patch &p) { return p.revision != newest.revision; });
    for (const Patch &p : cache.patches)
      if (p.asked_from == from) return p;
    if (from != newest.revision)
      for (const Look &look : view.looks)
        if (look.revision == from) start = look;
    values = values_;
  }
  const Gauge &gauge = *gauges_[index].gauge;
  const FaceRegion whole{0, 0, gauges_[index].width, gauges_[index].height};
  Patch patch{.revision = newest.revision, .asked_from = from, .regions = {whole}};
  if (!start && cache.png && cache.revision == newest.revision) {
    patch.png = cache.png;
    return patch;
  }
  RgbaImage image;
  {
    ChosenFrames chosen(newest.frames);
    if (!start) {
      image = compose_gauge(gauge, *bitmaps_, values, chosen, &newest.angles).image;
    } else {
      patch.from = from;
      patch.regions.clear();
      for (const FaceRegion &r : moved_regions(gauge, *start, newest))
        if (const FaceRegion in = r.clipped(whole.width, whole.height); !in.empty()) patch.regions.push_back(in);
      // Nothing that shows moved (a needle turned and back): one pixel
      // stands for "as you were".
      if (patch.regions.empty()) patch.regions.push_back({0, 0, 1, 1});
      // The regions one under another, each at the left edge; what lies
      // right of a narrower one is never laid on the face.
      int width = 0, height = 0;
      for (const FaceRegion &r : patch.regions) width = std::max(width, r.width), height += r.height;
      image = RgbaImage(width, height);
      for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
      int top = 0;
      for (const FaceRegion &r : patch.regions) {
        const RgbaImage part = compose_gauge(gauge, *bitmaps_, values, chosen, &newest.angles, &r).image;
        for (int y = 0; y < part.height; ++y)
          std::copy_n(&part.rgba[part.offset(0, y)], std::size_t(part.width) * 4, &image.rgba[image.offset(0, top + y)]);
        top += r.height;
      }
    }
  }
  // A step, mostly inside a dial, goes as RGB when it can; the whole face
  // keeps one form, as /api/gauge/N.png has always sent it.
  patch.png = std::make_shared<const std::string>(encode_png(image, /*opaque_as_rgb=*/start.has_value()));
  if (!start) {
    cache.png = patch.png;
    cache.revision = patch.revision;
  }
  // Clients a revision or two apart ask from different ones; a few kept.
  if (cache.patches.size() == 8) cache.patches.erase(cache.patches.begin());
  cache.patches.push_back(patch);
  return patch;
}

std::vector<std::pair<unsigned, LivePanel::Patch>> LivePanel::last_steps() {
  std::vector<std::pair<unsigned, std::uint64_t>> moved;
  {
    std::lock_guard lock(mutex_);
    moved = last_moved_;
  }
  // Side by side, so the update goes out when the slowest is drawn.
  std::vector<std::optional<Patch>> drawn(moved.size());
  std::latch done(static_cast<std::ptrdiff_t>(moved.size()));
  for (std::size_t i = 0; i < moved.size(); ++i)
    boost::asio::post(*step_drawers_, [&, i] {
      try {
        drawn[i] = gauge_patch(moved[i].first, moved[i].second);
      } catch (const std::exception &) {
        // Not drawn this time: the page asks for it, and that answer says why.
      }
      done.count_down();
    });
  done.wait();
  std::vector<std::pair<unsigned, Patch>> steps;
  for (std::size_t i = 0; i < moved.size(); ++i)
    if (drawn[i]) steps.emplace_back(moved[i].first, std::move(*drawn[i]));
  return steps;
}

}  // namespace gaugehost
