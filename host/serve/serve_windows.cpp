/*
 * Serves a whole panel.cfg: rebuild turns the file last read into day and night backgrounds,
 * problem lines, one LivePanel per module its drawn gauges use, and one JSON description. Saves
 * and reloads replace file_ and then call rebuild, which raises revision_, and that number ties a
 * page's edits and picture addresses to the build they came from. One mutex guards this state.
 * State, variables, clicks and updates hold it just long enough to collect the panels, then work
 * on them without it.
 */
#include "serve/serve_windows.h"

#include <nlohmann/json.hpp>

#include "draw/png_io.h"
#include "draw/screen.h"
#include "format/gauge_names.h"
#include "format/records.h"
#include "format/text.h"
#include "panel/panel_paths.h"
#include "serve/screen_json.h"

#include <algorithm>
#include <set>

namespace gaugehost {

namespace {

using nlohmann::json;

// Changes A to Z and nothing else, so the result does not depend on the locale and bytes of other
// characters pass through unchanged. Module and gauge names are compared through it.
std::string lowered(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Pads to two digits: 7 gives gauge07, 12 gives gauge12 and 123 gives gauge123.
std::string key_of(int number) { return "gauge" + std::string(number < 10 ? "0" : "") + std::to_string(number); }

}  // namespace

LiveWindows::LiveWindows(const std::string &panel_cfg, std::vector<std::filesystem::path> gauge_folders,
                         VariableValues start)
    : folders_(std::move(gauge_folders)), start_(std::move(start)), file_(read_panel_file(panel_cfg)),
      modules_(folders_.empty() ? default_gauge_folders(file_.folder()) : folders_) {
  // A file without windows ends the construction here, before anything is drawn. A later save or
  // reload does not come through this test.
  if (file_.config.windows.empty()) throw PanelFileError(file_.name + " has no [WindowNN] section");
  // rebuild takes no lock itself and expects its caller to hold mutex_; the constructor keeps to
  // the same rule as save, save_edits and reload.
  std::lock_guard lock(mutex_);
  rebuild();
}

LiveWindows::~LiveWindows() = default;

std::string LiveWindows::name() const {
  std::lock_guard lock(mutex_);
  return file_.name;
}

namespace {

// The gauge a problem's line names: the window's gauge on that line, or
// one the line's own gaugeNN= key numbers (a second gaugeNN, a line that
// could not be read); -1 when it names none.
int gauge_named_by(const PanelConfig &config, const PanelWindow &w, int line) {
  // A placement's line counts from 0 and a problem's from 1, hence the one added before they are
  // compared.
  for (const GaugePlacement &g : w.gauges)
    if (static_cast<int>(g.line) + 1 == line) return g.number;
  // Line numbers below 1 must be turned away before the cast to an unsigned index, and those past
  // the end before lines is read.
  if (line < 1 || static_cast<std::size_t>(line) > config.lines.size()) return -1;
  const std::string &text = config.lines[static_cast<std::size_t>(line) - 1].text;
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos || lowered(text.substr(at, 5)) != "gauge") return -1;
  at += 5;
  // Takes six digits at most, so std::stoi below cannot overflow an int. For "gauge07=x" the
  // digits run from 5 to 7 and the number is 7.
  std::size_t end = at;
  while (end < text.size() && end - at < 6 && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at) return -1;
  const int number = std::stoi(text.substr(at, end - at));
  // A number the window has no readable placement for counts as naming none, so the page is not
  // pointed at a gauge it does not have.
  return w.find_gauge(number) ? number : -1;
}

}  // namespace

// Builds everything derived from file_ anew, with mutex_ held by the caller. The backgrounds and
// problem lists are cleared first, but panels_ and module_names_ are kept and only appended to: a
// module keeps its index and its needles' state across saves, and pointers to panels taken earlier
// stay good.
void LiveWindows::rebuild() {
  ++revision_;
  json windows = json::array();
  backgrounds_.clear();
  night_backgrounds_.clear();
  night_problems_.clear();
  problem_lines_.clear();
  // Expects a line counted from 1. The whole text goes through printable, since the reason may
  // quote what the file holds.
  const auto said = [this](int line, const std::string &reason) {
    return printable(file_.name + " line " + std::to_string(line) + ": " + reason);
  };
  // The file's own problems go into problem_lines_ once, here. The window loop below adds only
  // those that drawing finds, so the same line is not listed twice.
  for (const PanelProblem &p : file_.config.problems) problem_lines_.push_back(said(p.line, p.reason));
  for (std::size_t wi = 0; wi < file_.config.windows.size(); ++wi) {
    const PanelWindow &w = file_.config.windows[wi];
    // Drawn without gauges, because their moving pictures come from the LivePanels; d.gauges still
    // gives where each one goes.
    const PanelWindowDrawing d = draw_panel_window(file_, w, modules_, start_, 1, /*draw_gauges=*/false);
    backgrounds_.push_back(std::make_shared<const std::string>(encode_png(d.image)));
    // Starts as null for each window so that both background lists share one index. It is filled
    // only when the night drawing really used a night copy, and night_background_png answers a
    // null with the day picture.
    night_backgrounds_.emplace_back();
    if (!w.file_1024_night.empty()) {
      const ScreenSheet night = draw_screen_sheet(file_, w, modules_, start_, 1, /*draw_gauges=*/false, /*night=*/true);
      if (night.night_copy) night_backgrounds_.back() = std::make_shared<const std::string>(encode_png(night.drawing.image));
      for (const PanelProblem &p : night.problems) night_problems_.push_back(said(p.line, p.reason));
    }
    json gauges = json::array();
    for (const PanelGaugeDrawn &g : d.gauges) {
      const GaugePlacement &p = *g.placement;
      // The entry starts with module and gauge at -1, which is what the page gets for a gauge
      // drawn as a placeholder. The line is given counted from 1.
      json entry = {{"key", key_of(p.number)},
                    {"number", p.number},
                    {"line", p.line + 1},
                    {"label", printable(p.module + (p.gauge.empty() ? "" : "!" + p.gauge))},
                    {"rect", {g.rect.left, g.rect.top, g.rect.width, g.rect.height}},
                    {"x", p.x},
                    {"y", p.y},
                    {"size_written", p.width.has_value()},
                    {"width_written", p.width.has_value()},
                    {"height_written", p.height.has_value()},
                    {"module", -1},
                    {"gauge", -1}};
      // The design size as drawn, W and H filled in where the line leaves them out.
      entry["width"] = std::max(1, static_cast<int>(std::lround(g.rect.width / d.layout.x_scale)));
      // Undoes the window's scale: 300 pixels drawn at a scale of 1.5 give a design size of 200.
      // The floor of 1 keeps a very thin gauge from becoming 0, and a size written in the file
      // replaces the computed one just below.
      entry["height"] = std::max(1, static_cast<int>(std::lround(g.rect.height / d.layout.y_scale)));
      if (p.width) entry["width"] = *p.width;
      if (p.height) entry["height"] = *p.height;
      std::string why;
      // A gauge that could not be drawn does not open its module here, so a module with
      // placeholders alone gets no LivePanel. When opening fails, why holds the reason for the
      // entry's problem text.
      PanelModules::Opened *opened = g.gauge ? modules_.open(p.module, why) : nullptr;
      if (opened) {
        const std::string name = lowered(p.module);
        // module_names_ and panels_ run in parallel, so m indexes both. If the name is not there,
        // m equals the old size, which is just the index the new panel gets.
        std::size_t m = 0;
        while (m < module_names_.size() && module_names_[m] != name) ++m;
        if (m == module_names_.size()) {
          module_names_.push_back(name);
          panels_.push_back(std::make_unique<LivePanel>(opened->module, start_));
        }
        entry["module"] = m;
        // The distance from the start of the module's gauge records is the gauge's index, the
        // number LivePanel's members take. It holds because g.gauge points into those same
        // records.
        entry["gauge"] = g.gauge - opened->module.records.gauges.data();
      } else {
        entry["problem"] = printable(g.problem.empty() ? why : g.problem);
      }
      gauges.push_back(entry);
    }
    // Beside the window: the problems of its own section's lines, its
    // bitmap's, and each gauge drawn as a placeholder, with the gauge each names.
    json problems = json::array();
    const auto add_problem = [&](int line, const std::string &reason) {
      problems.push_back({{"line", line}, {"text", said(line, reason)}, {"gauge", gauge_named_by(file_.config, w, line)}});
    };
    // Keeps only the problems between this section's header and its end. Others that problems_for
    // returns are still told in the list for the whole panel.
    for (const PanelProblem &p : file_.config.problems_for(w))
      if (p.line > static_cast<int>(w.header_line) && p.line <= static_cast<int>(w.end_line)) add_problem(p.line, p.reason);
    for (const PanelProblem &p : d.problems) {
      // Goes to both lists: the window's own for the page, and problem_lines_ for problems().
      add_problem(p.line, p.reason);
      problem_lines_.push_back(said(p.line, p.reason));
    }
    for (const PanelGaugeDrawn &g : d.gauges)
      if (!g.gauge) {
        const GaugePlacement &p = *g.placement;
        const std::string reason = key_of(p.number) + " " + p.label() + ": drawn as a placeholder: " +
                                   (g.problem.empty() ? std::string("cannot be drawn") : g.problem);
        add_problem(static_cast<int>(p.line) + 1, reason);
        problem_lines_.push_back(said(static_cast<int>(p.line) + 1, reason));
      }
    // The revision in the background's address changes with each rebuild, so a browser that cached
    // the old picture asks for the new one.
    windows.push_back({{"index", wi},
                       {"number", w.number},
                       {"section", printable(w.section)},
                       {"title", printable(w.title)},
                       {"ident", printable(w.ident)},
                       {"visible", printable(w.visible)},
                       {"width", d.layout.pixels.width},
                       {"height", d.layout.pixels.height},
                       {"x_scale", d.layout.x_scale},
                       {"y_scale", d.layout.y_scale},
                       {"background", "/api/window/" + std::to_string(wi) + "/background.png?r=" + std::to_string(revision_)},
                       // Fractions of the screen as the file has them; null without.
                       {"window_pos", w.window_pos ? json(*w.window_pos) : json(nullptr)},
                       {"problems", problems},
                       {"gauges", gauges}});
  }
  // Lists all of panels_ in order, including modules that no window uses any more, because the
  // gauges' module numbers index this array.
  json modules = json::array();
  for (std::size_t m = 0; m < panels_.size(); ++m) modules.push_back(panels_[m]->description());
  json problems = json::array();
  for (const PanelProblem &p : file_.config.problems) problems.push_back(said(p.line, p.reason));
  description_ = std::make_unique<json>(json{{"panel", printable(file_.name)},
                                             {"revision", revision_},
                                             {"updates_per_second", updates_per_second},
                                             {"problems", problems},
                                             {"windows", windows},
                                             {"modules", modules}});
}

// Hands out a copy made under the lock, as the next rebuild replaces the object behind
// description_.
json LiveWindows::description() const {
  std::lock_guard lock(mutex_);
  return *description_;
}

json LiveWindows::state() const {
  // Plain pointers are copied because a rebuild may grow panels_ and move its unique_ptrs, while
  // the panels they own stay where they are. The slower work then runs without holding up other
  // requests.
  std::vector<LivePanel *> panels;
  {
    std::lock_guard lock(mutex_);
    for (const auto &p : panels_) panels.push_back(p.get());
  }
  json modules = json::array();
  // The panels are read one after another and may stand at different ticks; the highest is
  // reported, or 0 when no module is open.
  std::uint64_t tick = 0;
  for (LivePanel *p : panels) {
    modules.push_back(p->state());
    tick = std::max<std::uint64_t>(tick, modules.back()["tick"].get<std::uint64_t>());
  }
  return {{"tick", tick}, {"modules", modules}};
}

// Takes MODULE!GAUGE or a bare gauge name. "B767!Alt" searches only the module b767 for Alt, while
// "Alt" is tried in each open module and must be found in exactly one.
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
      // A miss in one module is no failure yet, as another may hold the gauge. The last message is
      // kept for the case where none does.
      why = e.what();
    }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    // An empty why with a module given means that no open module had that name, since a module
    // that was searched in vain would have left its message.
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

// The reference stays usable after the lock is released, because rebuild does not remove panels.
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
      // A 404 only says that this module does not show the variable. Other errors go to the caller
      // at once, and modules already set before them keep the new value.
      if (e.status() != 404) throw;
    }
  }
  if (!shown) throw RequestError(404, "no gauge on this panel shows token " + std::to_string(token));
}

// Each module has its own variable values. A click that raised events therefore has all of the
// clicked module's values copied to the other panels, so that a switch in one module also moves a
// needle in another. A click without events copies nothing.
json LiveWindows::click(unsigned module, unsigned gauge, long long x, long long y) {
  LivePanel &clicked = module_panel(module);
  json result = clicked.click(gauge, x, y);
  if (!result.value("events", json::array()).empty()) {
    // What the click changed reaches the other modules' gauges too.
    const json values = clicked.state()["values"];
    std::vector<LivePanel *> others;
    {
      // The clicked panel is left out, since it already holds these values.
      std::lock_guard lock(mutex_);
      for (const auto &p : panels_)
        if (p.get() != &clicked) others.push_back(p.get());
    }
    for (LivePanel *p : others)
      for (const auto &[token, value] : values.items()) {
        try {
          // The JSON object's keys are the tokens written as decimal text, hence the conversion
          // back to a number.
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
  // Runs without mutex_, so page requests are not held up by the needles' work. A panel that a
  // save adds meanwhile gets its first update on the next call.
  for (LivePanel *p : panels) p->update();
}

// The shared pointer keeps the PNG alive while it is being sent, even if a rebuild clears
// backgrounds_ in the meantime.
std::shared_ptr<const std::string> LiveWindows::background_png(unsigned index) const {
  std::lock_guard lock(mutex_);
  if (index >= backgrounds_.size()) throw RequestError(404, "no window " + std::to_string(index) + " on this panel");
  return backgrounds_[index];
}

std::shared_ptr<const std::string> LiveWindows::night_background_png(unsigned index) const {
  std::lock_guard lock(mutex_);
  if (index >= backgrounds_.size()) throw RequestError(404, "no window " + std::to_string(index) + " on this panel");
  // A window without a night picture shows its day one, so the night address works for any window
  // index that exists.
  return night_backgrounds_[index] ? night_backgrounds_[index] : backgrounds_[index];
}

json LiveWindows::screen(PixelSize size, bool night) {
  std::lock_guard lock(mutex_);
  // The layout measures each window as `window` draws it; the values turn
  // needles only, never a window's size.
  const ScreenLayout layout = measure_screen(file_, modules_, start_, size, ScreenView::visible, night);
  json out = screen_layout_json(layout, file_.config);
  const std::string r = "?r=" + std::to_string(revision_);
  for (json &entry : out["windows"]) {
    if (entry["kind"] != "window") continue;
    const int number = entry["number"].get<int>();
    // The layout knows windows by their number, the picture addresses by their position in the
    // file, so one is looked up from the other. If two windows carry the same number, the later
    // one's position stands.
    for (std::size_t wi = 0; wi < file_.config.windows.size(); ++wi) {
      if (file_.config.windows[wi].number != number) continue;
      entry["index"] = wi;
      entry["background"] = "/api/window/" + std::to_string(wi) + (night ? "/night.png" : "/background.png") + r;
    }
  }
  out["revision"] = revision_;
  out["night_shown"] = night;
  out["backdrop"] = "/api/screen/backdrop.png?height=" + std::to_string(size.height) + "&night=" + (night ? "1" : "0");
  out["problems"] = night ? json(night_problems_) : json::array();
  return out;
}

// Moves one gauge and writes the file at once. If save_moved_gauge throws, file_ and the revision
// stay as they were; 409 tells the page that the file changed, 400 that the edit was refused.
json LiveWindows::save(int window, int gauge, const NewPlacement &place) {
  std::lock_guard lock(mutex_);
  const PanelWindow *w = nullptr;
  for (const PanelWindow &candidate : file_.config.windows)
    if (candidate.number == window) w = &candidate;
  if (!w) throw RequestError(404, file_.name + " has no window " + std::to_string(window));
  if (!w->find_gauge(gauge)) throw RequestError(404, "[" + w->section + "] has no line " + key_of(gauge) + " that could be read");
  try {
    // The assignment replaces the config that w points into, so w must not be used after this
    // line.
    file_ = save_moved_gauge(file_, *w, gauge, place);
  } catch (const PanelChangedError &e) {
    throw RequestError(409, e.what());
  } catch (const PanelEditError &e) {
    throw RequestError(400, e.what());
  }
  rebuild();
  return *description_;
}

namespace {

const char *kind_name(PanelEdit::Kind k) {
  switch (k) {
    case PanelEdit::Kind::add: return "add";
    case PanelEdit::Kind::remove: return "remove";
    case PanelEdit::Kind::window_pos: return "window_pos";
    // Leaves the switch for the shared return below, which also gives a value outside the enum a
    // name.
    case PanelEdit::Kind::move: break;
  }
  return "move";
}

json refused_json(const std::vector<RefusedEdit> &refused) {
  json out = json::array();
  for (const RefusedEdit &r : refused)
    out.push_back({{"edit", r.edit}, {"name", printable(r.name)}, {"reason", printable(r.reason)}});
  return out;
}

// The lines of `text` from `first` (from 1), `count` of them, at most
// `most`: what the page shows of a stretch that differs.
json lines_of(const PanelConfig &config, std::size_t first, std::size_t count, std::size_t most) {
  json out = json::array();
  // With first 5 and count 3 this reads indexes 4, 5 and 6. A first of 0 wraps to a huge index,
  // fails the size test and yields an empty list.
  for (std::size_t i = 0; i < count && i < most && first + i - 1 < config.lines.size(); ++i)
    out.push_back(printable(config.lines[first + i - 1].text));
  return out;
}

// A file changed on disk, as the page is told it: the stretches that
// differ (the first 50, and of each the first 20 lines either way), the
// edits that could still go onto it and those refused by name.
json conflict_json(const PanelFile &read, const PanelChangeReport &r) {
  constexpr std::size_t most_stretches = 50, most_lines = 20;
  json differ = json::array();
  for (std::size_t i = 0; i < r.differ.size() && i < most_stretches; ++i) {
    const ChangedLines &c = r.differ[i];
    differ.push_back({{"was_line", c.was_line},
                      {"was_count", c.was_count},
                      {"now_line", c.now_line},
                      {"now_count", c.now_count},
                      {"was", lines_of(read.config, c.was_line, c.was_count, most_lines)},
                      {"now", lines_of(r.now.config, c.now_line, c.now_count, most_lines)}});
  }
  // Here stretches is the full count, so the page can tell when differ was cut short.
  return {{"differ", differ},
          {"stretches", r.differ.size()},
          {"described", printable(describe_changed_lines(r.differ))},
          {"would_apply", r.would_apply},
          {"refused", refused_json(r.refused)}};
}

}  // namespace

// Saves a batch of edits in one go, with the lock held from the revision check to the rebuild so
// that no other save can come between. With merge set, edits may go onto a file changed on disk;
// otherwise such a change is answered as a conflict.
json LiveWindows::save_edits(std::uint64_t revision, const std::vector<PanelEdit> &edits, bool merge) {
  std::lock_guard lock(mutex_);
  // If two pages both hold revision 3 and one saves, the rebuild makes it 4 and the other's save,
  // still sent with 3, gets a 409.
  if (revision != revision_)
    throw RequestError(409, "the panel was saved or read again from another page since these edits were made on it; "
                            "read the file again");
  if (!catalogue_) catalogue_ = std::make_unique<json>(list_gauges());
  // Each added gauge must be in the catalogue, compared without regard to case, before the file is
  // touched; one unknown name refuses the whole batch.
  for (const PanelEdit &e : edits) {
    if (e.kind != PanelEdit::Kind::add) continue;
    bool found = false;
    for (const json &g : (*catalogue_)["gauges"])
      if (lowered(g["name"].get<std::string>()) == lowered(e.module_gauge)) found = true;
    if (!found)
      throw RequestError(400, "no module in the gauge folders holds " + e.module_gauge + "; nothing written");
  }
  PanelSaved saved;
  try {
    saved = save_panel_edits(file_, edits, merge ? OnChange::merge : OnChange::refuse);
  } catch (const PanelChangedError &e) {
    // Without a report there is nothing to show beyond the message. With one, the page gets the
    // differing lines and which edits would still apply.
    if (!e.report) throw RequestError(409, e.what());
    auto answer = std::make_shared<json>(json{{"error", printable(e.what())}, {"conflict", conflict_json(file_, *e.report)}});
    throw SaveConflict(e.what(), std::move(answer));
  } catch (const PanelEditError &e) {
    throw RequestError(400, e.what());
  } catch (const PanelFileError &e) {
    // Refused (its mode, its owner) or not writable: nothing written.
    throw RequestError(403, e.what());
  }
  json lines = json::array();
  for (const WrittenLine &l : saved.lines)
    lines.push_back({{"kind", kind_name(l.kind)},
                     {"window", l.window},
                     {"section", printable(l.section)},
                     {"gauge", l.gauge},
                     {"key", l.kind == PanelEdit::Kind::window_pos ? "window_pos" : key_of(l.gauge)},
                     {"new_line", l.new_line},
                     {"line", l.line},
                     {"text", printable(l.text)},
                     {"name", printable(l.name())}});
  json notes = json::array();
  // Either note is empty when there is nothing to tell, and only the filled ones reach the page.
  for (const std::string *note : {&saved.written.stale_lock, &saved.written.unsynced})
    if (!note->empty()) notes.push_back(printable(*note));
  const bool wrote = saved.written.wrote();
  const std::string backup = wrote ? printable(saved.written.backup.filename().string()) : "";
  // The answer's lines, notes and backup name are taken beforehand; this moves the file out of
  // saved. The rebuild must follow before the return, so that the panel in the answer carries the
  // revision the page needs for its next save.
  file_ = std::move(saved.written.file);
  rebuild();
  return {{"lines", lines},
          {"refused", refused_json(saved.refused)},
          {"wrote", wrote},
          {"backup", backup},
          {"notes", notes},
          {"panel", *description_}};
}

json LiveWindows::reload() {
  std::lock_guard lock(mutex_);
  // Read into a local first: if reading throws, the panel goes on with the old file and revision.
  // The display name is carried over from the old file.
  PanelFile again = read_panel_file(file_.path.string());
  again.name = file_.name;
  file_ = std::move(again);
  rebuild();
  return *description_;
}

}  // namespace gaugehost

namespace gaugehost {

namespace {

// What a folder of the gauge folders holds that is a module: a .gau or a
// .cab file, a folder of .xml gauges, and the same in subfolders ("LVLD\B767oh"),
// two levels down at most. A real simulator's Gauges folder holds a few
// hundred; past 4,000 the rest are not listed.
struct ListedModule {
  std::string name;  // as a panel.cfg names it, subfolders joined by "\"
  FoundModule found;
};

void list_modules(const std::filesystem::path &folder, const std::string &prefix, int depth,
                  std::vector<ListedModule> &out) {
  constexpr std::size_t most_modules = 4000;
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  // The error_code form does not throw on a folder that cannot be read: the walk ends and the
  // entries read so far are used.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  // Directory order is unspecified, so sorting gives the same list each time and decides which
  // modules come before the limit.
  std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
    return lowered(a.path().filename().string()) < lowered(b.path().filename().string());
  });
  for (const auto &entry : entries) {
    // All levels and gauge folders share out, so the limit holds for the whole list and not for
    // one folder.
    if (out.size() >= most_modules) return;
    const std::string file = entry.path().filename().string();
    const std::string ext = lowered(entry.path().extension().string());
    const std::string stem = prefix + entry.path().stem().string();
    if (entry.is_regular_file(ec) && (ext == ".gau" || ext == ".cab")) {
      out.push_back({stem, {entry.path(), ext == ".gau" ? ModuleKind::gau : ModuleKind::cabinet, file}});
    } else if (entry.is_directory(ec)) {
      bool xml = false;
      for (std::filesystem::directory_iterator it(entry.path(), ec), end; !ec && it != end && !xml; it.increment(ec))
        xml = lowered(it->path().extension().string()) == ".xml";
      // Uses the full folder name, because the stem would cut a folder called Set.v2 down to Set.
      if (xml) out.push_back({prefix + file, {entry.path(), ModuleKind::xml_folder, file}});
      else if (depth > 0) list_modules(entry.path(), prefix + file + "\\", depth - 1, out);
    }
  }
}

}  // namespace

// Takes no lock itself, as both callers hold mutex_. One module that cannot be read goes into
// unreadable with its reason and does not stop the others.
json LiveWindows::list_gauges() const {
  std::vector<ListedModule> listed;
  for (const std::filesystem::path &folder : folders_) list_modules(folder, "", 2, listed);
  std::set<std::string> seen;  // a module of one name is the first folder's, as the simulator finds it
  json gauges = json::array(), unreadable = json::array();
  for (const ListedModule &m : listed) {
    // The name is marked as seen before the module is read, so an unreadable module in an earlier
    // folder still hides one of the same name in a later folder.
    if (!seen.insert(lowered(m.name)).second) continue;
    std::vector<std::string> names;
    try {
      if (m.found.kind == ModuleKind::gau) {
        for (const Gauge &g : open_module(m.found.path.string(), Reading::on_demand).records.gauges) names.push_back(g.name);
      } else {
        std::string why;
        const auto xml = xml_gauge_names(m.found, why);
        if (!xml) {
          unreadable.push_back(printable(m.found.path.string() + ": " + why));
          continue;
        }
        names = *xml;
      }
    } catch (const std::exception &e) {
      unreadable.push_back(printable(m.found.path.string() + ": " + e.what()));
      continue;
    }
    // The index is the gauge's place in its module, which catalogue uses to find the same gauge in
    // an open panel's description.
    for (std::size_t i = 0; i < names.size(); ++i)
      gauges.push_back({{"module", printable(m.name)},
                        {"gauge", printable(names[i])},
                        {"name", printable(m.name + "!" + names[i])},
                        {"index", i},
                        {"xml", m.found.kind != ModuleKind::gau}});
  }
  return {{"gauges", gauges}, {"unreadable", unreadable}};
}

json LiveWindows::catalogue() {
  std::lock_guard lock(mutex_);
  if (!catalogue_) catalogue_ = std::make_unique<json>(list_gauges());
  // A copy, so that the sizes and panel numbers added below do not settle in the stored list; they
  // are worked out afresh on each call.
  json answer = *catalogue_;
  // Where the panel already shows a module (a save may have opened one
  // since the list was made), its gauges come with their pictures and sizes.
  for (json &g : answer["gauges"]) {
    std::size_t open = 0;
    while (open < module_names_.size() && module_names_[open] != lowered(g["module"].get<std::string>())) ++open;
    // XML gauges and modules not open on the panel stay in the list without picture or size.
    if (open == module_names_.size() || g["xml"].get<bool>()) continue;
    // The position found in module_names_ also fits the description's modules, because rebuild
    // fills both in the order of panels_.
    const json &faces = (*description_)["modules"][open]["gauges"];
    const std::size_t i = g["index"].get<std::size_t>();
    if (i < faces.size())
      g.update({{"open_module", open}, {"open_gauge", i}, {"width", faces[i]["width"]}, {"height", faces[i]["height"]}});
  }
  return answer;
}

std::vector<std::string> LiveWindows::problems() const {
  std::lock_guard lock(mutex_);
  return problem_lines_;
}

}  // namespace gaugehost
