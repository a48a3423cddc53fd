/*
 * Decides whether a request is answered, from its Host, token, origin and content type. The
 * constructor fixes the accepted hosts and the token once; after that check only reads them,
 * running from the cheapest question to those asked only of state-changing methods, and the first
 * failure is the refusal returned. A browser opens page_url with the token in the query, and
 * cookie_for hands it back as a cookie so that later requests carry it without the query.
 */
#include "serve/request_guard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "format/text.h"

namespace gaugehost {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_v6(const std::string &address) {
  unsigned char bytes[16];
  return inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

bool is_v4(const std::string &address) {
  unsigned char bytes[4];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1;
}

// An IPv6 address needs brackets in a URL or Host header, or its colons would run into the port's.
std::string host_of(const std::string &address) { return is_v6(address) ? "[" + address + "]" : address; }

// 32 bytes from the kernel's random source, written in hex.
std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so the loop continues from where the last call
    // stopped until all 32 are there.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("the system's random source cannot be read");
    got += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

// Takes as long whatever the first differing byte, so the time of a
// refusal tells nothing about the token.
bool same_secret(std::string_view a, std::string_view b) {
  // Leaving early here reveals only the length, which is no secret: a token is always 64 hex
  // digits.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  // Takes one "name=value" pair per round, so "a=1; b=2" yields "a=1", then "b=2" once trimmed.
  // The first match wins and a piece without "=" is skipped. The view returned points into the
  // header and lives only as long as it.
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = trimmed(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name) return trimmed(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::string shown(const std::string &value) {
  // Cut after printable, so that the limit counts the text as it will appear in the message.
  std::string text = printable(value);
  if (text.size() > 80) text = text.substr(0, 80) + "...";
  return "\"" + text + "\"";
}

}  // namespace

// The first parameter of that name wins. "?token" and "?token=" both give an empty string, which
// differs from nullopt, the answer when the name is absent.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  if (const std::size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
  }
  return std::nullopt;
}

// The port is part of the cookie's name because browsers share cookies between all ports of a
// host; two servers on one machine would otherwise overwrite each other's token.
RequestGuard::RequestGuard(std::string bind, int port)
    : bind_(std::move(bind)), port_(port), cookie_name_("gaugehost_token_" + std::to_string(port)) {
  any_address_ = bind_ == "0.0.0.0" || bind_ == "::";
  const std::string p = ":" + std::to_string(port_);
  const auto allow = [&](const std::string &host) {
    hosts_.push_back(lower(host) + p);
    if (port_ == 80) hosts_.push_back(lower(host));  // a browser leaves the default port out
  };
  // Must come first: check quotes hosts_.front() as this server's name when it refuses a Host.
  // Entries repeated by the loop below do no harm.
  allow(host_of(bind_));
  // The names a browser on this machine may use for the loopback.
  if (bind_ == "127.0.0.1" || bind_ == "::1" || any_address_)
    for (const char *name : {"127.0.0.1", "localhost", "[::1]"}) allow(name);
  if (bind_ != "127.0.0.1") token_ = random_token();
}

// Methods are compared exactly, so an unknown or lower-case one counts as changing state and meets
// the stricter checks.
bool RequestGuard::changes_state(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

bool RequestGuard::host_allowed(const std::string &host_header) const {
  const std::string host = lower(trimmed(host_header));
  if (std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end()) return true;
  if (!any_address_) return false;
  // Listening on every address: any address of this machine written out
  // will do (a rebinding page brings a name, never an address).
  std::string address, port;
  // For "[::1]:8080" the bracket closes at 4, the address is "::1" and the port starts at 6.
  // Anything but a colon right after the bracket is refused.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    address = host.substr(1, close - 1);
    if (host.size() > close + 1 && host[close + 1] != ':') return false;
    port = host.size() > close + 2 ? host.substr(close + 2) : "";
    if (!is_v6(address)) return false;
  } else {
    const std::size_t colon = host.find(':');
    address = host.substr(0, colon);
    port = colon == std::string::npos ? "" : host.substr(colon + 1);
    if (!is_v4(address)) return false;
  }
  // The port must match here too; it may be left out only on 80, the default for http.
  return port == std::to_string(port_) || (port.empty() && port_ == 80);
}

bool RequestGuard::token_carried(const GuardedRequest &req) const {
  if (token_.empty()) return true;
  // A cookie that does not match is no refusal yet: one left from an earlier run must not block a
  // request whose query brings the current token.
  if (const std::string *cookies = req.header("cookie"))
    if (const auto value = cookie_value(*cookies, cookie_name_); value && same_secret(*value, token_)) return true;
  if (const auto value = query_parameter(req.target, "token")) return same_secret(*value, token_);
  return false;
}

std::optional<Refusal> RequestGuard::check(const GuardedRequest &req) const {
  const std::string *host = req.header("host");
  if (!host) return Refusal{403, "the request has no Host header; this server answers only requests naming it"};
  if (!host_allowed(*host))
    return Refusal{403, "Host " + shown(*host) + " is not this server (" + hosts_.front() + ")"};
  if (!token_carried(req))
    return Refusal{401, "this server wants its token: open the address it printed at start (with ?token=)"};
  if (!changes_state(req.method)) return std::nullopt;

  // Built from the Host header, which has already been accepted above, so it matches whichever of
  // the allowed names the browser used, port included.
  const std::string own = "http://" + lower(trimmed(*host));
  // When Origin is present it alone decides, and Referer is not consulted. An Origin of "null", as
  // sandboxed pages send, is refused.
  if (const std::string *origin = req.header("origin")) {
    if (lower(trimmed(*origin)) != own)
      return Refusal{403, "a request from " + shown(*origin) + " may not change this panel; only its own page (" +
                              own + ") may"};
  } else if (const std::string *referer = req.header("referer")) {
    const std::string from = lower(trimmed(*referer));
    // The slash matters: without it, a page on port 80801 would pass as one on port 8080.
    if (from != own && !from.starts_with(own + "/"))
      return Refusal{403, "a request from " + shown(*referer) + " may not change this panel; only its own page (" +
                              own + ") may"};
  } else {
    return Refusal{403, "a request that changes the panel must say where it comes from (Origin or Referer)"};
  }
  const std::string *type = req.header("content-type");
  // Parameters after ";" are dropped, so "application/json; charset=utf-8" passes, while a missing
  // header gives an empty type and a 415. A plain HTML form cannot send this type, and a script
  // from another origin must first ask by a preflight.
  const std::string media = type ? lower(trimmed(std::string_view(*type).substr(0, type->find(';')))) : "";
  if (media != "application/json")
    return Refusal{415, "send the body as application/json" + (type ? ", not " + shown(*type) : std::string())};
  return std::nullopt;
}

std::string RequestGuard::page_url() const {
  std::string url = "http://" + host_of(bind_) + ":" + std::to_string(port_) + "/";
  if (!token_.empty()) url += "?token=" + token_;
  return url;
}

std::string RequestGuard::cookie_for(const GuardedRequest &req) const {
  if (token_.empty()) return "";
  // The query is compared again because check may have let the request in on its cookie while the
  // query held something else. HttpOnly keeps the token from page scripts, and SameSite=Strict
  // keeps other sites' requests from carrying it.
  const auto value = query_parameter(req.target, "token");
  if (!value || !same_secret(*value, token_)) return "";
  return cookie_name_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

const std::vector<std::pair<std::string, std::string>> &security_headers() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return headers;
}

}  // namespace gaugehost
