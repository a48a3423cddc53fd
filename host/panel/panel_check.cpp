/*
 * Checks a parsed panel.cfg against the modules and bitmaps it names and the layout of its
 * windows, and reports what it finds as one sorted list. check_panel gives PanelChecker a
 * reference to the report's findings, runs it once, then takes its gauge count and sorts. The run
 * turns the reader's problems into findings, goes through the windows and virtual cockpits one
 * sheet at a time, and ends with the rules that look across windows. For a sheet, the bitmaps come
 * first, then a rectangle for each gauge where one can be known, and these feed the layout, bounds
 * and overlap checks. Module lookups are kept for the whole run, so a module named on many lines
 * is opened once.
 */
#include "panel/panel_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "format/dib.h"
#include "format/records.h"
#include "format/text.h"
#include "panel/panel_layout.h"
#include "panel/panel_paths.h"

namespace gaugehost {

namespace fs = std::filesystem;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a rule is added.
const char *panel_rule_name(PanelRule rule) {
  switch (rule) {
    case PanelRule::module_not_found: return "Module not found";
    case PanelRule::unreadable_module: return "Unreadable module";
    case PanelRule::gauge_not_in_module: return "Gauge not in module";
    case PanelRule::unreadable_line: return "Unreadable line";
    case PanelRule::duplicate_gauge: return "Duplicate gauge";
    case PanelRule::window_titles: return "Window titles";
    case PanelRule::duplicate_ident: return "Duplicate ident";
    case PanelRule::forward_view: return "Forward view";
    case PanelRule::background_bitmap: return "Background bitmap";
    case PanelRule::alias: return "Alias";
    case PanelRule::repeated_key: return "Repeated key";
    case PanelRule::outside_the_window: return "Outside the window";
    case PanelRule::overlapping_gauges: return "Overlapping gauges";
    case PanelRule::size_aspect: return "Size aspect";
    case PanelRule::xml_gauges: return "XML gauges";
    case PanelRule::keys_for_3d: return "Keys for 3-D";
  }
  return "?";
}

const char *panel_severity_name(PanelSeverity severity) {
  return severity == PanelSeverity::error ? "error" : "warning";
}

// Severity hangs on the order of the enumerators: repeated_key and all after it are warnings, all
// before it errors. A new rule has to be declared on the right side of repeated_key, and moving
// one across it changes its severity.
PanelSeverity panel_rule_severity(PanelRule rule) {
  return rule >= PanelRule::repeated_key ? PanelSeverity::warning : PanelSeverity::error;
}

std::string panel_finding_location(const PanelFinding &f) {
  static const std::string separator = " \u203a ";
  std::string out = f.line > 0 ? "line " + std::to_string(f.line) : "file";
  if (!f.section.empty()) out += separator + "[" + f.section + "]";
  if (!f.key.empty()) out += separator + f.key;
  return out;
}

std::string panel_finding_line(const PanelFinding &f) {
  return std::string(panel_severity_name(f.severity())) + ": " + panel_finding_location(f) + ": " +
         panel_rule_name(f.rule) + ": " + f.message;
}

std::size_t PanelCheckReport::count(PanelSeverity severity) const {
  return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                [&](const PanelFinding &f) { return f.severity() == severity; }));
}

// The pointers lead into this report's findings, so they hold only while the report lives and that
// vector is not changed. Sections are compared exactly, which works because both sides are copies
// of the same PanelWindow::section.
std::vector<const PanelFinding *> PanelCheckReport::for_sheet(const PanelWindow &sheet) const {
  std::vector<const PanelFinding *> out;
  for (const PanelFinding &f : findings)
    if (f.section.empty() || f.section == sheet.section) out.push_back(&f);
  return out;
}

bool looks_like_panel_cfg(std::string_view head) {
  if (head.substr(0, 2) == "MZ" || head.find('\0') != std::string_view::npos) return false;
  // A UTF-8 byte order mark is stepped over, otherwise a "[" on the first line would not be the
  // line's first character.
  std::size_t start = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) return true;
    // For a last line without a newline, end is the size of head, so start passes it and the loop
    // ends.
    start = end + 1;
  }
  return false;
}

namespace {

// Folds ASCII letters only and ignores the locale; bytes above 127 compare as they stand.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Keeps a message short for a module with many gauges: ten names give the first eight and "and 2
// more", an empty list gives "none".
std::string names_list(const std::vector<std::string> &names) {
  constexpr std::size_t shown = 8;
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
  return out.empty() ? "none" : out;
}

std::string units(double v) { return std::to_string(std::lround(v)); }

// What a module lookup found, once per module name.
struct ModuleFacts {
  // found and why are read together: without found, why says why the lookup failed; with found, a
  // non-empty why means the file is there but could not be read. gauge_line picks between
  // module_not_found and unreadable_module by this.
  std::optional<FoundModule> found;
  std::string why;                   // not found, or not readable
  std::vector<std::string> gauges;   // the gauge names (a module's) or XML gauges (a cabinet's or folder's)
  // Filled only for a .gau module, so it must not be indexed for an XML cabinet or folder. If
  // reading stops halfway it can be shorter than gauges, but then why is set and gauge_line does
  // not get as far as using it.
  std::vector<std::optional<PixelSize>> faces;  // a module's gauges' face sizes, by the same index
};

// A gauge's face as the compositor sizes it: as far right and down as its
// images reach from their places (needles turn within it). nullopt when a
// bitmap cannot be read.
std::optional<PixelSize> face_size(const Module &m, const Gauge &g) {
  long width = 0, height = 0;
  for (const Element &e : g.elements_in_order) {
    if (e.kind == ElementKind::needle) continue;
    const Resource *r = m.pe.find_resource(resource_type_bitmap, e.resource_id);
    if (!r) return std::nullopt;
    try {
      const IndexedImage image = decode_dib(r->bytes(), "bitmap " + std::to_string(e.resource_id));
      // An image 100 wide, placed at x 10 with its pivot at 3, reaches 10 - 3 + 100 = 107. The
      // largest reach of all elements is the width; what sticks out to the left of 0 adds nothing.
      width = std::max(width, long{e.position.x} - e.pivot.x + image.width);
      height = std::max(height, long{e.position.y} - e.pivot.y + image.height);
    } catch (const std::exception &) {
      return std::nullopt;
    }
  }
  // Still 0 when the gauge has nothing but needles, or no elements: its size is then unknown
  // rather than empty.
  if (width <= 0 || height <= 0) return std::nullopt;
  return PixelSize{static_cast<int>(std::min(width, long{largest_design_size})),
                   static_cast<int>(std::min(height, long{largest_design_size}))};
}

// Holds references to the caller's file, folders and findings, so it must not outlive them. run()
// appends to the findings and adds to the gauge count, so it is meant to be called once per
// object.
class PanelChecker {
 public:
  PanelChecker(const PanelFile &file, const std::vector<fs::path> &folders, std::vector<PanelFinding> &findings)
      : file_(file), config_(file.config), folders_(folders), findings_(findings) {}

  void run() {
    from_problems();
    for (const std::vector<PanelWindow> *sheets : {&config_.windows, &config_.virtual_cockpits})
      for (const PanelWindow &w : *sheets) sheet(w);
    idents();
    forward_view();
  }

 private:
  // Takes a line index from 0, as the parsed structures hold it, and stores the number from 1.
  // from_problems does not go through here because its problems already count from 1.
  void add(PanelRule rule, std::size_t line_index, const std::string &section, std::string key, int gauge,
           std::string message) {
    findings_.push_back({rule, static_cast<int>(line_index) + 1, section, std::move(key), gauge, std::move(message)});
  }

  // The window or virtual cockpit whose section holds line `index`; "" for none.
  std::string section_of(std::size_t index) const {
    const PanelWindow *w = config_.sheet_at(index);
    return w ? w->section : "";
  }

  void from_problems() {
    for (const PanelProblem &p : config_.problems) {
      PanelRule rule = PanelRule::unreadable_line;
      switch (p.kind) {
        case PanelProblemKind::unreadable_line: rule = PanelRule::unreadable_line; break;
        case PanelProblemKind::duplicate_gauge: rule = PanelRule::duplicate_gauge; break;
        case PanelProblemKind::repeated: rule = PanelRule::repeated_key; break;
        case PanelProblemKind::window_titles: rule = PanelRule::window_titles; break;
        case PanelProblemKind::alias: rule = PanelRule::alias; break;
      }
      const std::size_t index = static_cast<std::size_t>(p.line - 1);
      // The key the line begins with, when it has one: "gauge05".
      std::string key;
      int gauge = -1;
      if (index < config_.lines.size()) {
        const std::string &text = config_.lines[index].text;
        const std::size_t eq = text.find('=');
        if (eq != std::string::npos && rule != PanelRule::window_titles && rule != PanelRule::alias) {
          std::size_t b = 0, e = eq;
          while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
          while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
          key = text.substr(b, e - b);
          // At least one digit must follow "gauge", and a length of 11 allows six at most, so
          // std::stoi cannot overflow: "gauge05" gives 5, while a key with seven digits keeps -1.
          if (key.size() > 5 && same_ignoring_case(key.substr(0, 5), "gauge") &&
              key.find_first_not_of("0123456789", 5) == std::string::npos && key.size() <= 11)
            gauge = std::stoi(key.substr(5));
          // A comment mark before the "=" means the "=" stands inside a comment, so the text in
          // front of it is no key. Such a text has already failed the digits test, so gauge is -1
          // too.
          if (key.find("//") != std::string::npos || key.find(';') != std::string::npos) key.clear();
        }
      }
      findings_.push_back({rule, p.line, section_of(index), key, gauge, p.reason});
    }
  }

  // Looks a module up on its first mention and answers from modules_ afterwards, failures
  // included. "LVLD/B767oh" and "lvld\b767oh" share one entry. The returned reference stays good
  // while further modules are added, since std::map does not move its elements.
  const ModuleFacts &module(const std::string &name) {
    std::string folded = name;
    for (char &c : folded) c = lower(c == '/' ? '\\' : c);
    auto it = modules_.find(folded);
    if (it != modules_.end()) return it->second;
    ModuleFacts facts;
    facts.found = locate_module(folders_, name, facts.why);
    if (facts.found && facts.found->kind == ModuleKind::gau) {
      try {
        const Module m = open_module(facts.found->path.string());
        // The opened module lives only for this block; the names and face sizes copied from it are
        // what is kept.
        for (const Gauge &g : m.records.gauges) {
          facts.gauges.push_back(g.name);
          facts.faces.push_back(face_size(m, g));
        }
      } catch (const std::exception &e) {
        facts.why = facts.found->name + ": " + e.what();
      }
    } else if (facts.found) {
      std::string why;
      if (std::optional<std::vector<std::string>> names = xml_gauge_names(*facts.found, why))
        facts.gauges = std::move(*names);
      else
        facts.why = why;
    }
    return modules_.emplace(folded, std::move(facts)).first->second;
  }

  // The gauge's rectangle in design units, when it can be known.
  std::optional<DesignRect> gauge_line(const PanelWindow &w, const GaugePlacement &g) {
    const std::string key = "gauge" + two_digits(g.number);
    const ModuleFacts &m = module(g.module);
    std::optional<PixelSize> face;
    if (!m.found) {
      add(PanelRule::module_not_found, g.line, w.section, key, g.number, m.why);
    } else if (!m.why.empty()) {
      add(PanelRule::unreadable_module, g.line, w.section, key, g.number, m.why);
    } else {
      // The gauge of that name, in any case, or a module's first.
      std::optional<std::size_t> at;
      for (std::size_t i = 0; i < m.gauges.size() && !at; ++i)
        if (same_ignoring_case(m.gauges[i], g.gauge)) at = i;
      // A line that names no gauge takes the first one. An empty module leaves at unset, which is
      // reported below as a gauge it does not hold.
      if (g.gauge.empty() && !m.gauges.empty()) at = 0;
      const bool xml = m.found->kind != ModuleKind::gau;
      if (!at) {
        add(PanelRule::gauge_not_in_module, g.line, w.section, key, g.number,
            m.found->name + " has no " + (xml ? g.gauge + ".xml" : "gauge \"" + g.gauge + "\"") + " (it holds " +
                names_list(nearest_first(m.gauges, g.gauge)) + ")");
      } else if (xml && !(g.width && g.height)) {
        add(PanelRule::xml_gauges, g.line, w.section, key, g.number,
            m.gauges[*at] + " in " + m.found->name +
                " is an XML gauge, which sizes itself: without W and H on its line, where it lies is not checked");
      } else if (!xml) {
        face = m.faces[*at];
      }
    }
    if (g.width && g.height) return DesignRect{g.x, g.y, *g.width, *g.height};
    if (face) return gauge_design_rect(g, *face);
    return std::nullopt;
  }

  // The bitmaps a window names; the size of the one drawn.
  std::optional<PixelSize> bitmaps(const PanelWindow &w) {
    std::optional<PixelSize> drawn;
    struct Named {
      const char *key;
      const std::string &file;
      std::size_t line;
    };
    // The order matters: the first bitmap here that can be read gives the size, so file= counts
    // only when file_1024= is absent or unreadable. The night bitmap is checked for faults but
    // never gives the size.
    const Named named[] = {{"file_1024", w.file_1024, w.file_1024_line},
                           {"file", w.file, w.file_line},
                           {"file_1024_night", w.file_1024_night, w.file_1024_night_line}};
    for (const Named &n : named) {
      if (n.file.empty()) continue;
      std::string why;
      const std::optional<RgbImage> image = read_panel_bitmap(file_.folder(), n.file, why);
      if (!image) {
        add(PanelRule::background_bitmap, n.line, w.section, n.key, -1, std::string(n.key) + "=" + n.file + ": " + why);
        continue;
      }
      if (!drawn && std::string_view(n.key) != "file_1024_night") {
        drawn = PixelSize{image->width, image->height};
        // Set together with drawn, so sheet() may use the name whenever bitmaps() returned a size.
        bitmap_name_ = n.file;
      }
    }
    return drawn;
  }

  void sheet(const PanelWindow &w) {
    const bool window = w.kind == SheetKind::window;
    std::optional<PixelSize> bitmap = bitmaps(w);
    if (bitmap && w.size_w && w.size_h) {
      const double written = double(*w.size_w) / *w.size_h, drawn = double(bitmap->width) / bitmap->height;
      // A tenth either way is let pass. size_mm=1024,768 is 1.33 wide to 1 high; with a 1024 x
      // 1024 bitmap at 1.00 the ratio is off by 0.33 and is reported.
      if (std::abs(written / drawn - 1) > 0.1)
        add(PanelRule::size_aspect, w.key("size_mm") ? w.key("size_mm")->line : w.header_line, w.section, "size_mm", -1,
            "size_mm=" + std::to_string(*w.size_w) + "," + std::to_string(*w.size_h) + " is " + fixed(written, 2) +
                " wide to 1 high, its bitmap " + bitmap_name_ + " (" + std::to_string(bitmap->width) + " x " +
                std::to_string(bitmap->height) + ") " + fixed(drawn, 2) + ": gauges are drawn squeezed");
    }
    // Comes after the aspect check so that pixel_size stands in for a missing bitmap in the layout
    // only and is not compared with size_mm. A width alone means a square.
    if (!bitmap && !window && w.pixel_w) bitmap = PixelSize{*w.pixel_w, w.pixel_h.value_or(*w.pixel_w)};

    // Only gauges whose rectangle is known, in file order. The pointers lead into w.gauges.
    std::vector<std::pair<const GaugePlacement *, DesignRect>> placed;
    for (const GaugePlacement &g : w.gauges) {
      ++gauges_;
      if (const std::optional<DesignRect> r = gauge_line(w, g)) placed.emplace_back(&g, *r);
    }
    // These are counted, but not looked up, placed or compared.
    gauges_ += w.html_gauges.size();
    if (window) {
      for (const PanelKey &k : w.keys)
        if (same_ignoring_case(k.key, "texture") || same_ignoring_case(k.key, "pixel_size") ||
            (k.key.size() > 9 && same_ignoring_case(k.key.substr(0, 9), "htmlgauge")))
          add(PanelRule::keys_for_3d, k.line, w.section, k.key, -1,
              k.key + "= means nothing in a 2-D window: it belongs in a [VCockpitNN]");
    }

    std::vector<DesignRect> rects;
    for (const auto &[g, r] : placed) rects.push_back(r);
    const WindowLayout layout = window_layout(w, bitmap, rects, 1);
    const double right = layout.design_width, bottom = layout.design_height;
    const std::string extent = units(right) + " x " + units(bottom) + " units";
    for (const auto &[g, r] : placed) {
      const std::string key = "gauge" + two_digits(g->number);
      const std::string at = " (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
                             " x " + std::to_string(r.height) + ")";
      // Touching an edge from outside counts as wholly off: in a window 640 wide, a gauge at x 640
      // is off, while one at x 600 and 50 wide reaches 650 and is partly off.
      const bool off = r.x >= right || r.y >= bottom || r.x + r.width <= 0 || r.y + r.height <= 0;
      // The window's size is a double; the small slack keeps rounding in it from reporting a gauge
      // that ends exactly on the edge.
      const bool over = r.x < 0 || r.y < 0 || r.x + r.width > right + 1e-9 || r.y + r.height > bottom + 1e-9;
      if (off || over)
        add(PanelRule::outside_the_window, g->line, w.section, key, g->number,
            key + at + " lies " + (off ? "wholly" : "partly") + " outside [" + w.section + "], " + extent);
    }
    // Two gauges over one another by more than a few units each way: a
    // unit or two is how hand-placed gauges touch. Every pair is compared,
    // which a real window (a few hundred gauges) takes in no time; a window
    // of more than that many is said to be too full to compare, rather
    // than compared for hours.
    constexpr int few_units = 4;
    // At this limit there are 4096 * 4095 / 2 pairs, about 8.4 million.
    constexpr std::size_t most_compared = 4096;
    if (placed.size() > most_compared) {
      add(PanelRule::overlapping_gauges, w.header_line, w.section, "", -1,
          "[" + w.section + "] places " + std::to_string(placed.size()) + " gauges, more than the " +
              std::to_string(most_compared) + " compared with one another: their overlaps are not checked");
      // The overlap rule is the last one for a sheet, so returning here skips nothing else.
      return;
    }
    for (std::size_t i = 0; i < placed.size(); ++i)
      for (std::size_t j = 0; j < i; ++j) {
        const DesignRect &a = placed[i].second, &b = placed[j].second;
        // The nearer of the two right edges less the further of the two left edges; zero or
        // negative when the gauges lie apart. A gauge from 0 to 100 and one from 90 to 140 share
        // 100 - 90 = 10 units across.
        const long across = std::min<long>(long{a.x} + a.width, long{b.x} + b.width) - std::max(a.x, b.x);
        const long down = std::min<long>(long{a.y} + a.height, long{b.y} + b.height) - std::max(a.y, b.y);
        // Both ways must exceed the limit: long neighbours sharing a strip 4 units wide pass,
        // however far they run along each other.
        if (across > few_units && down > few_units) {
          const std::string key = "gauge" + two_digits(placed[i].first->number);
          add(PanelRule::overlapping_gauges, placed[i].first->line, w.section, key, placed[i].first->number,
              key + " lies over gauge" + two_digits(placed[j].first->number) + " (line " +
                  std::to_string(placed[j].first->line + 1) + ") by " + std::to_string(across) + " x " +
                  std::to_string(down) + " units");
        }
      }
  }

  // Only 2-D windows are compared, without regard to case. The map keeps the first window with an
  // ident, so a third one is reported against the first, not the second.
  void idents() {
    std::map<std::string, const PanelWindow *> seen;  // lower case
    for (const PanelWindow &w : config_.windows) {
      if (w.ident.empty()) continue;
      std::string folded = w.ident;
      for (char &c : folded) c = lower(c);
      const auto [it, first] = seen.emplace(folded, &w);
      if (first) continue;
      const PanelKey *k = w.key("ident");
      const PanelKey *theirs = it->second->key("ident");
      add(PanelRule::duplicate_ident, k ? k->line : w.header_line, w.section, "ident", -1,
          "ident " + w.ident + " is [" + it->second->section + "]'s too (line " +
              std::to_string((theirs ? theirs->line : it->second->header_line) + 1) +
              "): the simulator opens only one of them by it");
    }
  }

  // Each unmatched entry is a finding of its own, all on the one line. The section is left empty,
  // which makes for_sheet show them beside every window.
  void forward_view() {
    for (const std::string &entry : config_.forward_windows) {
      const bool known = std::any_of(config_.windows.begin(), config_.windows.end(), [&](const PanelWindow &w) {
        // Windows without an ident are passed over, so an empty entry cannot match one of them.
        return !w.ident.empty() && same_ignoring_case(w.ident, entry);
      });
      if (!known)
        add(PanelRule::forward_view, config_.forward_windows_line, "", "VIEW_FORWARD_WINDOWS", -1,
            "VIEW_FORWARD_WINDOWS names " + entry + ", which no window has as its ident");
    }
  }

  const PanelFile &file_;
  const PanelConfig &config_;
  const std::vector<fs::path> &folders_;
  std::vector<PanelFinding> &findings_;
  std::map<std::string, ModuleFacts> modules_;  // by lower-case name, "\" between folders
  std::string bitmap_name_;  // the bitmap bitmaps() found last
  // Every gauge line and htmlgauge line of all sheets, whether or not its place is known.
  std::size_t gauges_ = 0;

 public:
  std::size_t gauges() const { return gauges_; }
};

}  // namespace

PanelCheckReport check_panel(const PanelFile &file, const std::vector<fs::path> &module_folders) {
  PanelCheckReport report;
  report.file = file.name;
  report.windows = file.config.windows.size();
  report.virtual_cockpits = file.config.virtual_cockpits.size();
  PanelChecker c(file, module_folders, report.findings);
  c.run();
  report.gauges = c.gauges();
  std::stable_sort(report.findings.begin(), report.findings.end(), [](const PanelFinding &a, const PanelFinding &b) {
    if (a.line != b.line) return a.line < b.line;
    return a.rule < b.rule;
  });
  return report;
}

}  // namespace gaugehost
