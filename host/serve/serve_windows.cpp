#include "serve/serve_windows.h"

#include <nlohmann/json.hpp>

#include "draw/png_io.h"
#include "format/gauge_names.h"
#include "format/text.h"

namespace gaugehost {

namespace {

using nlohmann::json;

std::string lowered(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string key_of(int number) { return "gauge" + std::string(number < 10 ? "0" : "") + std::to_string(number); }

}  // namespace

LiveWindows::LiveWindows(const std::string &panel_cfg, std::vector<std::filesystem::path> gauge_folders,
                         VariableValues start)
    : folders_(std::move(gauge_folders)), start_(std::move(start)), file_(read_panel_file(panel_cfg)),
      modules_(folders_.empty() ? default_gauge_folders(file_.folder()) : folders_) {
  if (file_.config.windows.empty()) throw PanelFileError(file_.name + " has no [WindowNN] section");
  std::lock_guard lock(mutex_);
  rebuild();
}

LiveWindows::~LiveWindows() = default;

std::string LiveWindows::name() const {
  std::lock_guard lock(mutex_);
  return file_.name;
}

void LiveWindows::rebuild() {
  ++revision_;
  json windows = json::array();
  backgrounds_.clear();
  for (std::size_t wi = 0; wi < file_.config.windows.size(); ++wi) {
    const PanelWindow &w = file_.config.windows[wi];
    const PanelWindowDrawing d = draw_panel_window(file_, w, modules_, start_, 1, /*draw_gauges=*/false);
    backgrounds_.push_back(std::make_shared<const std::string>(encode_png(d.image)));
    json gauges = json::array();
    for (const PanelGaugeDrawn &g : d.gauges) {
      const GaugePlacement &p = *g.placement;
      json entry = {{"key", key_of(p.number)},
                    {"number", p.number},
                    {"line", p.line + 1},
                    {"label", printable(p.module + (p.gauge.empty() ? "" : "!" + p.gauge))},
                    {"rect", {g.rect.left, g.rect.top, g.rect.width, g.rect.height}},
                    {"x", p.x},
                    {"y", p.y},
                    {"size_written", p.width.has_value()},
                    {"module", -1},
                    {"gauge", -1}};
      // The design size as drawn, W and H filled in where the line leaves them out.
      entry["width"] = std::max(1, static_cast<int>(std::lround(g.rect.width / d.layout.x_scale)));
      entry["height"] = std::max(1, static_cast<int>(std::lround(g.rect.height / d.layout.y_scale)));
      if (p.width) entry["width"] = *p.width;
      if (p.height) entry["height"] = *p.height;
      std::string why;
      PanelModules::Opened *opened = g.gauge ? modules_.open(p.module, why) : nullptr;
      if (opened) {
        const std::string name = lowered(p.module);
        std::size_t m = 0;
        while (m < module_names_.size() && module_names_[m] != name) ++m;
        if (m == module_names_.size()) {
          module_names_.push_back(name);
          panels_.push_back(std::make_unique<LivePanel>(opened->module, start_));
        }
        entry["module"] = m;
        entry["gauge"] = g.gauge - opened->module.records.gauges.data();
      } else {
        entry["problem"] = printable(g.problem.empty() ? why : g.problem);
      }
      gauges.push_back(entry);
    }
    json problems = json::array();
    for (const PanelProblem &p : d.problems)
      problems.push_back(printable(file_.name + " line " + std::to_string(p.line) + ": " + p.reason));
    windows.push_back({{"index", wi},
                       {"number", w.number},
                       {"section", printable(w.section)},
                       {"title", printable(w.title)},
                       {"ident", printable(w.ident)},
                       {"width", d.layout.pixels.width},
                       {"height", d.layout.pixels.height},
                       {"x_scale", d.layout.x_scale},
                       {"y_scale", d.layout.y_scale},
                       {"background", "/api/window/" + std::to_string(wi) + "/background.png?r=" + std::to_string(revision_)},
                       {"problems", problems},
                       {"gauges", gauges}});
  }
  json modules = json::array();
  for (std::size_t m = 0; m < panels_.size(); ++m) modules.push_back(panels_[m]->description());
  json problems = json::array();
  for (const PanelProblem &p : file_.config.problems)
    problems.push_back(printable(file_.name + " line " + std::to_string(p.line) + ": " + p.reason));
  description_ = std::make_unique<json>(json{{"panel", printable(file_.name)},
                                             {"revision", revision_},
                                             {"updates_per_second", updates_per_second},
                                             {"problems", problems},
                                             {"windows", windows},
                                             {"modules", modules}});
}

json LiveWindows::description() const {
  std::lock_guard lock(mutex_);
  return *description_;
}

json LiveWindows::state() const {
  std::vector<LivePanel *> panels;
  {
    std::lock_guard lock(mutex_);
    for (const auto &p : panels_) panels.push_back(p.get());
  }
  json modules = json::array();
  std::uint64_t tick = 0;
  for (LivePanel *p : panels) {
    modules.push_back(p->state());
    tick = std::max<std::uint64_t>(tick, modules.back()["tick"].get<std::uint64_t>());
  }
  return {{"tick", tick}, {"modules", modules}};
}

json LiveWindows::find_gauge(const std::string &name) const {
  std::lock_guard lock(mutex_);
  const std::size_t bang = name.find('!');
  const std::string module = bang == std::string::npos ? "" : lowered(name.substr(0, bang));
  const std::string gauge = bang == std::string::npos ? name : name.substr(bang + 1);
  std::vector<json> found;
  std::string why;
  for (std::size_t m = 0; m < panels_.size(); ++m) {
    if (!module.empty() && module_names_[m] != module) continue;
    try {
      const Gauge &g = require_gauge(panels_[m]->module(), gauge);
      found.push_back({{"module", m}, {"gauge", g.index}, {"name", printable(g.name)}});
    } catch (const UsageError &e) {
      why = e.what();
    }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    if (!module.empty() && why.empty())
      throw RequestError(404, "no module \"" + printable(name.substr(0, bang)) + "\" on this panel");
    throw RequestError(404, why.empty() ? "no module on this panel can be shown" : why);
  }
  std::string names;
  for (const json &f : found)
    names += (names.empty() ? "" : ", ") + module_names_[f["module"].get<std::size_t>()] + "!" +
             f["name"].get<std::string>();
  throw RequestError(404, "gauge \"" + printable(name) + "\" is in more than one module (" + names +
                              "); give MODULE!GAUGE");
}

LivePanel &LiveWindows::module_panel(unsigned module) {
  std::lock_guard lock(mutex_);
  if (module >= panels_.size()) throw RequestError(404, "no module " + std::to_string(module) + " on this panel");
  return *panels_[module];
}

void LiveWindows::set_variable(std::uint32_t token, double value) {
  std::vector<LivePanel *> panels;
  {
    std::lock_guard lock(mutex_);
    for (const auto &p : panels_) panels.push_back(p.get());
  }
  bool shown = false;
  for (LivePanel *p : panels) {
    try {
      p->set_variable(token, value);
      shown = true;
    } catch (const RequestError &e) {
      if (e.status() != 404) throw;
    }
  }
  if (!shown) throw RequestError(404, "no gauge on this panel shows token " + std::to_string(token));
}

json LiveWindows::click(unsigned module, unsigned gauge, long long x, long long y) {
  LivePanel &clicked = module_panel(module);
  json result = clicked.click(gauge, x, y);
  if (!result.value("events", json::array()).empty()) {
    // What the click changed reaches the other modules' gauges too.
    const json values = clicked.state()["values"];
    std::vector<LivePanel *> others;
    {
      std::lock_guard lock(mutex_);
      for (const auto &p : panels_)
        if (p.get() != &clicked) others.push_back(p.get());
    }
    for (LivePanel *p : others)
      for (const auto &[token, value] : values.items()) {
        try {
          p->set_variable(static_cast<std::uint32_t>(std::stoul(token)), value.get<double>());
        } catch (const RequestError &) {
          // not shown there
        }
      }
  }
  return result;
}

void LiveWindows::update() {
  std::vector<LivePanel *> panels;
  {
    std::lock_guard lock(mutex_);
    for (const auto &p : panels_) panels.push_back(p.get());
  }
  for (LivePanel *p : panels) p->update();
}

std::shared_ptr<const std::string> LiveWindows::background_png(unsigned index) const {
  std::lock_guard lock(mutex_);
  if (index >= backgrounds_.size()) throw RequestError(404, "no window " + std::to_string(index) + " on this panel");
  return backgrounds_[index];
}

json LiveWindows::save(int window, int gauge, const NewPlacement &place) {
  std::lock_guard lock(mutex_);
  const PanelWindow *w = nullptr;
  for (const PanelWindow &candidate : file_.config.windows)
    if (candidate.number == window) w = &candidate;
  if (!w) throw RequestError(404, file_.name + " has no window " + std::to_string(window));
  if (!w->find_gauge(gauge)) throw RequestError(404, "[" + w->section + "] has no line " + key_of(gauge) + " that could be read");
  try {
    file_ = save_moved_gauge(file_, *w, gauge, place);
  } catch (const PanelChangedError &e) {
    throw RequestError(409, e.what());
  } catch (const PanelEditError &e) {
    throw RequestError(400, e.what());
  }
  rebuild();
  return *description_;
}

json LiveWindows::reload() {
  std::lock_guard lock(mutex_);
  PanelFile again = read_panel_file(file_.path.string());
  again.name = file_.name;
  file_ = std::move(again);
  rebuild();
  return *description_;
}

}  // namespace gaugehost
