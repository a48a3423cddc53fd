#include "serve/serve_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "format/errors.h"
#include "format/gauge_names.h"
#include "format/text.h"
#include "draw/png_io.h"
#include "draw/screen.h"
#include "serve/live_feed.h"
#include "serve/request_guard.h"
#include "serve/serve_panel.h"
#include "serve/serve_windows.h"

extern const unsigned char serve_page_html[];
extern const std::size_t serve_page_html_size;
extern const unsigned char solo_page_html[];
extern const std::size_t solo_page_html_size;
extern const unsigned char serve_editor_js[];
extern const std::size_t serve_editor_js_size;
extern const unsigned char serve_screen_js[];
extern const std::size_t serve_screen_js_size;

namespace gaugehost {

namespace {

using nlohmann::json;

constexpr const char *json_type = "application/json";

// Sets no-store as the default. A caller that wants another cache rule must assign the whole
// header list, as picture() does for its 304, since appending would leave two Cache-Control
// headers.
HttpResponse content(int status, std::string body, std::string type) {
  HttpResponse res;
  res.status = status;
  res.content_type = std::move(type);
  res.body = std::make_shared<const std::string>(std::move(body));
  res.headers.emplace_back("Cache-Control", "no-store");
  return res;
}

HttpResponse send_json(const json &body, int status = 200) {
  // With the default handler, dump() throws on text that is not UTF-8. Replacing the bad bytes
  // matters most for send_error(), which answer() calls inside its catch blocks, where nothing
  // would catch a second exception.
  return content(status, body.dump(-1, ' ', false, json::error_handler_t::replace), json_type);
}

HttpResponse send_error(int status, const std::string &reason) { return send_json({{"error", reason}}, status); }

// What the request asked for, fit to quote in a one-line reason.
std::string quoted_path(const HttpRequest &req) {
  std::string path = printable(req.path());
  // Cut after printable(), so the limit counts the text as it will be shown: 120 bytes plus the
  // three dots.
  if (path.size() > 120) path = path.substr(0, 120) + "...";
  return "\"" + path + "\"";
}

// The body as a JSON object: every field of `required` present, any of
// `optional`, and none other. Every POST's body is read here, once.
// `where` names the object in a message when it is not the body itself
// ("edit 3: ").
json checked_object(json body, std::initializer_list<const char *> required,
                    std::initializer_list<const char *> optional, const std::string &where = "") {
  if (!body.is_object()) throw RequestError(400, where + (where.empty() ? "the body" : "it") + " is not a JSON object");
  std::set<std::string> known(required.begin(), required.end());
  known.insert(optional.begin(), optional.end());
  for (const auto &[key, value] : body.items())
    if (!known.contains(key)) throw RequestError(400, where + "unknown field \"" + printable(key) + "\"");
  for (const char *field : required)
    if (!body.contains(field)) throw RequestError(400, where + "no field \"" + field + "\"");
  return body;
}

json read_body(const HttpRequest &req, std::initializer_list<const char *> required,
               std::initializer_list<const char *> optional = {}) {
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw RequestError(400, "the body is not JSON");
  return checked_object(std::move(body), required, optional);
}

// A whole number in [low, high]: JSON's integers, or a number with no
// fraction. Strings, booleans and the rest are no numbers.
long long whole_number(const json &body, const char *field, long long low, long long high) {
  const json &v = body.at(field);
  if (!v.is_number()) throw RequestError(400, std::string("\"") + field + "\" is not a number");
  long long n = 0;
  // Must come before the is_number_integer() test, which is true for unsigned values too. The
  // bound is checked while still unsigned: 18446744073709551615 cast first would become -1 and
  // pass in a range that allows negatives. This needs `high` to be zero or more.
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(high)) throw RequestError(400, std::string("\"") + field + "\" is out of range");
    n = static_cast<long long>(u);
  } else if (v.is_number_integer()) {
    n = v.get<long long>();
  } else {
    // Takes 7.0 as 7 and 7e2 as 700, but refuses 7.5.
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d))
      throw RequestError(400, std::string("\"") + field + "\" is not a whole number");
    // Has to precede the cast, because converting a double that long long cannot hold is undefined
    // behaviour.
    if (d < double(low) || d > double(high))
      throw RequestError(400, std::string("\"") + field + "\" is out of range");
    n = static_cast<long long>(d);
  }
  // The lower bound of the unsigned branch and both bounds of the signed one are tested here: a
  // width of 0 where `low` is 1 stops at this line.
  if (n < low || n > high) throw RequestError(400, std::string("\"") + field + "\" is out of range");
  return n;
}

// Fractions and negatives pass, and no range is applied.
double finite_number(const json &body, const char *field) {
  const json &v = body.at(field);
  if (!v.is_number()) throw RequestError(400, std::string("\"") + field + "\" is not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw RequestError(400, std::string("\"") + field + "\" is not a finite number");
  return d;
}

// The body of POST /api/set, for one module or the panel.cfg's windows.
struct SetRequest {
  std::uint32_t token = 0;
  double value = 0;
};

SetRequest set_request(const HttpRequest &req) {
  const json body = read_body(req, {"token", "value"});
  return {static_cast<std::uint32_t>(whole_number(body, "token", 0, 0xFFFFFFFFll)), finite_number(body, "value")};
}

// A click's gauge and face point from POST /api/click; the windows' clicks
// also name the module.
struct ClickRequest {
  unsigned module = 0;
  unsigned gauge = 0;
  long long x = 0, y = 0;
};

ClickRequest click_request(const HttpRequest &req, bool names_module) {
  const json body = names_module ? read_body(req, {"module", "gauge", "x", "y"}) : read_body(req, {"gauge", "x", "y"});
  ClickRequest c;
  if (names_module) c.module = static_cast<unsigned>(whole_number(body, "module", 0, 0xFFFFFFFFll));
  c.gauge = static_cast<unsigned>(whole_number(body, "gauge", 0, 0xFFFFFFFFll));
  // Far beyond any face; the panel names the face's own size.
  constexpr long long reach = 1ll << 31;
  c.x = whole_number(body, "x", -reach, reach);
  c.y = whole_number(body, "y", -reach, reach);
  return c;
}

json click_on(LivePanel &panel, const HttpRequest &req) {
  const ClickRequest c = click_request(req, false);
  return panel.click(c.gauge, c.x, c.y);
}

json click_on(LiveWindows &windows, const HttpRequest &req) {
  const ClickRequest c = click_request(req, true);
  return windows.click(c.module, c.gauge, c.x, c.y);
}

// The body of POST /api/place: W and H are sent together or not at all, as
// `place` takes them.
struct PlaceRequest {
  int window = 0, gauge = 0;
  NewPlacement place;
};

// X and Y, and W and H together or not at all, as `place` takes them.
NewPlacement placement_of(const json &body, const std::string &where = "") {
  const bool sized = body.contains("width") || body.contains("height");
  for (const char *field : {"width", "height"})
    if (sized && !body.contains(field)) throw RequestError(400, where + "no field \"" + field + "\"");
  NewPlacement place;
  place.x = static_cast<int>(whole_number(body, "x", -largest_design_size, largest_design_size));
  place.y = static_cast<int>(whole_number(body, "y", -largest_design_size, largest_design_size));
  if (sized) {
    place.width = static_cast<int>(whole_number(body, "width", 1, largest_design_size));
    place.height = static_cast<int>(whole_number(body, "height", 1, largest_design_size));
  }
  return place;
}

PlaceRequest place_request(const HttpRequest &req) {
  const json body = read_body(req, {"window", "gauge", "x", "y"}, {"width", "height"});
  PlaceRequest p;
  p.window = static_cast<int>(whole_number(body, "window", 0, 999999));
  p.gauge = static_cast<int>(whole_number(body, "gauge", 0, 999999));
  p.place = placement_of(body);
  return p;
}

// The body of POST /api/save: the revision of the description the edits
// were made on, whether to merge them into a file changed on disk, and the
// edits, each one of
//   {"kind": "move", "window": 0, "gauge": 3, "x": 10, "y": 20[, "width": 60, "height": 60]}
//   {"kind": "add", "window": 0, "name": "MODULE!GAUGE", "x": 10, "y": 20[, "width": 60, "height": 60]}
//   {"kind": "remove", "window": 0, "gauge": 3}
//   {"kind": "window_pos", "window": 2, "x": 0.25, "y": 0.05}   (fractions of the screen)
struct SaveRequest {
  std::uint64_t revision = 0;
  bool merge = false;
  std::vector<PanelEdit> edits;
};

SaveRequest save_request(const HttpRequest &req) {
  const json body = read_body(req, {"revision", "edits"}, {"merge"});
  SaveRequest s;
  s.revision = static_cast<std::uint64_t>(whole_number(body, "revision", 0, 1ll << 53));
  if (body.contains("merge")) {
    if (!body["merge"].is_boolean()) throw RequestError(400, "\"merge\" is not true or false");
    s.merge = body["merge"].get<bool>();
  }
  const json &edits = body["edits"];
  if (!edits.is_array()) throw RequestError(400, "\"edits\" is not a list");
  if (edits.empty()) throw RequestError(400, "\"edits\" is empty: nothing to save");
  if (edits.size() > most_edits_in_a_save)
    throw RequestError(413, std::to_string(edits.size()) + " edits in one save; at most " +
                                std::to_string(most_edits_in_a_save) + " are taken");
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::string where = "edit " + std::to_string(i) + ": ";
    if (!edits[i].is_object() || !edits[i].contains("kind") || !edits[i]["kind"].is_string())
      throw RequestError(400, where + "not an object with a \"kind\"");
    const std::string kind = edits[i]["kind"].get<std::string>();
    if (kind == "move") {
      const json e = checked_object(edits[i], {"kind", "window", "gauge", "x", "y"}, {"width", "height"}, where);
      s.edits.push_back(PanelEdit::moved(static_cast<int>(whole_number(e, "window", 0, 999999)),
                                         static_cast<int>(whole_number(e, "gauge", 0, 999999)), placement_of(e, where)));
    } else if (kind == "add") {
      const json e = checked_object(edits[i], {"kind", "window", "name", "x", "y"}, {"width", "height"}, where);
      if (!e["name"].is_string()) throw RequestError(400, where + "\"name\" is not MODULE!GAUGE");
      s.edits.push_back(PanelEdit::added(static_cast<int>(whole_number(e, "window", 0, 999999)),
                                         e["name"].get<std::string>(), placement_of(e, where)));
    } else if (kind == "remove") {
      const json e = checked_object(edits[i], {"kind", "window", "gauge"}, {}, where);
      s.edits.push_back(PanelEdit::removed(static_cast<int>(whole_number(e, "window", 0, 999999)),
                                           static_cast<int>(whole_number(e, "gauge", 0, 999999))));
    } else if (kind == "window_pos") {
      // The range is the file's (set_window_pos refuses beyond it, by name).
      const json e = checked_object(edits[i], {"kind", "window", "x", "y"}, {}, where);
      s.edits.push_back(PanelEdit::window_placed(static_cast<int>(whole_number(e, "window", 0, 999999)),
                                                 {finite_number(e, "x"), finite_number(e, "y")}));
    } else {
      throw RequestError(400, where + "\"kind\" is \"" + printable(kind) + "\", not move, add, remove or window_pos");
    }
  }
  return s;
}

HttpResponse wrong_method(const HttpRequest &req, const char *allowed) {
  HttpResponse res = send_error(405, req.method + " " + quoted_path(req) + ": use " + allowed);
  res.headers.emplace_back("Allow", allowed);
  return res;
}

// An ETag that names the run, the gauge and the revision: a picture of the
// same revision is the same picture.
std::string etag_of(const std::string &run, unsigned index, std::uint64_t revision) {
  // The quotes belong to the tag. Run 5, gauge 7, revision 12 gives "5-7-12" with its quotes, so a
  // search for it cannot match inside "15-7-12" or "5-7-123".
  return "\"" + run + "-" + std::to_string(index) + "-" + std::to_string(revision) + "\"";
}

// If-None-Match holds `etag` (or "*"), given as one tag or a list.
bool tag_matches(const std::string &if_none_match, const std::string &etag) {
  // An asterisk anywhere in the header counts as a match. The tags made here hold digits, hyphens
  // and at most an m, so one of them cannot trigger this.
  if (if_none_match.find('*') != std::string::npos) return true;
  std::size_t at = 0;
  // For the list "5-7-1", "5-7-2" and the tag "5-7-2", the hit is at offset 9 and ends with the
  // header, so it matches. A hit followed by some other character is stepped over, which also
  // keeps the loop moving.
  while ((at = if_none_match.find(etag, at)) != std::string::npos) {
    const std::size_t end = at + etag.size();
    // the tag as a whole, not the start of a longer one; a weak W/ prefix compares the same
    if (end == if_none_match.size() || if_none_match[end] == ',' || if_none_match[end] == ' ') return true;
    at = end;
  }
  return false;
}

GuardedRequest guarded_view(const HttpRequest &req) {
  // The header lookup holds a reference to `req`, so the view must not be kept beyond the request.
  return {.method = req.method, .target = req.target,
          .header = [&req](std::string_view name) { return req.header(name); }};
}

}  // namespace

std::size_t largest_body_for(std::string_view path) {
  return path == "/api/save" ? largest_save_body : largest_request_body;
}

// Compares exactly, so ask in lower case. The first of several equal names wins, and the pointer
// is good only while the request's headers stay unchanged.
const std::string *HttpRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (key == name) return &value;
  return nullptr;
}

// Without a '?' find() gives npos and the whole target is taken. Percent escapes are not decoded,
// so /api/gauge/%37.png is not gauge 7.
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

PageAssets split_page(std::string_view html, const std::string &name) {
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
  take("<style>", "</style>", page.css, R"(<link rel="stylesheet" href="/)" + name + R"(.css">)");
  take("<script>", "</script>", page.js, R"(<script src="/)" + name + R"(.js"></script>)");
  return page;
}

namespace {

// A per-run prefix for the ETags, from the clock: two runs a second apart
// cannot mistake each other's revision 1.
std::string run_tag() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::string base64(const std::string &bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for an empty or one-byte string.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through uint8_t because char may be signed: 0xFF would otherwise widen to
    // 0xFFFFFFFF and v >> 18 would index far outside the 64 digits. Bytes 4D 61 6E give the
    // indices 19, 22, 5 and 46, which is TWFu.
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                            std::uint8_t(bytes[i + 2]);
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  // One byte left over: its 8 bits are filled with zeros to 12, so 4D becomes TQ and two padding
  // signs. Two bytes are filled to 18 bits in the next branch, so 4D 61 becomes TWE and one sign.
  // With none left, neither branch runs.
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
  }
  return out;
}

// "/api/module/3/gauge/7.png" of {"/api/module/", "/gauge/", ".png"} ->
// {3, 7}; "/api/state" of {"/api/state"} -> {}: the numbers between fixed
// parts, one to six digits each, nothing else.
std::optional<std::vector<unsigned>> numbered_path(const std::string &path, const std::vector<std::string> &parts) {
  std::vector<unsigned> numbers;
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // If the path is too short, compare() sees a shorter piece and reports a difference. `at`
    // never passes the end of the path, so the call does not throw.
    if (path.compare(at, parts[i].size(), parts[i]) != 0) return std::nullopt;
    at += parts[i].size();
    // No number follows the last part. N parts therefore give N - 1 numbers, and callers index the
    // result on the strength of that.
    if (i + 1 == parts.size()) break;
    std::size_t end = at;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
    if (end == at || end - at > 6) return std::nullopt;
    numbers.push_back(static_cast<unsigned>(std::stoul(path.substr(at, end - at))));
    at = end;
  }
  // Refuses anything after the last part, such as 7.png/x.
  if (at != path.size()) return std::nullopt;
  return numbers;
}

// A gauge's picture; a client that names the revision it holds in
// If-None-Match is told 304.
HttpResponse picture(const HttpRequest &req, LivePanel &panel, unsigned index, const std::string &run) {
  if (const std::string *if_none_match = req.header("if-none-match")) {
    const std::string etag = etag_of(run, index, panel.gauge_revision(index));
    if (tag_matches(*if_none_match, etag)) {
      HttpResponse res = content(304, "", "");
      res.content_type.clear();
      res.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}};
      return res;
    }
  }
  const LivePanel::Picture p = panel.gauge_png(index);
  HttpResponse res;
  res.content_type = "image/png";
  res.body = p.png;
  // Kept, but asked after each time: the ETag answers whether it changed.
  res.headers = {{"ETag", etag_of(run, index, p.revision)}, {"Cache-Control", "no-cache"}};
  return res;
}

HttpResponse patch(const HttpRequest &req, LivePanel &panel, unsigned index) {
  std::uint64_t from = 0;
  if (const auto given = query_parameter(req.target, "from")) {
    if (given->empty() || given->size() > 19 || given->find_first_not_of("0123456789") != std::string::npos)
      throw RequestError(400, "from= takes the revision the client shows, a whole number");
    from = std::stoull(*given);
  }
  const LivePanel::Patch p = panel.gauge_patch(index, from);
  std::string regions;
  for (const FaceRegion &r : p.regions)
    for (const int n : {r.x, r.y, r.width, r.height}) {
      if (!regions.empty()) regions += ' ';
      regions += std::to_string(n);
    }
  HttpResponse res;
  res.content_type = "image/png";
  res.body = p.png;
  // Each answer is one step from the revision asked about: nothing to cache.
  res.headers = {{"Cache-Control", "no-store"},
                 {"X-Revision", std::to_string(p.revision)},
                 {"X-From", std::to_string(p.from)},
                 {"X-Region", regions}};
  return res;
}

// The patches an update brings, as its event carries them.
json patches_json(const std::vector<std::pair<unsigned, GaugePatch>> &steps) {
  json patches = json::array();
  for (const auto &[index, p] : steps) {
    json region = json::array();
    for (const FaceRegion &r : p.regions)
      for (const int n : {r.x, r.y, r.width, r.height}) region.push_back(n);
    patches.push_back(
        {{"index", index}, {"revision", p.revision}, {"from", p.from}, {"region", region}, {"png", base64(*p.png)}});
  }
  return patches;
}

// %XX written out as its byte, as a browser's encodeURIComponent wrote it;
// a % not followed by two hex digits is no address a page makes.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const auto digit = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (i + 2 >= text.size() || digit(text[i + 1]) < 0 || digit(text[i + 2]) < 0)
      throw RequestError(400, "a % in the address not followed by two hex digits");
    out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
    i += 2;
  }
  return out;
}

std::string gauge_asked(const HttpRequest &req) {
  const std::optional<std::string> given = query_parameter(req.target, "gauge");
  if (!given) throw RequestError(400, "name the gauge: /api/find?gauge=NAME");
  return percent_decoded(*given);
}

json find_gauge(LivePanel &panel, const HttpRequest &req) {
  try {
    const Gauge &g = require_gauge(panel.module(), gauge_asked(req));
    return {{"module", nullptr}, {"gauge", g.index}, {"name", printable(g.name)}};
  } catch (const UsageError &e) {
    throw RequestError(404, e.what());
  }
}

json find_gauge(LiveWindows &windows, const HttpRequest &req) { return windows.find_gauge(gauge_asked(req)); }

// night=1 or night=0 (or none: by day).
bool night_asked(const HttpRequest &req) {
  const std::optional<std::string> night = query_parameter(req.target, "night");
  if (night && *night != "0" && *night != "1") throw RequestError(400, "night= takes 1 (by night) or 0 (by day)");
  return night && *night == "1";
}

// GET /api/screen?size=WxH[&night=1]: the screen's layout for the page.
json screen_of(LiveWindows &windows, const HttpRequest &req) {
  const std::optional<std::string> given = query_parameter(req.target, "size");
  if (!given) throw RequestError(400, "name the screen's size: /api/screen?size=1024x768");
  const std::optional<PixelSize> size = screen_size_of(*given);
  if (!size)
    throw RequestError(400, "size=" + printable(given->substr(0, 40)) +
                                ": expected WIDTHxHEIGHT in pixels, each 1 to 16384 (1024x768)");
  return windows.screen(*size, night_asked(req));
}

// GET /api/screen/backdrop.png?height=H[&night=1]: the sky behind the
// screen's windows, one pixel wide and a row for each of the screen's, as
// `screen --backdrop sky` draws it; the page stretches it across.
HttpResponse backdrop_png(const HttpRequest &req) {
  const std::optional<std::string> given = query_parameter(req.target, "height");
  const std::optional<PixelSize> rows = given ? screen_size_of("1x" + *given) : std::nullopt;
  if (!rows) throw RequestError(400, "height= takes the screen's height in pixels, 1 to 16384");
  const ScreenBackdrop sky{.kind = ScreenBackdrop::Kind::sky};
  const bool night = night_asked(req);
  RgbaImage column(1, rows->height);
  for (int y = 0; y < rows->height; ++y) {
    const Rgb c = backdrop_row(sky, night, y, rows->height);
    std::uint8_t *p = &column.rgba[column.offset(0, y)];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
  }
  HttpResponse res = content(200, encode_png(column), "image/png");
  res.headers = {{"Cache-Control", "max-age=3600"}};
  return res;
}

// A page; opened with the token in its address, it keeps it in a cookie.
HttpResponse html_page(const std::string &html, const RequestGuard &guard, const HttpRequest &req) {
  HttpResponse res = content(200, html, "text/html; charset=utf-8");
  if (const std::string cookie = guard.cookie_for(guarded_view(req)); !cookie.empty())
    res.headers.emplace_back("Set-Cookie", cookie);
  return res;
}

}  // namespace

struct PanelApi::Route {
  std::vector<std::string> path;  // the fixed parts; between each two, a number (numbered_path)
  std::string method;             // "GET" (which answers HEAD too), "POST", or empty for any
  std::function<HttpResponse(const HttpRequest &, const std::vector<unsigned> &numbers)> answer;
  bool tail = false;              // any path under path[0] (no numbers)
};

PanelApi::PanelApi(const RequestGuard &guard)
    : guard_(guard),
      // The page's script and style are served as files of their own, so
      // that the page's policy can allow its own scripts and no inline ones.
      page_(split_page(std::string_view(reinterpret_cast<const char *>(serve_page_html), serve_page_html_size))),
      solo_page_(split_page(std::string_view(reinterpret_cast<const char *>(solo_page_html), solo_page_html_size),
                            "solo")),
      run_(run_tag()) {}

PanelApi::~PanelApi() = default;

template <class Live>
void PanelApi::add_shared_routes(Live &live) {
  using Numbers = const std::vector<unsigned> &;
  const auto page = [this](const HttpRequest &req, Numbers) { return html_page(page_.html, guard_, req); };
  routes_.push_back({{"/"}, "GET", page});
  routes_.push_back({{"/index.html"}, "GET", page});
  routes_.push_back({{"/page.css"}, "GET", [this](const HttpRequest &, Numbers) {
                       return content(200, page_.css, "text/css; charset=utf-8");
                     }});
  routes_.push_back({{"/page.js"}, "GET", [this](const HttpRequest &, Numbers) {
                       return content(200, page_.js, "text/javascript; charset=utf-8");
                     }});
  // The windows' editor, which the page loads whichever panel it shows.
  routes_.push_back({{"/editor.js"}, "GET", [](const HttpRequest &, Numbers) {
                       return content(200, std::string(reinterpret_cast<const char *>(serve_editor_js), serve_editor_js_size),
                                      "text/javascript; charset=utf-8");
                     }});
  // Its Screen view: every window where the pilot sees it.
  routes_.push_back({{"/screen.js"}, "GET", [](const HttpRequest &, Numbers) {
                       return content(200, std::string(reinterpret_cast<const char *>(serve_screen_js), serve_screen_js_size),
                                      "text/javascript; charset=utf-8");
                     }});
  // Browsers ask for an icon on their own; the page has none.
  routes_.push_back({{"/favicon.ico"}, "", [](const HttpRequest &, Numbers) { return content(204, "", ""); }});
  routes_.push_back({{"/api/panel"}, "GET", [&live](const HttpRequest &, Numbers) { return send_json(live.description()); }});
  routes_.push_back({{"/api/state"}, "GET", [this](const HttpRequest &, Numbers) { return send_json(state_()); }});
  routes_.push_back({{"/api/updates"}, "GET", [](const HttpRequest &, Numbers) {
                       HttpResponse res;
                       res.content_type = "text/event-stream";
                       res.headers.emplace_back("Cache-Control", "no-store");
                       res.update_stream = true;
                       return res;
                     }});
  routes_.push_back({{"/api/set"}, "POST", [&live](const HttpRequest &req, Numbers) {
                       const SetRequest s = set_request(req);
                       live.set_variable(s.token, s.value);
                       return send_json({{"token", s.token}, {"value", s.value}});
                     }});
  routes_.push_back({{"/api/click"}, "POST", [&live](const HttpRequest &req, Numbers) {
                       return send_json(click_on(live, req));
                     }});
  routes_.push_back({{"/api/find"}, "GET", [&live](const HttpRequest &req, Numbers) {
                       return send_json(find_gauge(live, req));
                     }});
  add_solo_page("/gauge/");
  state_ = [this, &live] {
    json state = live.state();
    if (feed_) state["feed"] = feed_->state();
    return state;
  };
}

void PanelApi::add_solo_page(const std::string &prefix) {
  using Numbers = const std::vector<unsigned> &;
  const auto page = [this](const HttpRequest &req, Numbers) { return html_page(solo_page_.html, guard_, req); };
  // Once, for the first solo path: the two files the page loads.
  if (!std::any_of(routes_.begin(), routes_.end(), [](const Route &r) { return r.path[0] == "/solo.js"; })) {
    routes_.push_back({{"/solo.css"}, "GET", [this](const HttpRequest &, Numbers) {
                         return content(200, solo_page_.css, "text/css; charset=utf-8");
                       }});
    routes_.push_back({{"/solo.js"}, "GET", [this](const HttpRequest &, Numbers) {
                         return content(200, solo_page_.js, "text/javascript; charset=utf-8");
                       }});
  }
  routes_.push_back({{prefix}, "GET", page, /*tail=*/true});
}

PanelApi::PanelApi(LivePanel &panel, const RequestGuard &guard) : PanelApi(guard) {
  add_shared_routes(panel);
  using Numbers = const std::vector<unsigned> &;
  routes_.push_back({{"/api/gauge/", ".png"}, "GET", [this, &panel](const HttpRequest &req, Numbers n) {
                       return picture(req, panel, n[0], run_);
                     }});
  routes_.push_back({{"/api/gauge/", ".patch"}, "GET", [&panel](const HttpRequest &req, Numbers n) {
                       return patch(req, panel, n[0]);
                     }});
  steps_ = [&panel] { return panel.last_steps(); };
}

PanelApi::PanelApi(LiveWindows &windows, const RequestGuard &guard) : PanelApi(guard) {
  add_shared_routes(windows);
  using Numbers = const std::vector<unsigned> &;
  routes_.push_back({{"/api/module/", "/gauge/", ".png"}, "GET", [this, &windows](const HttpRequest &req, Numbers n) {
                       return picture(req, windows.module_panel(n[0]), n[1], run_ + "m" + std::to_string(n[0]));
                     }});
  routes_.push_back({{"/api/window/", "/background.png"}, "GET", [&windows](const HttpRequest &, Numbers n) {
                       HttpResponse res;
                       res.content_type = "image/png";
                       res.body = windows.background_png(n[0]);
                       res.headers = {{"Cache-Control", "no-cache"}};
                       return res;
                     }});
  routes_.push_back({{"/api/window/", "/night.png"}, "GET", [&windows](const HttpRequest &, Numbers n) {
                       HttpResponse res;
                       res.content_type = "image/png";
                       res.body = windows.night_background_png(n[0]);
                       res.headers = {{"Cache-Control", "no-cache"}};
                       return res;
                     }});
  routes_.push_back({{"/api/screen"}, "GET", [&windows](const HttpRequest &req, Numbers) {
                       return send_json(screen_of(windows, req));
                     }});
  routes_.push_back({{"/api/screen/backdrop.png"}, "GET", [](const HttpRequest &req, Numbers) {
                       return backdrop_png(req);
                     }});
  routes_.push_back({{"/api/place"}, "POST", [&windows](const HttpRequest &req, Numbers) {
                       const PlaceRequest p = place_request(req);
                       return send_json(windows.save(p.window, p.gauge, p.place));
                     }});
  routes_.push_back({{"/api/save"}, "POST", [&windows](const HttpRequest &req, Numbers) {
                       const SaveRequest s = save_request(req);
                       try {
                         return send_json(windows.save_edits(s.revision, s.edits, s.merge));
                       } catch (const SaveConflict &conflict) {
                         return send_json(*conflict.answer, 409);
                       }
                     }});
  routes_.push_back({{"/api/gauges"}, "GET", [&windows](const HttpRequest &, Numbers) {
                       return send_json(windows.catalogue());
                     }});
  routes_.push_back({{"/api/reload"}, "POST", [&windows](const HttpRequest &req, Numbers) {
                       read_body(req, {});
                       return send_json(windows.reload());
                     }});
  add_solo_page("/window/");
}

// Such a response does not pass through answer(), so the security headers are added here as well.
HttpResponse PanelApi::error(int status, const std::string &reason) {
  HttpResponse res = send_error(status, printable(reason));
  for (const auto &[name, value] : security_headers()) res.headers.emplace_back(name, value);
  return res;
}

std::string PanelApi::update_event(bool with_steps) const {
  json event = state_();
  // Drawn once here for every subscriber: a page that held the revision
  // before lays them over its faces and asks for nothing.
  if (with_steps && steps_) event["patches"] = patches_json(steps_());
  return "data: " + event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

HttpResponse PanelApi::answer(const HttpRequest &req) const {
  HttpResponse res;
  // Checked before the path or the body is looked at, so a refused request reaches no route and
  // changes nothing.
  if (const auto refusal = guard_.check(guarded_view(req))) {
    res = send_error(refusal->status, refusal->reason);
  } else {
    try {
      res = route(req);
    } catch (const RequestError &e) {
      res = send_error(e.status(), printable(e.what()));
    } catch (const ModuleError &e) {
      // The module's routine failed, not the request.
      res = send_error(500, printable(e.what()));
    } catch (const std::exception &e) {
      res = send_error(500, printable(e.what()));
    }
  }
  // Added after both branches, so refusals and errors carry these headers as well as successful
  // answers.
  for (const auto &[name, value] : security_headers()) res.headers.emplace_back(name, value);
  return res;
}

HttpResponse PanelApi::route(const HttpRequest &req) const {
  const std::string path = req.path();
  for (const Route &r : routes_) {
    const bool under = r.tail && path.size() > r.path[0].size() && path.starts_with(r.path[0]);
    const std::optional<std::vector<unsigned>> numbers =
        under ? std::optional(std::vector<unsigned>{}) : numbered_path(path, r.path);
    if (!numbers) continue;
    const bool get = req.method == "GET" || req.method == "HEAD";
    if ((r.method == "GET" && !get) || (r.method == "POST" && req.method != "POST"))
      return wrong_method(req, r.method.c_str());
    return r.answer(req, *numbers);
  }
  return send_error(404, "nothing at " + quoted_path(req));
}

}  // namespace gaugehost
