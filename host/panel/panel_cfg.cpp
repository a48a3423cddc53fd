/*
 * Reads a panel configuration into lines, sections, sheets and problems, and returns edits as the
 * text of a whole new file. parse_panel_cfg splits the text into lines, feeds them in order to a
 * Reader whose current section decides what a key means, and lets finish match titles to windows
 * once every line is known. Gauges and keys remember the line they came from, and the edit
 * functions use that to rewrite or insert one line. An edit leaves the PanelConfig as it was, so
 * its result has to be parsed before a further edit can build on it. Unreadable lines become
 * problems; refused edits throw PanelEditError.
 */
#include "panel/panel_cfg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace gaugehost {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only and ignores the locale, so the bytes of a UTF-8 or code-page character
// pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = lower(c);
  return out;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// [begin, end) of `text` without the blanks at either end.
TextSpan trimmed(std::string_view text, std::size_t begin, std::size_t end) {
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  // A stretch of nothing but blanks comes out with begin == end, which is how callers recognise an
  // empty field or value.
  return {begin, end};
}

std::string_view at(std::string_view text, TextSpan s) { return text.substr(s.begin, s.end - s.begin); }

// Where the line's comment starts ("//" or ";"), or its end.
std::size_t comment_start(std::string_view text, std::size_t from) {
  // The marker counts wherever it stands, even inside a value, so everything after it is lost to
  // the key. add_gauge refuses names that hold one for this reason.
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == ';') return i;
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') return i;
  }
  return text.size();
}

// "window07" -> 7 for prefix "window"; nullopt for anything else.
std::optional<int> numbered(std::string_view key, std::string_view prefix) {
  // At least one digit and at most six may follow the prefix, so n stays below 1000000 and cannot
  // overflow. Leading zeros do not matter: "window7" and "window07" are the same number.
  if (key.size() <= prefix.size() || key.size() > prefix.size() + 6) return std::nullopt;
  if (!equal_ignoring_case(key.substr(0, prefix.size()), prefix)) return std::nullopt;
  int n = 0;
  for (char c : key.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// from_chars stops at the first character it cannot use, so the end is checked as well: "12px" and
// "1.5" are refused instead of read as 12 and 1. It takes a minus sign but no plus sign, and a
// number too large for an int comes back as an error.
std::optional<int> whole_number(std::string_view s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "0.5", "1", "-0.25": window_pos= and friends, finite.
std::optional<double> decimal_number(std::string_view s) {
  if (s.empty() || s.size() > 32) return std::nullopt;
  // from_chars does not accept a leading plus sign, so it is taken off first.
  if (s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The isfinite test is needed because from_chars also reads "inf" and "nan" as numbers.
  if (error != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // escaped as control characters; as it is, they are copied unchanged.
    if (static_cast<unsigned char>(c) < 0x20) {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
      out += digits[c & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The comma-separated fields of [begin, end), each trimmed, with empty
// fields at the end (trailing commas) left off.
std::vector<TextSpan> fields(std::string_view text, std::size_t begin, std::size_t end) {
  std::vector<TextSpan> out;
  out.reserve(1 + static_cast<std::size_t>(std::count(text.begin() + begin, text.begin() + end, ',')));
  std::size_t start = begin;
  // The loop runs one step past the last character so that the end closes the last field as a
  // comma would. An empty range therefore gives one empty field, and callers may use parts[0]
  // without a check. "A, 10, 20,," gives three fields.
  for (std::size_t i = begin; i <= end; ++i) {
    if (i == end || text[i] == ',') {
      out.push_back(trimmed(text, start, i));
      start = i + 1;
    }
  }
  while (out.size() > 1 && out.back().begin == out.back().end) out.pop_back();
  return out;
}

// What a section is to the reader.
enum class Section { other, titles, sheet, fltsim, color, views };

// Holds the state that carries over from one line to the next. Titles are collected apart from the
// windows because the two may come in either order in the file, and in a map sorted by number
// because finish looks for the first gap by walking upwards.
struct Reader {
  PanelConfig config;
  struct Title {
    std::string text;
    std::size_t line;
  };
  std::map<int, Title> titles;                  // window number -> title
  std::map<int, std::size_t> window_at, cockpit_at;  // number -> index in windows, virtual_cockpits
  Section in = Section::other;
  bool sheet_is_cockpit = false;  // with Section::sheet: which list `sheet_index` is in
  std::size_t sheet_index = 0;
  std::set<std::string> keys_seen;  // file, size_mm, ... in this section
  // The gaugeNN and htmlgaugeNN numbers read in each window (false) and
  // virtual cockpit (true) by its index: a second one is found at once in
  // a section of many thousand lines.
  std::map<std::pair<bool, std::size_t>, std::array<std::set<int>, 2>> numbers_read;

  // Meaningful only while `in` is Section::sheet. The sheet is kept as an index, not a pointer,
  // because adding another sheet can move the whole vector.
  PanelWindow &sheet() {
    return sheet_is_cockpit ? config.virtual_cockpits[sheet_index] : config.windows[sheet_index];
  }

  // Takes the index of the line, counted from 0, and stores the number a reader of the file sees,
  // counted from 1. Code that goes back from a problem to its line has to subtract the 1 again, as
  // problems_for does.
  void problem(std::size_t line, std::string reason, PanelProblemKind kind = PanelProblemKind::unreadable_line) {
    config.problems.push_back({static_cast<int>(line) + 1, std::move(reason), kind});
  }

  // The numbers of a size_mm=, pixel_size= or background_color= value.
  std::optional<std::vector<int>> numbers(std::size_t line, std::string_view text, TextSpan value,
                                          std::string_view key, std::size_t least, std::size_t most,
                                          int low, int high) {
    std::vector<int> out;
    const std::vector<TextSpan> parts = fields(text, value.begin, value.end);
    // An empty value still yields one empty field, so it is tested on its own; otherwise
    // "size_mm=" would pass the count and be reported as a bad number.
    if (value.begin == value.end || parts.size() < least || parts.size() > most) {
      problem(line, std::string(key) + "=" + std::string(at(text, value)) + ": expected " +
                        (least == most ? std::to_string(least) : std::to_string(least) + " or " + std::to_string(most)) +
                        " numbers");
      return std::nullopt;
    }
    for (TextSpan p : parts) {
      const std::optional<int> n = whole_number(at(text, p));
      if (!n) {
        problem(line, std::string(key) + ": " + quoted(at(text, p)) + " is not a whole number");
        return std::nullopt;
      }
      if (*n < low || *n > high) {
        problem(line, std::string(key) + ": " + std::to_string(*n) + " is outside " + std::to_string(low) +
                          " to " + std::to_string(high));
        return std::nullopt;
      }
      out.push_back(*n);
    }
    return out;
  }

  // The decimal numbers of a window_pos=, window_size= or
  // window_size_ratio= value, each within [low, high].
  std::optional<std::vector<double>> decimals(std::size_t line, std::string_view text, TextSpan value,
                                              std::string_view key, std::size_t count, double low, double high) {
    const std::vector<TextSpan> parts = fields(text, value.begin, value.end);
    if (value.begin == value.end || parts.size() != count) {
      problem(line, std::string(key) + "=" + std::string(at(text, value)) + ": expected " + std::to_string(count) +
                        (count == 1 ? " number" : " numbers"));
      return std::nullopt;
    }
    std::vector<double> out;
    for (TextSpan p : parts) {
      const std::optional<double> n = decimal_number(at(text, p));
      // One bad number refuses the whole value, so the caller gets either exactly `count` numbers
      // in range or nothing.
      if (!n || *n < low || *n > high) {
        problem(line, std::string(key) + ": " + quoted(at(text, p)) + " is not a number from " +
                          std::to_string(static_cast<int>(low)) + " to " + std::to_string(static_cast<int>(high)));
        return std::nullopt;
      }
      out.push_back(*n);
    }
    return out;
  }

  void section(std::size_t line, std::string_view name) {
    // A section runs up to the header of the next one. The new section is given the end of the
    // file for now, which stays right if no other header follows; this needs config.lines to be
    // complete before the first line is read.
    if (!config.sections.empty()) config.sections.back().end_line = line;
    config.sections.push_back({std::string(name), line, config.lines.size()});
    in = Section::other;
    // Repeated keys are counted per section, so file= in [Window00] does not block file= in
    // [Window01].
    keys_seen.clear();
    if (equal_ignoring_case(name, "window titles")) {
      in = Section::titles;
      return;
    }
    if (equal_ignoring_case(name, "fltsim")) in = Section::fltsim;
    if (equal_ignoring_case(name, "color")) in = Section::color;
    if (equal_ignoring_case(name, "views")) in = Section::views;
    if (in != Section::other) return;
    // The name is tried as a cockpit only if it is no window, so at most one of the two numbers is
    // set from here on.
    const std::optional<int> window = numbered(name, "window");
    const std::optional<int> cockpit = window ? std::nullopt : numbered(name, "vcockpit");
    if (!window && !cockpit) return;
    std::map<int, std::size_t> &index = window ? window_at : cockpit_at;
    std::vector<PanelWindow> &list = window ? config.windows : config.virtual_cockpits;
    const int n = window ? *window : *cockpit;
    // Compared by number, not by spelling, so [Window1] repeats [Window01]. `in` is still
    // Section::other at this return, which keeps the repeated section's keys out of the first one.
    if (index.count(n)) {
      problem(line, "a second [" + std::string(name) + "] section; only the first one is read",
              PanelProblemKind::repeated);
      return;
    }
    // The index is taken before emplace_back, while the list's size is still the position the new
    // sheet will get.
    index[n] = list.size();
    config.sections.back().kind = window ? SheetKind::window : SheetKind::virtual_cockpit;
    config.sections.back().sheet = static_cast<std::ptrdiff_t>(list.size());
    PanelWindow &w = list.emplace_back();
    w.kind = window ? SheetKind::window : SheetKind::virtual_cockpit;
    w.number = n;
    w.section = std::string(name);
    w.header_line = line;
    w.end_line = line + 1;
    in = Section::sheet;
    sheet_is_cockpit = !window;
    sheet_index = index[n];
  }

  // The name field of a gauge line: MODULE!GAUGE, MODULE, or FS98's
  // MODULE.GAUGE (a module file of that name holding that one gauge).
  static void read_name(std::string_view name, GaugePlacement &g) {
    // The first "!" splits the name, and any dot in the module part then stays as written:
    // "Name.gau!Dial" keeps the module "Name.gau".
    const std::size_t bang = name.find('!');
    if (bang != std::string_view::npos) {
      g.module = std::string(at(name, trimmed(name, 0, bang)));
      g.gauge = std::string(at(name, trimmed(name, bang + 1, name.size())));
      g.form = GaugeForm::module_gauge;
      return;
    }
    g.module = std::string(name);
    g.form = GaugeForm::module_only;
    // The dot after the last folder separator, if any, splits FS98's form.
    const std::size_t folder = name.find_last_of("\\/");
    const std::size_t dot = name.rfind('.');
    // A dot inside a folder name does not split, so "my.dir\Name" stays whole, and neither does a
    // leading dot, which would leave no module name.
    if (dot == std::string_view::npos || (folder != std::string_view::npos && dot < folder) || dot == 0) return;
    const std::string_view after = name.substr(dot + 1);
    g.module = std::string(at(name, trimmed(name, 0, dot)));
    if (equal_ignoring_case(after, "gau")) return;  // "Name.gau": the file itself
    g.gauge = std::string(at(name, trimmed(name, dot + 1, name.size())));
    if (!g.gauge.empty()) g.form = GaugeForm::fs98;
  }

  // gaugeNN= and htmlgaugeNN= lines: NAME, X, Y[, W[, H[, PARAMETER]]].
  void gauge_line(std::size_t line, std::string_view text, int number, TextSpan value, bool html) {
    PanelWindow &window = sheet();
    const std::string key = html ? "htmlgauge" + two_digits(number) : "gauge" + two_digits(number);
    std::vector<GaugePlacement> &list = html ? window.html_gauges : window.gauges;
    // Noted before any check can refuse the line, so that add_gauge does not hand out a number
    // that an unreadable or repeated line already carries.
    if (!html) window.gauge_numbers_used.push_back(number);
    // Plain and HTML gauges are numbered separately: gauge00 and htmlgauge00 may stand in the same
    // sheet.
    std::set<int> &seen = numbers_read[{sheet_is_cockpit, sheet_index}][html ? 1 : 0];
    if (seen.count(number)) {
      problem(line, "a second " + key + " in [" + window.section + "]; only the first one is read",
              PanelProblemKind::duplicate_gauge);
      return;
    }
    std::vector<TextSpan> parts = fields(text, value.begin, value.end);
    GaugePlacement g;
    g.number = number;
    g.line = line;
    if (html) {
      g.module = std::string(at(text, parts[0]));
      g.form = GaugeForm::html;
    } else {
      read_name(at(text, parts[0]), g);
    }
    if (g.module.empty()) {
      problem(line, key + (html ? ": no page named" : ": no module named before the \"!\""));
      return;
    }
    // fields drops empty fields at the end, so "A!B, 10," has only two parts here and is refused
    // for its missing Y.
    if (parts.size() < 3) {
      problem(line, key + ": too few numbers; a gauge needs at least X and Y after its name");
      return;
    }
    static const char *const names[] = {"X", "Y", "W", "H"};
    std::vector<std::optional<int>> values;
    for (std::size_t i = 1; i < parts.size() && i <= 4; ++i) {
      const std::string_view field = at(text, parts[i]);
      // Fields 1 and 2 are X and Y, which must be there and may be negative; 3 and 4 are W and H,
      // which may be left empty but must be at least 1 when given.
      const bool size = i >= 3;
      if (field.empty()) {
        if (!size) {
          problem(line, key + ": " + names[i - 1] + " is empty; a gauge needs X and Y");
          return;
        }
        // The empty span is stored as well, so that numbers[2] is still W and numbers[3] still H.
        // For "A!B, 10, 20, , 50" the width is unset, the height is 50, and move_gauge can still
        // write a width into the gap.
        values.emplace_back();  // W or H left out
        g.numbers.push_back(parts[i]);
        continue;
      }
      const std::optional<int> n = whole_number(field);
      if (!n) {
        problem(line, key + ": " + names[i - 1] + " " + quoted(field) + " is not a whole number");
        return;
      }
      if ((size && (*n < 1 || *n > largest_design_size)) ||
          (!size && (*n < -largest_design_size || *n > largest_design_size))) {
        problem(line, key + ": " + names[i - 1] + " " + std::to_string(*n) + " is outside " +
                          (size ? "1" : std::to_string(-largest_design_size)) + " to " +
                          std::to_string(largest_design_size));
        return;
      }
      values.push_back(*n);
      g.numbers.push_back(parts[i]);
    }
    // Both hold a value here: fewer than three parts or an empty X or Y has already returned.
    g.x = *values[0];
    g.y = *values[1];
    if (values.size() > 2) g.width = values[2];
    if (values.size() > 3) g.height = values[3];
    // The parameter is the rest of the value after H, commas and all.
    if (parts.size() > 5) g.parameter = std::string(at(text, trimmed(text, parts[5].begin, value.end)));
    // Right behind the last number and so before any trailing commas or comment, which stay behind
    // whatever move_gauge inserts.
    g.append_at = g.numbers.back().end;
    // Marked only once the line has been read in full. If the first gauge03 is unreadable, a later
    // gauge03 in the same sheet still counts and is not reported as a second one.
    seen.insert(number);
    list.push_back(std::move(g));
  }

  // Keys the simulator reads once: the first one counts, as it does there.
  bool first_of(std::size_t line, const std::string &key) {
    // Callers ask this before they check the value, so a first line with a bad value still uses up
    // its key and a good second one is not read. Gauge lines work the other way round. `key` must
    // be in lower case, or two spellings would pass as two keys.
    if (keys_seen.insert(key).second) return true;
    problem(line, "a second " + key + "= in [" + sheet().section + "]; only the first one is read",
            PanelProblemKind::repeated);
    return false;
  }

  void sheet_key(std::size_t line, std::string_view text, std::string_view key, TextSpan value) {
    PanelWindow &window = sheet();
    // Every key is recorded, gauges, repeats and unknown keys included. set_window_pos relies on
    // this to find its line even when the value could not be read.
    window.keys.push_back({std::string(key), std::string(at(text, value)), line});
    const std::string k = lowered(key);
    if (const std::optional<int> n = numbered(key, "gauge")) {
      gauge_line(line, text, *n, value, false);
      return;
    }
    if (const std::optional<int> n = numbered(key, "htmlgauge")) {
      gauge_line(line, text, *n, value, true);
      return;
    }
    const std::string v(at(text, value));
    if (k == "file" || k == "file_1024" || k == "file_1024_night") {
      if (!first_of(line, k)) return;
      std::string &file = k == "file" ? window.file : k == "file_1024" ? window.file_1024 : window.file_1024_night;
      std::size_t &at_line = k == "file" ? window.file_line : k == "file_1024" ? window.file_1024_line
                                                                                : window.file_1024_night_line;
      file = v;
      at_line = line;
    } else if (k == "size_mm" || k == "pixel_size") {
      if (!first_of(line, k)) return;
      if (auto n = numbers(line, text, value, k, 1, 2, 1, largest_design_size)) {
        (k == "size_mm" ? window.size_w : window.pixel_w) = (*n)[0];
        // With a single number only the width is set, and the height keeps what it had.
        if (n->size() > 1) (k == "size_mm" ? window.size_h : window.pixel_h) = (*n)[1];
      }
    } else if (k == "background_color") {
      if (!first_of(line, k)) return;
      if (auto n = numbers(line, text, value, "background_color", 3, 3, 0, 255))
        window.background_color = std::array<int, 3>{(*n)[0], (*n)[1], (*n)[2]};
    } else if (k == "ident") {
      if (!first_of(line, k)) return;
      window.ident = v;
      // Stays unset for an ident that is a word; the text itself is kept either way.
      window.ident_number = whole_number(v);
    } else if (k == "position") {
      if (!first_of(line, k)) return;
      // The text is stored before it is checked, so a value outside 0 to 8 can still be shown
      // while position_number stays unset.
      window.position = v;
      if (const std::optional<int> n = whole_number(v); n && *n >= 0 && *n <= 8)
        window.position_number = n;
      else
        problem(line, "position=" + v + ": expected a place 0 to 8 on the screen");
    } else if (k == "visible") {
      if (!first_of(line, k)) return;
      window.visible = v;
      if (v == "0" || v == "1")
        window.visible_at_start = v == "1";
      else
        problem(line, "visible=" + v + ": expected 0 or 1");
    } else if (k == "zorder") {
      if (!first_of(line, k)) return;
      if (const std::optional<int> n = whole_number(v))
        window.zorder = n;
      else
        problem(line, "zorder: " + quoted(v) + " is not a whole number");
    } else if (k == "window_pos" || k == "window_size") {
      if (!first_of(line, k)) return;
      if (auto n = decimals(line, text, value, k, 2, k == "window_pos" ? -16 : 0, 16))
        (k == "window_pos" ? window.window_pos : window.window_size) = std::array<double, 2>{(*n)[0], (*n)[1]};
    } else if (k == "window_size_ratio") {
      if (!first_of(line, k)) return;
      if (auto n = decimals(line, text, value, k, 1, 0, 16)) window.window_size_ratio = (*n)[0];
    } else if (k == "texture") {
      if (!first_of(line, k)) return;
      window.texture = v;
    }
  }

  void line(std::size_t index) {
    const std::string_view text = config.lines[index].text;
    // A byte-order mark some editors put in front of the first line.
    const std::size_t from = index == 0 && text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The comment is cut off before the blanks are trimmed, so the blanks in front of a comment do
    // not end up in the value. The spans are offsets into the untouched line, byte order mark
    // included, so edits can use them directly.
    const TextSpan content = trimmed(text, from, comment_start(text, from));
    if (content.begin == content.end) {
      // Blank and comment lines still belong to the sheet, so its end_line moves past them too.
      if (in == Section::sheet) sheet().end_line = index + 1;
      return;
    }
    if (text[content.begin] == '[') {
      const std::size_t close = text.find(']', content.begin);
      // A "]" that stands after a comment marker does not close the name, since content.end
      // already excludes the comment.
      if (close == std::string_view::npos || close >= content.end) {
        problem(index, "a section line without its closing \"]\"");
        // A nameless section is opened all the same, so that the keys below the broken header are
        // not added to the sheet above it.
        section(index, "");
        return;
      }
      section(index, at(text, trimmed(text, content.begin + 1, close)));
      return;
    }
    if (in == Section::sheet) sheet().end_line = index + 1;
    const std::size_t eq = text.find('=', content.begin);
    // An "=" inside the comment does not count: "visible // = 1" is reported as having none.
    if (eq == std::string_view::npos || eq >= content.end) {
      problem(index, "no \"=\" in this line: " + quoted(at(text, content)));
      return;
    }
    const std::string_view key = at(text, trimmed(text, content.begin, eq));
    const TextSpan value = trimmed(text, eq + 1, content.end);
    const std::string_view v = at(text, value);
    switch (in) {
      case Section::titles:
        if (const std::optional<int> n = numbered(key, "window")) {
          if (titles.count(*n))
            problem(index, "a second title for window " + two_digits(*n) + "; only the first one is read",
                    PanelProblemKind::repeated);
          else
            titles[*n] = {std::string(v), index};
        }
        break;
      case Section::sheet: sheet_key(index, text, key, value); break;
      case Section::fltsim:
        // The first alias that is not empty counts; later ones are passed over without a problem.
        if (equal_ignoring_case(key, "alias") && config.alias.empty()) {
          config.alias = std::string(v);
          config.alias_line = index;
        }
        break;
      case Section::color:
        // An unreadable value leaves night_color unset, so a later Night= line can still supply
        // it.
        if (equal_ignoring_case(key, "night") && !config.night_color) {
          if (auto n = numbers(index, text, value, "Night", 3, 3, 0, 255)) {
            config.night_color = std::array<int, 3>{(*n)[0], (*n)[1], (*n)[2]};
            config.night_color_line = index;
          }
        }
        break;
      case Section::views:
        if (equal_ignoring_case(key, "view_forward_windows") && config.forward_windows.empty()) {
          config.forward_windows_line = index;
          for (TextSpan p : fields(text, value.begin, value.end))
            if (p.begin != p.end) config.forward_windows.emplace_back(at(text, p));
        }
        break;
      case Section::other: break;
    }
  }

  void finish() {
    // The simulator reads Window00, Window01, ... and stops at the first
    // number missing: a title after that is never listed.
    int expected = 0;
    // `expected` stops at the first gap, so every title after it fails the comparison. With titles
    // 0, 1, 3 and 4 it stays at 2: the gap is 2, and both 3 and 4 are reported.
    for (const auto &[number, title] : titles) {
      if (number == expected) {
        ++expected;
        continue;
      }
      if (!config.title_gap) config.title_gap = expected;
      problem(title.line,
              "Window" + two_digits(number) + " comes after a gap in [Window Titles] (no Window" +
                  two_digits(*config.title_gap) + "): the simulator stops reading titles there and never lists it",
              PanelProblemKind::window_titles);
    }
    for (PanelWindow &w : config.windows) {
      const auto t = titles.find(w.number);
      if (t == titles.end()) {
        problem(w.header_line, "[" + w.section + "] has no Window" + two_digits(w.number) +
                                   "= line in [Window Titles]",
                PanelProblemKind::window_titles);
      } else {
        w.title = t->second.text;
        w.title_line = t->second.line;
        // Windows numbered above the gap are marked; the gap's own number has no title and is
        // dealt with in the branch above.
        w.title_after_gap = config.title_gap && w.number > *config.title_gap;
      }
    }
    for (const auto &[number, title] : titles)
      if (!window_at.count(number))
        problem(title.line,
                "Window" + two_digits(number) + " names an unknown window: there is no [Window" +
                    two_digits(number) + "] section",
                PanelProblemKind::window_titles);
    // The problems above are found after the lines have been read, so they have to be sorted in
    // among the others. The stable sort keeps problems of one line in the order they were found.
    std::stable_sort(config.problems.begin(), config.problems.end(),
                     [](const PanelProblem &a, const PanelProblem &b) { return a.line < b.line; });
  }
};

void check_placement(const NewPlacement &p) {
  auto check = [](int v, int low, const char *what) {
    if (v < low || v > largest_design_size)
      throw PanelEditError(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(low) +
                           " to " + std::to_string(largest_design_size));
  };
  check(p.x, -largest_design_size, "X");
  check(p.y, -largest_design_size, "Y");
  // With W and H only ever given together, a placement has two or four numbers, and the third is
  // sure to be W.
  if (p.width.has_value() != p.height.has_value()) throw PanelEditError("W and H go together");
  if (p.width) check(*p.width, 1, "W");
  if (p.height) check(*p.height, 1, "H");
}

// The order is that of the fields in a gauge line, so entry i here replaces
// GaugePlacement::numbers[i].
std::vector<int> placement_numbers(const NewPlacement &p) {
  std::vector<int> out = {p.x, p.y};
  if (p.width) out.push_back(*p.width);
  if (p.height) out.push_back(*p.height);
  return out;
}

// Puts `number` where `span` stands. When more than one space stands before
// the old number, the columns are lined up, so the spaces give or take what
// the new number needs to end where the old one did.
void replace_number(std::string &text, TextSpan span, const std::string &number) {
  std::size_t lead = span.begin;
  while (lead > 0 && text[lead - 1] == ' ') --lead;
  // One space or none is taken as a plain separator, and the number is then swapped with no
  // padding.
  const std::size_t spaces = span.begin - lead;
  const std::size_t old_length = span.end - span.begin;
  std::size_t begin = span.begin;
  std::string replacement = number;
  if (spaces > 1) {
    if (number.size() > old_length) {
      // At least one space stays in front of the number. With three spaces before "5", "120" takes
      // two of them and ends in the same column; "1000" would need three, gets two, and the rest
      // of the line moves by one.
      const std::size_t take = std::min(number.size() - old_length, spaces - 1);
      begin -= take;
    } else {
      // The shorter number is padded on the left: "5" in place of "120" becomes two spaces and
      // "5".
      replacement.insert(0, old_length - number.size(), ' ');
    }
  }
  text.replace(begin, span.end - begin, replacement);
}

// The lines' bytes and endings in order, line `at` written as `as` and,
// when given, `added` right after it: an edit writes the file straight out
// instead of copying every line of it to change one.
std::string joined(const std::vector<PanelLine> &lines, std::size_t at = std::string::npos,
                   const PanelLine *as = nullptr, const PanelLine *added = nullptr) {
  std::size_t size = 0;
  for (const PanelLine &l : lines) size += l.text.size() + l.ending.size();
  if (as) size += as->text.size() + as->ending.size();
  if (added) size += added->text.size() + added->ending.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The default `at` is npos, which no index reaches, so joined(lines) gives the file back byte
    // for byte.
    const PanelLine &l = i == at && as ? *as : lines[i];
    out += l.text;
    out += l.ending;
    if (i == at && added) {
      out += added->text;
      out += added->ending;
    }
  }
  return out;
}

// The file with a new line `text` after line `after`, ending as that line
// does. After the file's last line, that line gains the ending the file's
// other lines use, and the new line is the last, without one.
std::string inserted_after(const PanelConfig &config, std::size_t after, std::string text) {
  PanelLine before = config.lines[after];
  // Copied before before.ending can change below, so that at the end of a file without a final
  // newline the new last line has none either.
  const PanelLine added{std::move(text), before.ending};
  if (before.ending.empty()) {
    std::string usual = "\n";
    for (const PanelLine &l : config.lines)
      if (!l.ending.empty()) {
        usual = l.ending;
        break;
      }
    before.ending = usual;
  }
  return joined(config.lines, after, &before, &added);
}

// window_pos= as the reader takes it.
constexpr double largest_window_fraction = 16;

// The digits after the decimal point of a number as written ("0.70": 2),
// at least 3, so that a place is kept to a pixel of a 1024-wide screen,
// and at most 6.
int decimals_of(std::string_view number) {
  // A number without a point has 0 decimals written: "1" gives 3, "0.12345" gives 5, and
  // "0.12345678" is held to 6.
  const std::size_t point = number.find('.');
  const int written = point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
  return std::clamp(written, 3, 6);
}

// A fraction of the screen with `decimals` digits after the point, as
// panel files write them ("0.000", "0.25" at 2); never "-0.000".
std::string written_fraction(double v, int decimals) {
  const double unit = std::pow(10.0, decimals);
  double rounded = std::round(v * unit) / unit;
  // Negative zero compares equal to 0, and the assignment replaces it with a positive one. It
  // comes up when a small negative number is rounded, such as -0.0004 at 3 decimals.
  if (rounded == 0) rounded = 0;
  char buffer[64];
  // to_chars writes a point whatever the locale is, which printf would not promise, and this is
  // the form decimal_number reads back.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
  return error == std::errc{} ? std::string(buffer, end) : std::string("0");
}

}  // namespace

// Only 0 to 9 get a leading zero; larger numbers are written in full, so 100 stays "100".
std::string two_digits(int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); }

std::string GaugePlacement::label() const {
  switch (form) {
    case GaugeForm::module_gauge: return module + "!" + gauge;
    case GaugeForm::fs98: return module + "." + gauge;
    case GaugeForm::module_only:
    case GaugeForm::html: break;
  }
  return module;
}

// Searches the gauges that were read in full. A number whose line was refused is not found here,
// although it stands in gauge_numbers_used.
const GaugePlacement *PanelWindow::find_gauge(int number) const {
  for (const GaugePlacement &g : gauges)
    if (g.number == number) return &g;
  return nullptr;
}

// Returns the first match, which is also the one the reader counts when a key is repeated. The
// pointer leads into this window's own list.
const PanelKey *PanelWindow::key(std::string_view name) const {
  for (const PanelKey &k : keys)
    if (equal_ignoring_case(k.key, name)) return &k;
  return nullptr;
}

// The message lists the numbers that would have worked, so a caller can show it as it is.
const GaugePlacement &PanelWindow::require_gauge(int number) const {
  if (const GaugePlacement *g = find_gauge(number)) return *g;
  std::string have;
  for (const GaugePlacement &p : gauges) have += (have.empty() ? "" : ", ") + std::string("gauge") + two_digits(p.number);
  throw PanelEditError("[" + section + "] has no readable gauge" + two_digits(number) + " (it has " +
                       (have.empty() ? "none" : have) + ")");
}

std::string PanelConfig::text() const { return joined(lines); }

const PanelWindow *PanelConfig::find_window(std::string_view number_or_ident) const {
  // A number is tried first as a window number, and if no window has it, as an ident and then as a
  // section name. number_or_ident[0] is only read once n is set, which an empty string never
  // achieves.
  if (const std::optional<int> n = whole_number(number_or_ident); n && number_or_ident[0] != '-')
    for (const PanelWindow &w : windows)
      if (w.number == *n) return &w;
  for (const PanelWindow &w : windows)
    if (!w.ident.empty() && equal_ignoring_case(w.ident, number_or_ident)) return &w;
  for (const PanelWindow &w : windows)
    if (equal_ignoring_case(w.section, number_or_ident)) return &w;
  return nullptr;
}

// Windows come first, so a window whose ident is "VCockpit01" is found before the cockpit section
// of that name. The comparison by number lets "vcockpit1" find [VCockpit01]; an unset number
// equals none.
const PanelWindow *PanelConfig::find_sheet(std::string_view name) const {
  if (const PanelWindow *w = find_window(name)) return w;
  for (const PanelWindow &w : virtual_cockpits)
    if (equal_ignoring_case(w.section, name) || numbered(name, "vcockpit") == w.number) return &w;
  return nullptr;
}

const PanelWindow *PanelConfig::sheet_at(std::size_t index) const {
  // The last section whose header is at or before the line.
  const auto after = std::upper_bound(sections.begin(), sections.end(), index,
                                      [](std::size_t i, const PanelSection &s) { return i < s.header_line; });
  // The binary search needs the sections in order of their header lines, which the Reader ensures
  // by adding them as it meets them. A line before the first header belongs to no sheet.
  if (after == sections.begin()) return nullptr;
  const PanelSection &s = *(after - 1);
  if (s.sheet < 0 || index >= s.end_line) return nullptr;
  const std::vector<PanelWindow> &list = s.kind == SheetKind::window ? windows : virtual_cockpits;
  return static_cast<std::size_t>(s.sheet) < list.size() ? &list[static_cast<std::size_t>(s.sheet)] : nullptr;
}

std::vector<PanelProblem> PanelConfig::problems_for(const PanelWindow &sheet) const {
  std::vector<PanelProblem> out;
  for (const PanelProblem &p : problems) {
    // A problem on a line outside every sheet, such as one in [Window Titles], is returned for
    // each sheet asked about. Sheets are compared by address, so `sheet` must be an element of
    // this config's own lists; a copy of it would miss its own problems.
    const PanelWindow *in = sheet_at(static_cast<std::size_t>(p.line - 1));
    if (!in || in == &sheet) out.push_back(p);
  }
  return out;
}

PanelConfig parse_panel_cfg(std::string_view text) {
  Reader r;
  r.config.lines.reserve(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  std::size_t start = 0;
  // A newline at the end of the text does not start another line, so "a\n" is one line and an
  // empty text has none.
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    PanelLine l;
    if (newline == std::string_view::npos) {
      l.text = std::string(text.substr(start));
      start = text.size();
    } else {
      // Each line keeps its own ending, so a file that mixes the two kinds is written back
      // unchanged. A "\r" with no "\n" behind it stays in the line's text.
      const bool crlf = newline > start && text[newline - 1] == '\r';
      l.text = std::string(text.substr(start, newline - start - (crlf ? 1 : 0)));
      l.ending = crlf ? "\r\n" : "\n";
      start = newline + 1;
    }
    r.config.lines.push_back(std::move(l));
  }
  // All lines are split before the first is read: section() needs their count, and the views the
  // Reader takes into a line's text would not survive the vector growing.
  for (std::size_t i = 0; i < r.config.lines.size(); ++i) r.line(i);
  r.finish();
  // The move is spelt out because config is a member of r, and returning it plainly would copy the
  // whole file.
  return std::move(r.config);
}

std::string move_gauge(const PanelConfig &config, const PanelWindow &window, int number,
                       const NewPlacement &place) {
  check_placement(place);
  // The gauge's line number and spans are used on config.lines without a further check, so
  // `window` has to come from this same config.
  const GaugePlacement *g = &window.require_gauge(number);
  const std::vector<int> values = placement_numbers(place);
  std::string text = config.lines[g->line].text;
  // The numbers the line lacks go after its last one, separated as its X
  // and Y are; then the ones it has are replaced from the right, so the
  // spans before each stay where they were.
  if (values.size() > g->numbers.size()) {
    // "gauge00=A!B,10,20" moved to 5, 6, 70, 80 has only a comma between X and Y, so ",70,80" is
    // added first; then 20 becomes 6 and 10 becomes 5, giving "gauge00=A!B,5,6,70,80". A place
    // without W and H leaves those on the line alone.
    const std::string_view between =
        std::string_view(text).substr(g->numbers[0].end, g->numbers[1].begin - g->numbers[0].end);
    const std::string separator = between.find_first_of(" \t") != std::string_view::npos ? ", " : ",";
    std::string added;
    for (std::size_t i = g->numbers.size(); i < values.size(); ++i) added += separator + std::to_string(values[i]);
    // append_at lies behind every number's span, so this insertion does not shift any of them.
    text.insert(g->append_at, added);
  }
  for (std::size_t i = std::min(values.size(), g->numbers.size()); i-- > 0;)
    replace_number(text, g->numbers[i], std::to_string(values[i]));
  const PanelLine moved{std::move(text), config.lines[g->line].ending};
  return joined(config.lines, g->line, &moved);
}

std::string add_gauge(const PanelConfig &config, const PanelWindow &window, const std::string &module_gauge,
                      const NewPlacement &place, int &number) {
  check_placement(place);
  const std::size_t bang = module_gauge.find('!');
  if (bang == std::string::npos || bang == 0 || bang + 1 == module_gauge.size())
    throw PanelEditError("\"" + module_gauge + "\" is not MODULE!GAUGE");
  // What would end the name early or break the line in two.
  for (const char c : module_gauge)
    if (c == ',' || c == ';' || c == '\r' || c == '\n' || c == '\0')
      throw PanelEditError(quoted(module_gauge) + " holds a character a gauge line cannot carry");
  if (module_gauge.find("//") != std::string::npos)
    throw PanelEditError(quoted(module_gauge) + " holds \"//\", which would start a comment");

  // Takes the lowest number no gauge line of the window uses, filling gaps: with 0, 1 and 3 in use
  // it is 2. The caller gets it back through `number`.
  number = 0;
  while (std::find(window.gauge_numbers_used.begin(), window.gauge_numbers_used.end(), number) !=
         window.gauge_numbers_used.end())
    ++number;

  // After the window's last gauge line, else after its last line that is
  // not blank or a comment, else under its header; spelt as its gauge keys
  // are.
  std::size_t after = window.header_line;
  std::string prefix = "gauge";
  // Stopping at end_line keeps the new line inside this window; whatever follows belongs to
  // another section.
  for (std::size_t i = window.header_line + 1; i < window.end_line; ++i) {
    const std::string_view t = config.lines[i].text;
    const TextSpan content = trimmed(t, 0, comment_start(t, 0));
    if (content.begin != content.end) after = i;
  }
  bool gauge_seen = false;
  for (std::size_t i = window.header_line + 1; i < window.end_line; ++i) {
    const std::string_view t = config.lines[i].text;
    const TextSpan content = trimmed(t, 0, comment_start(t, 0));
    const std::size_t eq = t.find('=', content.begin);
    if (eq == std::string_view::npos || eq >= content.end) continue;
    const std::string_view key = at(t, trimmed(t, content.begin, eq));
    if (numbered(key, "gauge")) {
      // The spelling comes from the first gauge key and the position from the last one. htmlgauge
      // lines do not match here, so they do not draw the new line to them.
      if (!gauge_seen) prefix = std::string(key.substr(0, 5));
      gauge_seen = true;
      after = i;
    }
  }

  std::string line = prefix + two_digits(number) + "=" + module_gauge;
  for (int v : placement_numbers(place)) line += ", " + std::to_string(v);
  return inserted_after(config, after, std::move(line));
}

std::string set_window_pos(const PanelConfig &config, const PanelWindow &window, std::array<double, 2> pos) {
  // NaN compares false against both limits, so it needs the isfinite test to be refused.
  for (const double v : pos)
    if (!std::isfinite(v) || v < -largest_window_fraction || v > largest_window_fraction)
      throw PanelEditError("window_pos " + written_fraction(v, 3) + " is outside -16 to 16 (fractions of the screen)");

  // The first window_pos= is the one changed, since it is the one that is read.
  if (const PanelKey *had = window.key("window_pos")) {
    std::string text = config.lines[had->line].text;
    const TextSpan content = trimmed(text, 0, comment_start(text, 0));
    // The "=" is sure to be there, because the Reader records a key only from a line that has one.
    // The spans are worked out anew since a PanelKey holds the value's text but not its place.
    const TextSpan value = trimmed(text, text.find('=', content.begin) + 1, content.end);
    const std::vector<TextSpan> parts = fields(text, value.begin, value.end);
    // "window_pos=0.12345,0.5" set to 0.25 and 0.75 becomes "window_pos=0.25000,0.750": each
    // number keeps its own count of decimals, though never fewer than three.
    const bool two_numbers = value.begin != value.end && parts.size() == 2 &&
                             decimal_number(at(text, parts[0])) && decimal_number(at(text, parts[1]));
    if (two_numbers) {
      // From the right, so the span before each stays where it was; each
      // as finely as the number it replaces.
      for (std::size_t i = 2; i-- > 0;)
        replace_number(text, parts[i], written_fraction(pos[i], decimals_of(at(text, parts[i]))));
    } else {
      // A value that could not be read is replaced whole, its comment kept.
      text.replace(value.begin, value.end - value.begin,
                   written_fraction(pos[0], 3) + "," + written_fraction(pos[1], 3));
    }
    const PanelLine moved{std::move(text), config.lines[had->line].ending};
    return joined(config.lines, had->line, &moved);
  }

  // A new line, spelt as the file's other window_pos= and window_size=
  // lines are (their separator and their decimals), after the section's
  // last key that is not a gauge, else under its header.
  std::string separator = ",";
  int decimals = 3;
  bool seen = false;
  for (const PanelWindow &w : config.windows)
    for (const PanelKey &k : w.keys) {
      if (!equal_ignoring_case(k.key, "window_pos") && !equal_ignoring_case(k.key, "window_size")) continue;
      const std::vector<TextSpan> parts = fields(k.value, 0, k.value.size());
      if (parts.size() != 2) continue;
      // The first line that has two fields settles the separator; the decimals are the largest
      // count found on any such line.
      if (!seen && k.value.find_first_of(" \t", parts[0].end) < parts[1].begin) separator = ", ";
      seen = true;
      for (const TextSpan p : parts) decimals = std::max(decimals, decimals_of(at(k.value, p)));
    }
  std::size_t after = window.header_line;
  // Only keys are looked at, so comments and blank lines below the last one stay below the new
  // line.
  for (const PanelKey &k : window.keys)
    if (!numbered(k.key, "gauge") && !numbered(k.key, "htmlgauge")) after = std::max(after, k.line);
  return inserted_after(config, after,
                        "window_pos=" + written_fraction(pos[0], decimals) + separator + written_fraction(pos[1], decimals));
}

}  // namespace gaugehost
