/*
 * Runs one fuzz input through the panel.cfg reader and editor, or through the bitmap decoder, and
 * aborts the process as soon as a property fails. The panel path parses the text, compares it with
 * its written-back form, then edits one window and parses each edited text again, so the checks
 * see what a later reader would see. Both edits start from the first parse, which stays unchanged
 * as the reference. The bitmap path treats a ModuleError as an ordinary answer and checks the size
 * and pixel count of an image that was accepted.
 */
#include "fuzz_panel_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "format/bmp.h"
#include "format/errors.h"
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

}  // namespace

std::size_t parse_panel_cfg_input(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  // No try block here: unlike for a bitmap, an exception from parsing or editing is a finding.
  const gaugehost::PanelConfig cfg = gaugehost::parse_panel_cfg(text);
  if (cfg.text() != text) finding("a panel.cfg read and written back to other bytes");
  // Problem lines count from 1, whereas a gauge's line serves below as an index from 0.
  for (const gaugehost::PanelProblem &p : cfg.problems)
    if (p.line < 1 || std::size_t(p.line) > cfg.lines.size()) finding("a problem on a line the file does not have");

  const gaugehost::NewPlacement moves[] = {{-16384, 16384}, {7, 8, 1, 16384}, {123456 % 16384, 0, 99, 9}};
  // The edits are made in one window, and to one gauge of it, both picked
  // by the input: each edit reads the whole file back, and editing every
  // window of a panel with hundreds of [WindowNN] lines made one input cost
  // as much as a few hundred. Every window is still laid out.
  const std::size_t edited = cfg.windows.empty() ? 0 : bytes.size() % cfg.windows.size();
  for (std::size_t w = 0; w < cfg.windows.size(); ++w) {
    const gaugehost::PanelWindow &window = cfg.windows[w];
    std::vector<gaugehost::DesignRect> rects;
    for (const gaugehost::GaugePlacement &g : window.gauges) rects.push_back(gaugehost::gauge_design_rect(g, {251, 200}));
    if (w == edited && !window.gauges.empty()) {
      // The quotient picks the gauge, as the remainder picked the window: 1000 bytes, 3 windows
      // and 4 gauges give window 1 and gauge 333 % 4 = 1.
      const gaugehost::GaugePlacement &g = window.gauges[bytes.size() / cfg.windows.size() % window.gauges.size()];
      const gaugehost::NewPlacement &place = moves[std::size_t(g.number) % std::size(moves)];
      const gaugehost::PanelConfig after = gaugehost::parse_panel_cfg(gaugehost::move_gauge(cfg, window, g.number, place));
      check_one_line_changed(cfg, after, g.line, false);
      // Must hold before after.windows is indexed with w.
      if (after.windows.size() != cfg.windows.size()) finding("a move changed the windows");
      const gaugehost::GaugePlacement *moved = after.windows[w].find_gauge(g.number);
      if (!moved || moved->x != place.x || moved->y != place.y || moved->module != g.module || moved->gauge != g.gauge)
        finding("a moved gauge does not read back where it was put");
      if (place.width && (moved->width != place.width || moved->height != place.height))
        finding("a resized gauge does not read back at its new size");
    }
    // Kept apart from the move so that a window without gauges is given one too.
    if (w == edited) {
      int number = -1;
      const gaugehost::PanelConfig added =
          gaugehost::parse_panel_cfg(gaugehost::add_gauge(cfg, window, "FUZZ!Added Gauge", {1, 2, 3, 4}, number));
      // The text before the exclamation mark is not part of the gauge name that reads back.
      const gaugehost::GaugePlacement *g = added.windows[w].find_gauge(number);
      if (!g || g->gauge != "Added Gauge" || g->x != 1 || g->height != 4) finding("an added gauge does not read back");
    }
    for (int scale : {1, 8}) {
      const gaugehost::WindowLayout l = gaugehost::window_layout(window, std::nullopt, rects, scale);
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
