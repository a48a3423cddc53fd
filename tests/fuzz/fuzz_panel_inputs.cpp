#include "fuzz_panel_inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "format/bmp.h"
#include "format/errors.h"
#include "format/text.h"
#include "panel/panel_cfg.h"
#include "panel/panel_layout.h"

namespace fuzz {

namespace {

// Aborts instead of throwing, so that no catch block, such as the one in decode_bmp_input, can
// swallow a finding.
[[noreturn]] void finding(const char *what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

// `after` is `before` with only line `changed` different (and, for an
// added line, one line more right after `changed`).
void check_one_line_changed(const gaugehost::PanelConfig &before, const gaugehost::PanelConfig &after,
                            std::size_t changed, bool added) {
  // Comes first because it keeps index j below in range: with an added line, the last j equals
  // before.lines.size().
  if (after.lines.size() != before.lines.size() + (added ? 1 : 0)) finding("an edit changed the number of lines");
  for (std::size_t i = 0; i < before.lines.size(); ++i) {
    const std::size_t j = added && i > changed ? i + 1 : i;
    if (i == changed && !added) continue;
    if (after.lines[j].text != before.lines[i].text) finding("an edit changed another line");
    // The line before an insertion may gain an ending, as a last line without one must before
    // another can follow it.
    if (after.lines[j].ending != before.lines[i].ending && !(added && i == changed))
      finding("an edit changed another line's ending");
  }
}

// Every byte of `text` is part of well-formed UTF-8.
bool is_utf8(const std::string &text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// What the reader says of one window or virtual cockpit holds together:
// its gauges' numbers stand in their lines, an htmlgauge is never a gauge,
// it is found by its section's name, and its problems are the file's.
void check_sheet(const gaugehost::PanelConfig &cfg, const gaugehost::PanelWindow &w) {
  if (cfg.find_sheet(w.section) == nullptr) finding("a sheet not found by its own section's name");
  for (const std::vector<gaugehost::GaugePlacement> *list : {&w.gauges, &w.html_gauges})
    for (const gaugehost::GaugePlacement &g : *list) {
      if (g.line >= cfg.lines.size() || g.line < w.header_line) finding("a gauge on a line outside its section");
      if ((g.form == gaugehost::GaugeForm::html) != (list == &w.html_gauges)) finding("an htmlgauge among the gauges");
      const std::string &text = cfg.lines[g.line].text;
      if (g.numbers.size() < 2 || g.numbers.size() > 4) finding("a gauge with fewer than X and Y or more than W and H");
      for (const gaugehost::TextSpan &span : g.numbers)
        if (span.begin > span.end || span.end > text.size()) finding("a gauge's number outside its line");
      if (g.append_at > text.size()) finding("a gauge's end outside its line");
      if (g.width && !(g.numbers.size() > 2 && g.numbers[2].end > g.numbers[2].begin)) finding("a W read from no digits");
    }
  const std::vector<gaugehost::PanelProblem> own = cfg.problems_for(w);
  for (const gaugehost::PanelProblem &p : own)
    if (std::find_if(cfg.problems.begin(), cfg.problems.end(), [&](const gaugehost::PanelProblem &q) {
          return q.line == p.line && q.reason == p.reason;
        }) == cfg.problems.end())
      finding("a window told of a problem the file does not have");
  if (!is_utf8(gaugehost::printable(w.title + w.ident + w.section))) finding("printed text that is not UTF-8");
}

}  // namespace

std::size_t parse_panel_cfg_input(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  const gaugehost::PanelConfig cfg = gaugehost::parse_panel_cfg(text);
  if (cfg.text() != text) finding("a panel.cfg read and written back to other bytes");
  for (const gaugehost::PanelProblem &p : cfg.problems)
    if (p.line < 1 || std::size_t(p.line) > cfg.lines.size()) finding("a problem on a line the file does not have");

  const gaugehost::NewPlacement moves[] = {{-16384, 16384}, {7, 8, 1, 16384}, {123456 % 16384, 0, 99, 9}};
  // The edits are made in one window, and to one gauge of it, both picked
  // by the input: each edit reads the whole file back, and editing every
  // window of a panel with hundreds of [WindowNN] lines made one input cost
  // as much as a few hundred. Every window is still laid out.
  // Windows and virtual cockpits alike: an edit to either changes one line.
  std::vector<const gaugehost::PanelWindow *> sheets;
  for (const gaugehost::PanelWindow &w : cfg.windows) sheets.push_back(&w);
  for (const gaugehost::PanelWindow &w : cfg.virtual_cockpits) sheets.push_back(&w);
  const std::size_t edited = sheets.empty() ? 0 : bytes.size() % sheets.size();
  for (std::size_t w = 0; w < sheets.size(); ++w) {
    const gaugehost::PanelWindow &window = *sheets[w];
    check_sheet(cfg, window);
    // The same sheet in a file read again after an edit.
    auto again = [&](const gaugehost::PanelConfig &after) -> const gaugehost::PanelWindow & {
      const std::vector<gaugehost::PanelWindow> &list =
          window.kind == gaugehost::SheetKind::window ? after.windows : after.virtual_cockpits;
      const std::size_t index = window.kind == gaugehost::SheetKind::window ? w : w - cfg.windows.size();
      if (list.size() != (window.kind == gaugehost::SheetKind::window ? cfg.windows : cfg.virtual_cockpits).size())
        finding("an edit changed the windows");
      return list[index];
    };
    std::vector<gaugehost::DesignRect> rects;
    for (const gaugehost::GaugePlacement &g : window.gauges) rects.push_back(gaugehost::gauge_design_rect(g, {251, 200}));
    if (w == edited && !window.gauges.empty()) {
      const gaugehost::GaugePlacement &g = window.gauges[bytes.size() / sheets.size() % window.gauges.size()];
      const gaugehost::NewPlacement &place = moves[std::size_t(g.number) % std::size(moves)];
      const gaugehost::PanelConfig after = gaugehost::parse_panel_cfg(gaugehost::move_gauge(cfg, window, g.number, place));
      check_one_line_changed(cfg, after, g.line, false);
      const gaugehost::GaugePlacement *moved = again(after).find_gauge(g.number);
      if (!moved || moved->x != place.x || moved->y != place.y || moved->module != g.module || moved->gauge != g.gauge ||
          moved->form != g.form)
        finding("a moved gauge does not read back where it was put");
      if (moved->parameter != g.parameter) finding("a moved gauge lost its parameter");
      if (!place.width && (moved->width != g.width || moved->height != g.height))
        finding("a moved gauge changed the size it had");
      if (place.width && (moved->width != place.width || moved->height != place.height))
        finding("a resized gauge does not read back at its new size");
    }
    if (w == edited) {
      int number = -1;
      const gaugehost::PanelConfig added =
          gaugehost::parse_panel_cfg(gaugehost::add_gauge(cfg, window, "FUZZ!Added Gauge", {1, 2, 3, 4}, number));
      const gaugehost::GaugePlacement *g = again(added).find_gauge(number);
      if (!g || g->gauge != "Added Gauge" || g->x != 1 || g->height != 4) finding("an added gauge does not read back");
    }
    // A virtual cockpit is laid out on its pixel_size, as the host draws it.
    std::optional<gaugehost::PixelSize> sheet;
    if (window.pixel_w) sheet = gaugehost::PixelSize{*window.pixel_w, window.pixel_h.value_or(*window.pixel_w)};
    for (int scale : {1, 8}) {
      const gaugehost::WindowLayout l = gaugehost::window_layout(window, sheet, rects, scale);
      if (l.pixels.width < 1 || l.pixels.height < 1 || l.pixels.width > 16384 * scale || l.pixels.height > 16384 * scale)
        finding("a window laid out outside 1 to 16384 pixels a side");
      for (const gaugehost::DesignRect &r : rects)
        if (const gaugehost::PixelRect p = l.place(r); p.width < 1 || p.height < 1) finding("a gauge placed with no size");
    }
  }
  return cfg.problems.size();
}

std::string decode_bmp_input(std::span<const std::uint8_t> bytes) {
  try {
    const gaugehost::RgbImage image = gaugehost::decode_bmp(bytes, "panel.bmp");
    // Sides must be known positive before the casts to size_t below, where a negative one would
    // wrap to a huge count.
    if (image.width < 1 || image.height < 1 || image.width > gaugehost::largest_bitmap_side ||
        image.height > gaugehost::largest_bitmap_side)
      finding("a bitmap read at a size outside 1 to 16384 pixels");
    if (image.rgb.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
      finding("a bitmap whose pixels do not match its size");
    // Every pixel came from the file: a 24-bit file holds 3 bytes for each,
    // an 8-bit one 1 byte.
    if (std::size_t(image.width) * std::size_t(image.height) > bytes.size())
      finding("a bitmap with more pixels than its file has bytes");
  } catch (const gaugehost::ModuleError &e) {
    return e.what();
  }
  return "";
}

}  // namespace fuzz
