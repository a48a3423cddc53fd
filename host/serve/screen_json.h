// The pilot's screen (panel/screen_layout.h) as JSON, for `gaugehost screen
// --list --json` and for the live page's Screen view:
//
//   {
//     "screen": {"width": 1024, "height": 768},
//     "view": "visible",                  // or "forward": VIEW_FORWARD_WINDOWS only
//     "main": "Window00",                 // the window the others are sized by; null for none
//     "pixels_per_unit": 1.0,             // screen pixels per design unit of the main window
//     "night": [225, 117, 89],            // what --night multiplies by (each / 255)
//     "night_from_file": false,           // true when [Color] Night= gave it
//     "windows": [                        // drawn ones in drawing order, then those left out
//       {"section": "Window00", "kind": "window", "number": 0, "ident": "MAIN_PANEL",
//        "title": "Main Panel",
//        "order": 1,                      // 1 drawn first; 0 when left out
//        "rect": {"left": 0, "top": 288, "width": 1024, "height": 480},
//                                         // screen pixels; null when it has none
//        "picture": {"width": 1024, "height": 480, "design_width": 1024},
//                                         // its own picture as `window` draws it: pixels,
//                                         // and design units across; null when it has none
//        "placed_by": "position=7, the screen's width (main window)",
//        "left_out": []}                  // why it is not on the screen
//     ]
//   }
//
// Text from the file (idents, titles) is bytes as written; dump with
// nlohmann::json::error_handler_t::replace to show any that are not UTF-8
// as U+FFFD.
#pragma once

#include <nlohmann/json.hpp>

#include "panel/screen_layout.h"

namespace gaugehost {

inline nlohmann::json screen_layout_json(const ScreenLayout &layout, const PanelConfig &config) {
  nlohmann::json windows = nlohmann::json::array();
  for (const ScreenWindow &s : layout.windows) {
    const PanelWindow &w = *s.window;
    nlohmann::json rect = nullptr;
    if (s.rect)
      rect = {{"left", s.rect->left}, {"top", s.rect->top}, {"width", s.rect->width}, {"height", s.rect->height}};
    nlohmann::json picture = nullptr;
    if (s.picture)
      picture = {{"width", s.picture->pixels.width},
                 {"height", s.picture->pixels.height},
                 {"design_width", s.picture->design_width}};
    windows.push_back({{"section", w.section},
                       {"kind", w.kind == SheetKind::window ? "window" : "virtual_cockpit"},
                       {"number", w.number},
                       {"ident", w.ident},
                       {"title", w.title},
                       {"order", s.order},
                       {"rect", rect},
                       {"picture", picture},
                       {"placed_by", s.placed_by},
                       {"left_out", s.left_out}});
  }
  return {{"screen", {{"width", layout.screen.width}, {"height", layout.screen.height}}},
          {"view", layout.view == ScreenView::forward ? "forward" : "visible"},
          {"main", layout.main ? nlohmann::json(layout.main->section) : nlohmann::json(nullptr)},
          {"pixels_per_unit", layout.pixels_per_unit},
          {"night", night_colour(config)},
          {"night_from_file", config.night_color.has_value()},
          {"windows", windows}};
}

}  // namespace gaugehost
