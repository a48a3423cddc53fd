#include "serve/serve_api.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "format/errors.h"
#include "format/text.h"
#include "serve/request_guard.h"
#include "serve/serve_panel.h"

extern const unsigned char serve_page_html[];
extern const std::size_t serve_page_html_size;

namespace gaugehost {

namespace {

using nlohmann::json;

constexpr const char *json_type = "application/json";

void send_json(httplib::Response &res, const json &body, int status = 200) {
  res.status = status;
  for (const auto &[name, value] : security_headers()) res.set_header(name, value);
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), json_type);
}

void send_error(httplib::Response &res, int status, const std::string &reason) {
  send_json(res, {{"error", reason}}, status);
}

// What the request asked for, fit to quote in a one-line reason.
std::string quoted_path(const httplib::Request &req) {
  std::string path = printable(req.path);
  if (path.size() > 120) path = path.substr(0, 120) + "...";
  return "\"" + path + "\"";
}

// The body as a JSON object holding exactly `fields`, each present.
json object_body(const httplib::Request &req, std::initializer_list<const char *> fields) {
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw RequestError(400, "the body is not JSON");
  if (!body.is_object()) throw RequestError(400, "the body is not a JSON object");
  const std::set<std::string> known(fields.begin(), fields.end());
  for (const auto &[key, value] : body.items())
    if (!known.contains(key)) throw RequestError(400, "unknown field \"" + printable(key) + "\"");
  for (const char *field : fields)
    if (!body.contains(field)) throw RequestError(400, std::string("no field \"") + field + "\"");
  return body;
}

// A whole number in [low, high]: JSON's integers, or a number with no
// fraction. Strings, booleans and the rest are no numbers.
long long whole_number(const json &body, const char *field, long long low, long long high) {
  const json &v = body.at(field);
  if (!v.is_number()) throw RequestError(400, std::string("\"") + field + "\" is not a number");
  long long n = 0;
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(high)) throw RequestError(400, std::string("\"") + field + "\" is out of range");
    n = static_cast<long long>(u);
  } else if (v.is_number_integer()) {
    n = v.get<long long>();
  } else {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d))
      throw RequestError(400, std::string("\"") + field + "\" is not a whole number");
    if (d < double(low) || d > double(high))
      throw RequestError(400, std::string("\"") + field + "\" is out of range");
    n = static_cast<long long>(d);
  }
  if (n < low || n > high) throw RequestError(400, std::string("\"") + field + "\" is out of range");
  return n;
}

double finite_number(const json &body, const char *field) {
  const json &v = body.at(field);
  if (!v.is_number()) throw RequestError(400, std::string("\"") + field + "\" is not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw RequestError(400, std::string("\"") + field + "\" is not a finite number");
  return d;
}

// Runs a route; what it throws becomes the answer.
template <class Route>
httplib::Server::Handler guarded(Route route) {
  return [route](const httplib::Request &req, httplib::Response &res) {
    try {
      route(req, res);
    } catch (const RequestError &e) {
      send_error(res, e.status(), printable(e.what()));
    } catch (const ModuleError &e) {
      // The module's routine failed, not the request.
      send_error(res, 500, printable(e.what()));
    } catch (const std::exception &e) {
      send_error(res, 500, printable(e.what()));
    }
  };
}

httplib::Server::Handler wrong_method(const char *allowed) {
  return [allowed](const httplib::Request &req, httplib::Response &res) {
    res.set_header("Allow", allowed);
    send_error(res, 405, req.method + " " + quoted_path(req) + ": use " + allowed);
  };
}

GuardedRequest guarded_view(const httplib::Request &req) {
  return {.method = req.method, .target = req.target, .header = [&req](std::string_view name) -> const std::string * {
            // httplib keeps headers in a case-insensitive map
            const auto it = req.headers.find(std::string(name));
            return it == req.headers.end() ? nullptr : &it->second;
          }};
}

}  // namespace

PageAssets split_page(std::string_view html) {
  PageAssets page{.html = std::string(html)};
  const auto take = [&page](const std::string &open, const std::string &close, std::string &into,
                            const std::string &instead) {
    const std::size_t begin = page.html.find(open);
    if (begin == std::string::npos) return;
    const std::size_t end = page.html.find(close, begin + open.size());
    if (end == std::string::npos) return;
    into = page.html.substr(begin + open.size(), end - begin - open.size());
    page.html.replace(begin, end + close.size() - begin, instead);
  };
  take("<style>", "</style>", page.css, R"(<link rel="stylesheet" href="/page.css">)");
  take("<script>", "</script>", page.js, R"(<script src="/page.js"></script>)");
  return page;
}

void add_panel_routes(httplib::Server &server, LivePanel &panel, const RequestGuard &guard) {
  server.set_payload_max_length(largest_request_body);
  server.set_keep_alive_max_count(1000);  // the page polls many times a second
  server.set_tcp_nodelay(true);            // small answers, wanted at once
  // A body announced as too large is refused before it is read: the HTTP
  // layer would otherwise read and drop it all before answering. It holds
  // a chunked body to no limit at all, so a body must come with its length
  // (as every browser sends one).
  server.set_pre_routing_handler([&guard](const httplib::Request &req, httplib::Response &res) {
    using httplib::Server;
    const auto refuse = [&res](int status, const std::string &reason) {
      res.set_header("Connection", "close");
      send_error(res, status, reason);
      return Server::HandlerResponse::Handled;
    };
    if (req.has_header("Transfer-Encoding"))
      return refuse(411, "send the body with a Content-Length, not in chunks");
    if (req.has_header("Content-Length")) {
      const std::string length = req.get_header_value("Content-Length");
      const bool digits = !length.empty() && length.size() <= 19 &&
                          length.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return refuse(400, "the Content-Length is not a number of bytes");
      if (std::stoull(length) > largest_request_body)
        return refuse(413, "the request body is over " + std::to_string(largest_request_body) + " bytes");
    }
    if (const auto refusal = guard.check(guarded_view(req))) return refuse(refusal->status, refusal->reason);
    return Server::HandlerResponse::Unhandled;
  });

  // The page's script and style are served as files of their own, so that
  // the page's policy can allow its own scripts and no inline ones.
  static const PageAssets assets =
      split_page(std::string_view(reinterpret_cast<const char *>(serve_page_html), serve_page_html_size));
  const auto asset = [](const std::string &body, const char *type) {
    return [&body, type](const httplib::Request &, httplib::Response &res) {
      for (const auto &[name, value] : security_headers()) res.set_header(name, value);
      res.set_header("Cache-Control", "no-store");
      res.set_content(body, type);
    };
  };
  const auto page = [&guard](const httplib::Request &req, httplib::Response &res) {
    for (const auto &[name, value] : security_headers()) res.set_header(name, value);
    if (const std::string cookie = guard.cookie_for(guarded_view(req)); !cookie.empty())
      res.set_header("Set-Cookie", cookie);
    res.set_header("Cache-Control", "no-store");
    res.set_content(assets.html, "text/html; charset=utf-8");
  };
  server.Get("/", page);
  server.Get("/index.html", page);
  server.Get("/page.css", asset(assets.css, "text/css; charset=utf-8"));
  server.Get("/page.js", asset(assets.js, "text/javascript; charset=utf-8"));
  // Browsers ask for an icon on their own; the page has none.
  server.Get("/favicon.ico", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });

  server.Get("/api/panel", guarded([&panel](const httplib::Request &, httplib::Response &res) {
               send_json(res, panel.description());
             }));
  server.Get("/api/state", guarded([&panel](const httplib::Request &, httplib::Response &res) {
               send_json(res, panel.state());
             }));
  server.Get(R"(/api/gauge/(\d{1,6})\.png)", guarded([&panel](const httplib::Request &req, httplib::Response &res) {
               const unsigned index = static_cast<unsigned>(std::stoul(req.matches[1]));
               for (const auto &[name, value] : security_headers()) res.set_header(name, value);
               res.set_header("Cache-Control", "no-store");
               res.set_content(panel.gauge_png(index), "image/png");
             }));
  server.Post("/api/set", guarded([&panel](const httplib::Request &req, httplib::Response &res) {
                const json body = object_body(req, {"token", "value"});
                const auto token = static_cast<std::uint32_t>(whole_number(body, "token", 0, 0xFFFFFFFFll));
                const double value = finite_number(body, "value");
                panel.set_variable(token, value);
                send_json(res, {{"token", token}, {"value", value}});
              }));
  server.Post("/api/click", guarded([&panel](const httplib::Request &req, httplib::Response &res) {
                const json body = object_body(req, {"gauge", "x", "y"});
                const auto gauge = static_cast<unsigned>(whole_number(body, "gauge", 0, 0xFFFFFFFFll));
                // Far beyond any face; the panel names the face's own size.
                constexpr long long reach = 1ll << 31;
                const long long x = whole_number(body, "x", -reach, reach);
                const long long y = whole_number(body, "y", -reach, reach);
                send_json(res, panel.click(gauge, x, y));
              }));

  for (const char *path : {"/api/panel", "/api/state"}) server.Post(path, wrong_method("GET"));
  for (const char *path : {"/api/set", "/api/click"}) server.Get(path, wrong_method("POST"));

  // Whatever the routes above did not answer, and what the HTTP layer itself
  // refused (a request too large, a malformed one), still gets a reason.
  server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404:
        send_error(res, 404, "nothing at " + quoted_path(req));
        break;
      case 413:
        send_error(res, 413, "the request body is over " + std::to_string(largest_request_body) + " bytes");
        break;
      case 414:
        send_error(res, 414, "the request line is too long");
        break;
      case 400:
        send_error(res, 400, "the request is not one this server reads (malformed, or a header over 8 KiB)");
        break;
      default:
        send_error(res, res.status, "the request cannot be served (HTTP " + std::to_string(res.status) + ")");
    }
  });
  server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
    send_error(res, 500, "the server failed on this request");
  });
}

}  // namespace gaugehost
