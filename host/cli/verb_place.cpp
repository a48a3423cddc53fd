// gaugehost place PANEL.CFG WINDOW gaugeNN X Y [W H]
// gaugehost place PANEL.CFG WINDOW --add MODULE!GAUGE X Y [W H] [--gauges DIR]...
// gaugehost place PANEL.CFG WINDOW --remove gaugeNN
//
// Moves (or resizes) one gauge of a window, adds one under the lowest gauge
// number the window does not use, or takes one out, editing the file in
// place: only that line's numbers change (or the one new line appears, or
// the one line goes); everything else stays byte for byte. It is one save
// of panel/panel_save.h: the old file kept as PANEL.CFG.bak, the write
// atomic under PANEL.CFG.lock, refused with nothing written when this user
// may not write the file, or when another editor changed the gauge's own
// line between the read and the save (another line changed meanwhile
// stays as they saved it). WINDOW is a window's number or ident. A gauge added must be one its module holds.
// Negative numbers may follow "--": gauge01 -- -5 -5.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "format/records.h"
#include "format/text.h"
#include "panel/panel_edits.h"

namespace gaugehost {

namespace {

struct PlaceOptions {
  std::string panel, window, add;
  bool remove = false;
  std::vector<std::string> rest;  // gaugeNN X Y [W H], or X Y [W H] with --add, or gaugeNN with --remove
  std::vector<std::string> never;  // see add_place_verb
  std::vector<std::string> gauge_folders;
};

int whole_number(const std::string &text, const char *what) {
  int v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw UsageError(std::string(what) + " \"" + text + "\" is not a whole number");
  return v;
}

// "gauge03", "Gauge3" or "3".
int gauge_number(const std::string &text) {
  std::string digits = text;
  if (digits.size() > 5 && (digits[0] == 'g' || digits[0] == 'G')) {
    std::string head = digits.substr(0, 5);
    for (char &c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (head == "gauge") digits = digits.substr(5);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
    throw UsageError("\"" + text + "\" is not a gauge key such as gauge03");
  return whole_number(digits, "gauge number");
}

std::string key_of(int number) { return "gauge" + std::string(number < 10 ? "0" : "") + std::to_string(number); }

std::string lowered(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string trimmed(const std::string &s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t") + 1 - begin);
}

// Letters to change, add or drop to turn `a` into `b`, case aside.
std::size_t edit_distance(const std::string &a, const std::string &b) {
  const std::string x = lowered(a), y = lowered(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// A gauge line naming a gauge its module does not hold draws nothing in the
// simulator, so an add is checked against the module itself: found as
// `window` finds it, its gauge matched as `window` matches it (the exact
// name, else the name in another case). A line add_gauge would refuse
// anyway is left to it.
void require_gauge_in_module(const std::string &module_gauge, const std::vector<std::filesystem::path> &folders) {
  const std::size_t bang = module_gauge.find('!');
  if (bang == std::string::npos) return;
  const std::string module = trimmed(module_gauge.substr(0, bang)), gauge = trimmed(module_gauge.substr(bang + 1));
  if (module.empty() || gauge.empty()) return;
  std::string why;
  const std::optional<std::filesystem::path> path = find_module(folders, module, why);
  if (!path) throw UsageError("place --add: " + why + "; give --gauges DIR, the folder that holds it");
  const Module m = open_module(path->string(), Reading::on_demand);
  if (m.records.find_gauge(gauge)) return;
  std::vector<const Gauge *> held;
  for (const Gauge &g : m.records.gauges) {
    if (lowered(g.name) == lowered(gauge)) return;
    held.push_back(&g);
  }
  std::stable_sort(held.begin(), held.end(), [&](const Gauge *a, const Gauge *b) {
    return edit_distance(a->name, gauge) < edit_distance(b->name, gauge);
  });
  std::string names;
  for (const Gauge *g : held) names += (names.empty() ? "\"" : ", \"") + g->name + "\"";
  throw UsageError("place --add: " + path->string() + " holds no gauge \"" + gauge + "\"; it holds " +
                   (names.empty() ? std::string("none") : names + " (nearest first)"));
}

NewPlacement placement(const std::vector<std::string> &numbers) {
  if (numbers.size() != 2 && numbers.size() != 4)
    throw UsageError("place: expected X Y or X Y W H, got " + std::to_string(numbers.size()) + " numbers");
  NewPlacement place;
  place.x = whole_number(numbers[0], "X");
  place.y = whole_number(numbers[1], "Y");
  if (numbers.size() == 4) {
    place.width = whole_number(numbers[2], "W");
    place.height = whole_number(numbers[3], "H");
  }
  return place;
}

// The edit the command line asks for; its gauge checked against the file.
PanelEdit requested_edit(const PlaceOptions &o, const PanelFile &file, const PanelWindow &window) {
  if (o.remove && !o.add.empty()) throw UsageError("place: --add and --remove do not go together");
  std::vector<std::string> rest = o.rest;
  if (!o.add.empty()) {
    const PanelEdit e = PanelEdit::added(window.number, o.add, placement(rest), window.kind);
    std::vector<std::filesystem::path> folders(o.gauge_folders.begin(), o.gauge_folders.end());
    if (folders.empty()) folders = default_gauge_folders(file.folder());
    require_gauge_in_module(o.add, folders);
    return e;
  }
  if (rest.empty()) throw UsageError(o.remove ? "place --remove: expected gaugeNN" : "place: expected gaugeNN X Y [W H]");
  const int number = gauge_number(rest.front());
  rest.erase(rest.begin());
  if (o.remove && !rest.empty()) throw UsageError("place --remove: expected gaugeNN alone, and no numbers after it");
  // A line of that number that could not be read is better named than
  // called missing.
  if (!window.find_gauge(number))
    for (const PanelProblem &p : file.config.problems)
      if (p.line > int(window.header_line) && p.line <= int(window.end_line) &&
          p.reason.rfind(key_of(number) + ":", 0) == 0)
        throw UsageError(file.name + " line " + std::to_string(p.line) + ": " + p.reason +
                         "; mend that line by hand first");
  return o.remove ? PanelEdit::removed(window.number, number, window.kind)
                  : PanelEdit::moved(window.number, number, placement(rest), window.kind);
}

const char *done_word(PanelEdit::Kind kind) {
  switch (kind) {
    case PanelEdit::Kind::move: return "moved ";
    case PanelEdit::Kind::add: return "added ";
    case PanelEdit::Kind::remove: return "removed ";
    case PanelEdit::Kind::window_pos: return "placed ";
  }
  return "";
}

}  // namespace

void add_place_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("place", "Move, resize, add or remove one gauge of a panel.cfg window, in place");
  auto o = std::make_shared<PlaceOptions>();
  verb->add_option("PANEL.CFG", o->panel, "the aircraft's panel.cfg")->required();
  verb->add_option("WINDOW", o->window, "the window's number or ident")->required();
  verb->add_option("PLACE", o->rest,
                   "gaugeNN X Y [W H]; with --add, X Y [W H]; with --remove, gaugeNN (negative numbers may "
                   "follow --)")
      ->required();
  // CLI11 hands what follows "--" to the program's own arguments once every
  // positional has the least it takes; one that never fills (PLACE takes
  // all) keeps "--" with this verb, so "gauge01 -- -5 -5" reads as meant.
  verb->add_option("NEVER", o->never)->group("");
  verb->add_option("--add", o->add, "add a new gauge line for MODULE!GAUGE, a gauge the module holds")
      ->type_name("MODULE!GAUGE");
  verb->add_flag("--remove", o->remove, "take gaugeNN's line out of the window, whole");
  add_gauge_folders_option(verb, o->gauge_folders, "with --add: ");
  verb->callback([o] {
    const PanelFile file = read_panel_file(o->panel);
    const PanelWindow &window = require_window(file, o->window);
    const PanelEdit edit = requested_edit(*o, file, window);
    PanelSaved saved;
    try {
      // The file was read a moment ago, for this edit alone: what another
      // editor saved in that moment stays, unless it changed this very line.
      saved = save_panel_edits(file, {edit}, OnChange::merge);
    } catch (const PanelEditError &e) {
      throw UsageError(e.what());
    }
    const PanelWritten &w = saved.written;
    if (!w.stale_lock.empty()) std::cerr << "gaugehost: " << printable(w.stale_lock) << '\n';
    if (!w.wrote()) {
      std::cout << printable(gauge_line_name(window.section, edit.gauge) + " is already so; nothing written") << '\n';
      return;
    }
    for (const WrittenLine &l : saved.lines)
      std::cout << printable(done_word(l.kind) + l.name() + (l.kind == PanelEdit::Kind::remove ? " from" : " on") +
                             " line " + std::to_string(l.line) + "; the old file is " + w.backup.string())
                << '\n';
    // Written, and said so above; whether it lasts a crash is not known.
    if (!w.unsynced.empty()) throw PanelFileError(w.unsynced);
  });
}

}  // namespace gaugehost
