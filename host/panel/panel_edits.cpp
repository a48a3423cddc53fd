#include "panel/panel_edits.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace gaugehost {

namespace {

constexpr std::size_t no_line = static_cast<std::size_t>(-1);

std::string section_name(SheetKind sheet, int number) {
  return (sheet == SheetKind::window ? "Window" : "VCockpit") + two_digits(number);
}

// [WindowNN] (or [VCockpitNN]) by its number alone: an ident of digits is
// no number here.
const PanelWindow *window_numbered(const PanelConfig &config, SheetKind sheet, int number) {
  for (const PanelWindow &w : sheet == SheetKind::window ? config.windows : config.virtual_cockpits)
    if (w.number == number) return &w;
  return nullptr;
}

const PanelWindow *window_numbered(const PanelConfig &config, const PanelEdit &e) {
  return window_numbered(config, e.sheet, e.window);
}

const PanelWindow &require_window(const PanelConfig &config, const PanelEdit &e) {
  if (const PanelWindow *w = window_numbered(config, e)) return *w;
  throw PanelEditError("the file has no [" + section_name(e.sheet, e.window) + "]");
}

// An edit's gauge told apart from every other sheet's.
std::tuple<SheetKind, int, int> gauge_key(const PanelEdit &e, int gauge) { return {e.sheet, e.window, gauge}; }

std::string edit_name(const PanelEdit &e, const std::string &section) {
  if (e.kind == PanelEdit::Kind::add) return "the new " + e.module_gauge + " in [" + section + "]";
  if (e.kind == PanelEdit::Kind::window_pos) return window_pos_line_name(section);
  return gauge_line_name(section, e.gauge);
}

std::string section_of(const PanelConfig &config, const PanelEdit &e) {
  const PanelWindow *w = window_numbered(config, e);
  return w ? w->section : section_name(e.sheet, e.window);
}

// Applies edits one after another, each to the file the one before left,
// and keeps track of the lines they wrote while later edits add and take
// out lines around them.
class EditApplier {
 public:
  explicit EditApplier(const PanelConfig &config) : original_(config), origin_(config.lines.size()) {
    std::iota(origin_.begin(), origin_.end(), std::size_t{0});
  }

  // Applies `e`; for an add, the number its line took, else its gauge's.
  int apply(const PanelEdit &e) {
    // `before` and its windows are replaced by the edit's own result, so
    // what is needed of them afterwards is copied first.
    const PanelConfig &before = current();
    const std::string section = section_of(before, e);
    try {
      const PanelWindow &w = require_window(before, e);
      switch (e.kind) {
        case PanelEdit::Kind::move: {
          const std::size_t line = w.require_gauge(e.gauge).line;
          replace(move_gauge(before, w, e.gauge, e.place));
          touch(line, e, section, e.gauge);
          return e.gauge;
        }
        case PanelEdit::Kind::add: {
          int number = -1;
          replace(add_gauge(before, w, e.module_gauge, e.place, number));
          const std::size_t line = require_window(current(), e).require_gauge(number).line;
          line_added(line);
          touch(line, e, section, number);
          return number;
        }
        case PanelEdit::Kind::window_pos: {
          const PanelKey *had = w.key("window_pos");
          const std::optional<std::size_t> line = had ? std::optional(had->line) : std::nullopt;
          replace(set_window_pos(before, w, e.window_pos));
          if (line) {
            touch(*line, e, section, -1);
          } else {
            const std::size_t added = require_window(current(), e).key("window_pos")->line;
            line_added(added);
            touch(added, e, section, -1);
            touched_at(added)->written.new_line = true;
          }
          return -1;
        }
        case PanelEdit::Kind::remove: {
          const std::size_t line = w.require_gauge(e.gauge).line;
          const std::string old_text = before.lines[line].text;
          replace(remove_gauge(before, w, e.gauge));
          taken_out(line, e, section, old_text);
          return e.gauge;
        }
      }
    } catch (const PanelEditError &error) {
      throw PanelEditError(edit_name(e, section) + ": " + error.what());
    }
    return -1;
  }

  EditedText finish() && {
    EditedText out;
    out.text = edited_ ? std::move(text_) : original_.text();
    for (const Touched &t : touched_) {
      if (t.gone) continue;
      WrittenLine l = t.written;
      if (!t.removed) {
        l.line = t.line + 1;
        l.text = current().lines[t.line].text;
      }
      out.lines.push_back(std::move(l));
    }
    return out;
  }

 private:
  struct Touched {
    WrittenLine written;
    std::size_t line = 0;  // in the file as it now stands, while not removed
    bool removed = false;  // taken out of a line the file had (written.line is then that line's)
    bool gone = false;     // added and taken out again: never written
  };

  const PanelConfig &current() const { return edited_ ? *edited_ : original_; }

  // A line the file did not have now stands at `line`: those after it move down.
  void line_added(std::size_t line) {
    origin_.insert(origin_.begin() + static_cast<std::ptrdiff_t>(line), no_line);
    for (Touched &t : touched_)
      if (!t.removed && t.line >= line) ++t.line;
  }

  void replace(std::string text) {
    text_ = std::move(text);
    edited_ = parse_panel_cfg(text_);
  }

  Touched *touched_at(std::size_t line) {
    for (Touched &t : touched_)
      if (!t.removed && !t.gone && t.line == line) return &t;
    return nullptr;
  }

  void touch(std::size_t line, const PanelEdit &e, const std::string &section, int gauge) {
    if (Touched *t = touched_at(line)) {
      t->written.gauge = gauge;
      return;  // an added line stays added, a moved one moved
    }
    Touched t;
    t.written.kind = e.kind;
    t.written.window = e.window;
    t.written.section = section;
    t.written.gauge = gauge;
    t.line = line;
    touched_.push_back(std::move(t));
  }

  void taken_out(std::size_t line, const PanelEdit &e, const std::string &section, const std::string &old_text) {
    Touched *t = touched_at(line);
    if (!t) {
      touched_.emplace_back();
      t = &touched_.back();
      t->written.window = e.window;
      t->written.section = section;
      t->written.gauge = e.gauge;
      t->written.text = old_text;
    }
    if (origin_[line] == no_line) {
      t->gone = true;
    } else {
      t->removed = true;
      t->written.kind = PanelEdit::Kind::remove;
      t->written.line = origin_[line] + 1;
      t->written.text = original_.lines[origin_[line]].text;
    }
    origin_.erase(origin_.begin() + static_cast<std::ptrdiff_t>(line));
    for (Touched &other : touched_)
      if (!other.removed && !other.gone && other.line > line) --other.line;
  }

  const PanelConfig &original_;
  std::optional<PanelConfig> edited_;
  std::string text_;
  std::vector<std::size_t> origin_;  // each line's index in the original, or no_line for one added
  std::vector<Touched> touched_;
};

// The file's lines, each with its ending.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t newline = bytes.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
    out.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return out;
}

bool same_line(const PanelLine &a, const PanelLine &b) { return a.text == b.text && a.ending == b.ending; }

// Why a window_pos edit made on `was` cannot go onto `is`: the other
// editor changed, took out or gave the window its window_pos= line; empty
// when the line is as it was.
std::string window_pos_changed(const PanelConfig &read, const PanelWindow &was, const PanelConfig &now,
                               const PanelWindow &is) {
  const PanelKey *line_was = was.key("window_pos"), *line_is = is.key("window_pos");
  if (!line_was && !line_is) return "";
  if (!line_is) return "the other editor took its line out";
  const std::string where = " (line " + std::to_string(line_is->line + 1) + " now)";
  if (!line_was) return "the other editor gave the window a window_pos line" + where;
  if (!same_line(read.lines[line_was->line], now.lines[line_is->line])) return "the other editor changed its line" + where;
  return "";
}

// What compare_with_disk finds, with what the merge needs beside it.
struct Comparison {
  PanelChangeReport report;
  std::vector<int> number_on_read;  // each edit's gauge number on the file as read
};

Comparison compare(const PanelFile &read, const PanelFile &now, const std::vector<PanelEdit> &edits) {
  Comparison c;
  c.report.now = now;
  c.report.differ = changed_lines(read.bytes, now.bytes);
  EditApplier on_read(read.config);
  for (const PanelEdit &e : edits) c.number_on_read.push_back(on_read.apply(e));

  // A gauge an edit of the list added, by window and number on the file
  // as read: the edit that added it.
  std::map<std::tuple<SheetKind, int, int>, std::size_t> added_by;
  std::vector<bool> goes(edits.size(), false);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const PanelEdit &e = edits[i];
    const PanelWindow *was = window_numbered(read.config, e);
    const PanelWindow *is = window_numbered(now.config, e);
    const std::string name = edit_name(e, was ? was->section : section_of(now.config, e));
    std::string reason;
    if (!is) {
      reason = "[" + section_of(read.config, e) + "] is no longer in the file";
    } else if (e.kind == PanelEdit::Kind::add) {
      // Its place is after the window's last gauge, wherever that now is.
    } else if (e.kind == PanelEdit::Kind::window_pos) {
      reason = window_pos_changed(read.config, *was, now.config, *is);
    } else if (const auto a = added_by.find(gauge_key(e, e.gauge)); a != added_by.end()) {
      if (!goes[a->second]) reason = "it is the gauge of an edit that cannot go";
    } else {
      const GaugePlacement &line_was = was->require_gauge(e.gauge);
      const GaugePlacement *line_is = is->find_gauge(e.gauge);
      const PanelLine &text_was = read.config.lines[line_was.line];
      if (!line_is) {
        reason = "the other editor took its line out";
      } else if (!same_line(now.config.lines[line_is->line], text_was)) {
        reason = "the other editor changed its line (line " + std::to_string(line_is->line + 1) + " now)";
      }
    }
    goes[i] = reason.empty();
    if (goes[i])
      c.report.would_apply.push_back(i);
    else
      c.report.refused.push_back({i, name, reason});
    if (e.kind == PanelEdit::Kind::add) added_by[gauge_key(e, c.number_on_read[i])] = i;
  }
  return c;
}

// The edits of `c` that can go, applied to the file as it now is. A gauge
// that an earlier edit added may take another number there (the other
// editor took the one it had), and a later edit of it follows it.
EditedText merged(const PanelFile &now, const std::vector<PanelEdit> &edits, const Comparison &c) {
  EditApplier on_now(now.config);
  std::map<std::tuple<SheetKind, int, int>, int> renumbered;
  for (const std::size_t i : c.report.would_apply) {
    PanelEdit e = edits[i];
    if (e.kind != PanelEdit::Kind::add)
      if (const auto r = renumbered.find(gauge_key(e, e.gauge)); r != renumbered.end()) e.gauge = r->second;
    const int number = on_now.apply(e);
    if (e.kind == PanelEdit::Kind::add) renumbered[gauge_key(e, c.number_on_read[i])] = number;
  }
  return std::move(on_now).finish();
}

std::string change_message(const PanelFile &read, const std::vector<PanelEdit> &edits, const PanelChangeReport &r,
                           bool merging) {
  std::string out = read.name + " changed on disk since it was read (" + describe_changed_lines(r.differ) + ")";
  if (merging) {
    out += "; none of the edits can go onto it as it now is";
  } else if (!r.refused.empty() || edits.size() > 1) {
    out += "; " + std::to_string(r.would_apply.size()) + " of the " + std::to_string(edits.size()) +
           " edits could go onto it as it now is";
  }
  for (std::size_t i = 0; i < r.refused.size() && i < 5; ++i)
    out += std::string(i ? "; " : merging ? ": " : ", not ") + r.refused[i].name + ": " + r.refused[i].reason;
  if (r.refused.size() > 5) out += "; and " + std::to_string(r.refused.size() - 5) + " more";
  return out + "; nothing written";
}

}  // namespace

PanelEdit PanelEdit::moved(int window, int gauge, const NewPlacement &place, SheetKind sheet) {
  return {.kind = Kind::move, .window = window, .sheet = sheet, .gauge = gauge, .place = place};
}

PanelEdit PanelEdit::added(int window, const std::string &module_gauge, const NewPlacement &place, SheetKind sheet) {
  return {.kind = Kind::add, .window = window, .sheet = sheet, .module_gauge = module_gauge, .place = place};
}

PanelEdit PanelEdit::removed(int window, int gauge, SheetKind sheet) {
  return {.kind = Kind::remove, .window = window, .sheet = sheet, .gauge = gauge};
}

PanelEdit PanelEdit::window_placed(int window, std::array<double, 2> pos) {
  return {.kind = Kind::window_pos, .window = window, .sheet = SheetKind::window, .window_pos = pos};
}

std::string window_pos_line_name(const std::string &section) { return "window_pos of [" + section + "]"; }

std::string gauge_line_name(const std::string &section, int gauge) {
  return "gauge" + two_digits(gauge) + " of [" + section + "]";
}

std::string remove_gauge(const PanelConfig &config, const PanelWindow &window, int number) {
  const std::size_t removed = window.require_gauge(number).line;
  const bool last_without_ending = removed + 1 == config.lines.size() && config.lines[removed].ending.empty();
  std::string out;
  for (std::size_t i = 0; i < config.lines.size(); ++i) {
    if (i == removed) continue;
    out += config.lines[i].text;
    if (!(last_without_ending && i + 1 == removed)) out += config.lines[i].ending;
  }
  return out;
}

EditedText apply_panel_edits(const PanelConfig &config, const std::vector<PanelEdit> &edits) {
  EditApplier applier(config);
  for (const PanelEdit &e : edits) applier.apply(e);
  return std::move(applier).finish();
}

std::vector<ChangedLines> changed_lines(const std::string &was, const std::string &now) {
  const std::vector<std::string_view> a = lines_of(was), b = lines_of(now);
  std::size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  std::size_t last = 0;  // lines alike at the end, after `first`
  while (last < a.size() - first && last < b.size() - first && a[a.size() - 1 - last] == b[b.size() - 1 - last]) ++last;
  const std::size_t a_count = a.size() - first - last, b_count = b.size() - first - last;
  if (a_count == 0 && b_count == 0) return {};
  constexpr std::size_t longest_compared = 5000;
  if (a_count > longest_compared || b_count > longest_compared) return {{first + 1, a_count, first + 1, b_count}};

  const std::vector<std::string_view> a_part(a.begin() + static_cast<std::ptrdiff_t>(first),
                                             a.begin() + static_cast<std::ptrdiff_t>(first + a_count));
  const std::vector<std::string_view> b_part(b.begin() + static_cast<std::ptrdiff_t>(first),
                                             b.begin() + static_cast<std::ptrdiff_t>(first + b_count));
  dtl::Diff<std::string_view, std::vector<std::string_view>> diff(a_part, b_part);
  diff.compose();
  std::vector<ChangedLines> out;
  std::size_t in_a = first, in_b = first;  // lines passed so far
  bool open = false;
  for (const auto &[line, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_COMMON) {
      open = false;
      ++in_a, ++in_b;
      continue;
    }
    if (!open) out.push_back({in_a + 1, 0, in_b + 1, 0});
    open = true;
    if (info.type == dtl::SES_DELETE) {
      ++out.back().was_count;
      ++in_a;
    } else {
      ++out.back().now_count;
      ++in_b;
    }
  }
  return out;
}

std::string describe_changed_lines(const std::vector<ChangedLines> &changes) {
  if (changes.empty()) return "no line differs";
  auto span = [](std::size_t line, std::size_t count) {
    return count == 1 ? "line " + std::to_string(line)
                      : "lines " + std::to_string(line) + " to " + std::to_string(line + count - 1);
  };
  std::string out;
  for (std::size_t i = 0; i < changes.size() && i < 5; ++i) {
    const ChangedLines &c = changes[i];
    out += i ? ", " : "";
    if (c.was_count == 0)
      out += span(c.now_line, c.now_count) + (c.now_count == 1 ? " is new" : " are new");
    else if (c.now_count == 0)
      out += span(c.was_line, c.was_count) + (c.was_count == 1 ? " is taken out" : " are taken out");
    else
      out += span(c.was_line, c.was_count) + (c.was_count == 1 ? " differs" : " differ") +
             (c.was_line == c.now_line && c.was_count == c.now_count ? ""
                                                                      : " (" + span(c.now_line, c.now_count) + " now)");
  }
  if (changes.size() > 5) out += ", and " + std::to_string(changes.size() - 5) + " more stretches";
  return out;
}

PanelChangeReport compare_with_disk(const PanelFile &read, const PanelFile &now, const std::vector<PanelEdit> &edits) {
  return compare(read, now, edits).report;
}

PanelSaved save_panel_edits(const PanelFile &read, const std::vector<PanelEdit> &edits, OnChange on_change) {
  // An edit that cannot be made on the file it was made on is a mistake
  // of its own, whatever the disk now holds.
  EditedText on_read = apply_panel_edits(read.config, edits);
  PanelSaved saved;
  saved.written = save_panel_file_with(read, [&](const PanelFile &now) {
    saved.refused.clear();
    if (now.bytes == read.bytes) {
      saved.lines = on_read.lines;
      return on_read.text;
    }
    Comparison c = compare(read, now, edits);
    const bool merging = on_change == OnChange::merge;
    if (!merging || c.report.would_apply.empty()) {
      const std::string message = change_message(read, edits, c.report, merging);
      throw PanelChangedError(message, std::make_shared<PanelChangeReport>(std::move(c.report)));
    }
    EditedText text = merged(now, edits, c);
    saved.lines = std::move(text.lines);
    saved.refused = c.report.refused;
    return std::move(text.text);
  });
  return saved;
}

PanelFile save_moved_gauge(const PanelFile &read, const PanelWindow &window, int number, const NewPlacement &place) {
  return save_panel_edits(read, {PanelEdit::moved(window.number, number, place, window.kind)}).written.file;
}

}  // namespace gaugehost
