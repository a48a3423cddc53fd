// gaugehost place PANEL.CFG WINDOW gaugeNN X Y [W H]
// gaugehost place PANEL.CFG WINDOW --add MODULE!GAUGE X Y [W H]
//
// Moves (or resizes) one gauge of a window, or adds one under the lowest
// gauge number the window does not use, editing the file in place: only
// that line's numbers change (or the one new line appears); everything else
// stays byte for byte. The old file is kept as PANEL.CFG.bak; the write is
// atomic and refused, with nothing written, if the file changed on disk
// meanwhile (panel/panel_file.h). WINDOW is a window's number or ident.
#include <charconv>
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "panel/panel_file.h"
#include "format/text.h"

namespace gaugehost {

namespace {

struct PlaceOptions {
  std::string panel, window, add;
  std::vector<std::string> rest;  // gaugeNN X Y [W H], or X Y [W H] with --add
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

}  // namespace

void add_place_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("place", "Move, resize or add one gauge of a panel.cfg window, in place");
  auto o = std::make_shared<PlaceOptions>();
  verb->add_option("PANEL.CFG", o->panel, "the aircraft's panel.cfg")->required();
  verb->add_option("WINDOW", o->window, "the window's number or ident")->required();
  verb->add_option("PLACE", o->rest, "gaugeNN X Y [W H]; with --add, X Y [W H]")->required();
  verb->add_option("--add", o->add, "add a new gauge line for MODULE!GAUGE instead of moving one")
      ->type_name("MODULE!GAUGE");
  verb->callback([o] {
    std::vector<std::string> rest = o->rest;
    int number = -1;
    if (o->add.empty()) {
      if (rest.empty()) throw UsageError("place: expected gaugeNN X Y [W H]");
      number = gauge_number(rest.front());
      rest.erase(rest.begin());
    }
    if (rest.size() != 2 && rest.size() != 4)
      throw UsageError("place: expected X Y or X Y W H, got " + std::to_string(rest.size()) + " numbers");
    NewPlacement place;
    place.x = whole_number(rest[0], "X");
    place.y = whole_number(rest[1], "Y");
    if (rest.size() == 4) {
      place.width = whole_number(rest[2], "W");
      place.height = whole_number(rest[3], "H");
    }

    const PanelFile file = read_panel_file(o->panel);
    const PanelWindow &window = require_window(file, o->window);
    PanelFile now;
    try {
      if (o->add.empty()) {
        // A line of that number that could not be read is better named
        // than called missing.
        if (!window.find_gauge(number))
          for (const PanelProblem &p : file.config.problems)
            if (p.line > int(window.header_line) && p.line <= int(window.end_line) &&
                p.reason.rfind(key_of(number) + ":", 0) == 0)
              throw UsageError(file.name + " line " + std::to_string(p.line) + ": " + p.reason +
                               "; mend that line by hand first");
        now = save_moved_gauge(file, window, number, place);
      } else {
        now = save_added_gauge(file, window, o->add, place, number);
      }
    } catch (const PanelEditError &e) {
      throw UsageError(e.what());
    }
    const PanelWindow *w = now.config.find_window(std::to_string(window.number));
    const GaugePlacement *g = w ? w->find_gauge(number) : nullptr;
    std::cout << printable((o->add.empty() ? "moved " : "added ") + key_of(number) + " of [" + window.section + "]" +
                           (g ? " on line " + std::to_string(g->line + 1) : "") + "; the old file is " +
                           now.path.string() + ".bak")
              << '\n';
  });
}

}  // namespace gaugehost
