// The live panel's HTTP face: one page and a small JSON API.
//
//   GET  /                   the page (its style and script: /page.css, /page.js, and
//                            /editor.js, its editor of a panel.cfg's windows)
//   GET  /api/panel          the gauges, their click areas, tooltips and controls
//   GET  /api/state          what the last update left (needles, icons, events)
//   GET  /api/updates        the same state after every update, as Server-Sent
//                            Events (one "data:" line of JSON each); after the
//                            first, each also brings "patches": for each gauge
//                            the update moved, {"index", "revision", "from",
//                            "region": [x, y, w, h, ...], "png": base64}, the
//                            step /api/gauge/N.patch?from= would send
//   GET  /api/gauge/N.png    gauge N as the last update left it; its ETag names
//                            the revision, so a repeated request is answered 304
//   GET  /api/gauge/N.patch?from=R
//                            what turns revision R of gauge N, as a client shows
//                            it, into the last update's: a PNG of the parts of
//                            the face that moved, one under another at its left
//                            edge; X-Region says where each goes, "x y w h" after
//                            one another; X-Revision names the revision it
//                            brings, X-From is R, or 0 when the answer is the
//                            whole face (R unknown or none)
//   POST /api/set            {"token": 390, "value": 2600}
//   POST /api/click          {"gauge": 11, "x": 44, "y": 78}
//   GET  /gauge/NAME         one gauge alone on the screen (its style and script:
//                            /solo.css, /solo.js); NAME as the command line takes it
//   GET  /api/find?gauge=NAME
//                            the gauge NAME means: {"module", "gauge", "name"}, or
//                            404 saying why none or which ones it fits
//
// With the simulator's feed (live_feed.h), the state carries "feed": its
// address, counters, whether it is silent and the last line it refused.
//
// Serving a panel.cfg's windows (serve_windows.h), the same page shows the
// windows instead, and the routes name a module as well as a gauge:
//
//   GET  /api/panel          the windows, where each gauge is, every module's gauges
//   GET  /api/state          every module's state: {"tick": T, "modules": [...]}
//   GET  /api/module/M/gauge/N.png         gauge N of module M, ETag as above
//   GET  /api/window/K/background.png      window K's background alone
//   POST /api/click          {"module": 0, "gauge": 11, "x": 44, "y": 78}
//   POST /api/place          {"window": 0, "gauge": 3, "x": 10, "y": 20[, "width": 60, "height": 60]}
//                            gaugeNN of [WindowNN] moved in the panel.cfg, as `place` does;
//                            409 when the file changed on disk meanwhile
//   POST /api/save           {"revision": R, "edits": [...][, "merge": true]}: every edit
//                            since the last Save (moved, added, removed; save_request in
//                            serve_api.cpp) in one save; the answer names every line
//                            written. 409 with {"error", "conflict": the lines that differ,
//                            the edits that would apply and those refused} when the file
//                            changed on disk; "merge" writes those that would apply
//   GET  /api/gauges         every gauge of the modules in the gauge folders, to add
//   POST /api/reload         {} the panel.cfg read again as it now is
//   GET  /window/N           window N (its number or ident) alone on the screen
//   GET  /api/find?gauge=NAME
//                            as above; NAME may be MODULE!GAUGE, and a GAUGE that
//                            two modules hold is refused naming both
//
// Everything the page sends is outside input: a request that cannot be acted
// on gets a 4xx and {"error": "one line saying why"}, and changes nothing.
// The answers are made here, apart from the connections that carry them
// (server.h), so every route is one function of the request.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gaugehost {

class LiveFeed;
class LivePanel;
class LiveWindows;
class RequestGuard;
struct GaugePatch;

// Requests larger than this are refused before they are read.
inline constexpr std::size_t largest_request_body = 4096;
// But for POST /api/save, whose list of edits may be long: a move is about
// 80 bytes and an add about 120, so 256 KiB holds more than the most edits
// one save takes (2,000: every gauge of a 19-window airliner moved several
// times over is a few hundred).
inline constexpr std::size_t largest_save_body = 256 * 1024;
inline constexpr std::size_t most_edits_in_a_save = 2000;
// The largest body a request to `path` may bring.
std::size_t largest_body_for(std::string_view path);
// And so are a request line and headers past this.
inline constexpr std::size_t largest_request_head = 8192;

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  const std::string *header(std::string_view name) const;
  std::string path() const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::shared_ptr<const std::string> body;  // shared: a picture is sent to every client from one copy
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;          // close the connection after this answer
  bool update_stream = false;  // the client subscribed to /api/updates: no body, the stream follows
};

// The page with its one <style> and one <script> moved out to /page.css and
// /page.js, so that no inline script need be allowed.
struct PageAssets {
  std::string html, css, js;
};
// `name` names the two: "/page.css" and "/page.js" for "page".
PageAssets split_page(std::string_view html, const std::string &name = "page");

class PanelApi {
 public:
  PanelApi(LivePanel &panel, const RequestGuard &guard);
  PanelApi(LiveWindows &windows, const RequestGuard &guard);
  ~PanelApi();
  PanelApi(const PanelApi &) = delete;  // its routes hold its address
  PanelApi &operator=(const PanelApi &) = delete;

  // Every state answered and pushed carries the feed's from now on.
  void show_feed(const LiveFeed &feed) { feed_ = &feed; }

  // The answer to one whole request: the guard first, then the route.
  HttpResponse answer(const HttpRequest &req) const;

  // An error the HTTP layer found before there was a request to route.
  static HttpResponse error(int status, const std::string &reason);

  // The SSE event for the state as it now is; `with_steps` adds the patches
  // the last update made (one module's panel only), for subscribers that
  // were at the update before.
  std::string update_event(bool with_steps = false) const;

 private:
  // One path the API answers, with its method and its answer. Defined with
  // the routes, in serve_api.cpp.
  struct Route;

  explicit PanelApi(const RequestGuard &guard);
  // The routes both kinds of panel answer alike.
  template <class Live>
  void add_shared_routes(Live &live);
  // The page of one gauge (or window) alone, at every path under `prefix`.
  void add_solo_page(const std::string &prefix);
  HttpResponse route(const HttpRequest &req) const;

  const RequestGuard &guard_;
  PageAssets page_;
  PageAssets solo_page_;
  const LiveFeed *feed_ = nullptr;
  std::string run_;  // in every ETag: revisions count again from 1 in the next run
  std::vector<Route> routes_;
  std::function<nlohmann::json()> state_;                                 // what every update event carries
  std::function<std::vector<std::pair<unsigned, GaugePatch>>()> steps_;  // the steps it brings, if any
};

}  // namespace gaugehost
