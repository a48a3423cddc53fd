// The live panel's HTTP face: one page and a small JSON API.
//
//   GET  /                   the page (its style and script: /page.css, /page.js)
//   GET  /api/panel          the gauges, their click areas, tooltips and controls
//   GET  /api/state          what the last update left (needles, icons, events)
//   GET  /api/gauge/N.png    gauge N as the last update left it
//   POST /api/set            {"token": 390, "value": 2600}
//   POST /api/click          {"gauge": 11, "x": 44, "y": 78}
//
// Everything the page sends is outside input: a request that cannot be acted
// on gets a 4xx and {"error": "one line saying why"}, and changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace gaugehost {

class LivePanel;
class RequestGuard;

// Requests larger than this are refused before they are read.
inline constexpr std::size_t largest_request_body = 4096;

// Every request passes `guard` before any route sees it.
void add_panel_routes(httplib::Server &server, LivePanel &panel, const RequestGuard &guard);

// The page with its one <style> and one <script> moved out to /page.css and
// /page.js, so that no inline script need be allowed.
struct PageAssets {
  std::string html, css, js;
};
PageAssets split_page(std::string_view html);

}  // namespace gaugehost
