// A panel.cfg window drawn as the pilot sees it: the background (its bitmap,
// or its background_color), then every gauge composed by the compositor at
// its face's own pixels and resampled onto its rectangle, its see-through
// black showing the background beneath. A gauge that cannot be drawn is a
// labelled placeholder box in its rectangle, with the reason kept for the
// caller to report; one bad gauge never stops the rest.
//
// The resampling is area averaging on premultiplied colour: every face pixel
// gives each window pixel it overlaps a share by the area they overlap. A
// one-pixel mark shrunk to 60 % still puts 60 % of its ink into the pixels
// it falls on, where sampling (nearest, bilinear) would drop it between two
// samples or keep it whole depending on where it lies; and see-through
// pixels, having no colour of their own, never darken an edge.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "format/bmp.h"
#include "panel/panel_file.h"
#include "panel/panel_layout.h"
#include "panel/panel_paths.h"
#include "sim/elements.h"

namespace gaugehost {

// `image` shrunk or stretched to width x height by area averaging.
RgbaImage resample_area(const RgbaImage &image, int width, int height);
// Only `part` of that result (its left, top, width and height in it).
RgbaImage resample_area_part(const RgbaImage &image, int full_width, int full_height, PixelRect part);

// `image` laid over `canvas` with its top-left pixel at (left, top), by its
// alpha; clipped to the canvas.
void draw_over(RgbaImage &canvas, const RgbaImage &image, int left, int top);

// The modules a panel names, each opened once, looked up in `folders` in
// order (panel/panel_paths.h: a .gau, a cabinet or a folder of XML gauges).
class PanelModules {
 public:
  explicit PanelModules(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

  struct Opened {
    Module module;
    std::unique_ptr<ModuleBitmaps> bitmaps;
    std::unique_ptr<IconFrameSource> frames;
  };
  // The gauge module of that name, or null and `why` (for XML gauges, "XML
  // gauges in 172Things.CAB: not drawn").
  Opened *open(const std::string &name, std::string &why);

  // Why gauge `g` is not drawn when its module is not a gauge module: the
  // cabinet's or folder's XML gauges hold it or lack it, or open()'s why.
  std::string why_not_drawn(const GaugePlacement &g);

 private:
  struct Entry {
    std::unique_ptr<Opened> opened;
    std::string why;
    std::optional<FoundModule> xml;          // a cabinet or folder of XML gauges
    std::optional<std::vector<std::string>> xml_names;  // what it holds, when that could be read
  };
  Entry &entry(const std::string &name);
  std::vector<std::filesystem::path> folders_;
  std::map<std::string, Entry> by_name_;  // lower-case module name
};

struct PanelGaugeDrawn {
  const GaugePlacement *placement = nullptr;
  PixelRect rect;
  const Gauge *gauge = nullptr;  // null for a placeholder
  std::string problem;           // why it is a placeholder
};

struct PanelWindowDrawing {
  RgbaImage image;
  WindowLayout layout;
  std::vector<PanelGaugeDrawn> gauges;  // in file order
  std::vector<PanelGaugeDrawn> html_gauges;  // htmlgaugeNN lines, each a placeholder
  std::vector<PanelProblem> problems;   // the background's, by line
  bool background_read = false;         // the bitmap, when the window names one
  std::string bitmap;                   // which one: file_1024= or file= as written; "" for none
  int drawn = 0;                        // gauges drawn, placeholders not counted
};

// The window (or virtual cockpit's sheet) at its pixel size times `scale`
// (1 to 8). Modules come from `modules`; `values` are the variables'
// values. Pure black in the background bitmap is see-through (alpha 0), as
// the simulator shows the world behind it; with `backdrop` the picture is
// laid over that colour instead, opaque. Without `draw_gauges` the image is
// the background alone, every gauge still measured and placed: the live
// page lays its own live pictures over it.
PanelWindowDrawing draw_panel_window(const PanelFile &file, const PanelWindow &window, PanelModules &modules,
                                     const VariableValues &values, int scale, bool draw_gauges = true,
                                     std::optional<Rgb> backdrop = std::nullopt);

}  // namespace gaugehost
