// Who the live panel answers. Any web page open in the same browser can
// send requests to a server on this machine, and one whose domain name is
// rebound to 127.0.0.1 can even read the answers; the guard refuses both:
//
//   - every request must name this server in its Host header: the address
//     it listens on (127.0.0.1, localhost and [::1] for the loopback), with
//     its port; anything else is 403;
//   - when the server listens anywhere but 127.0.0.1, every request must
//     carry the token made at start (the page keeps it in a cookie, scripts
//     may send ?token=); without it, 401;
//   - a request that changes anything (any method but GET, HEAD, OPTIONS)
//     must come from the server's own origin (its Origin, or lacking that
//     its Referer) with a body of type application/json: 403 or 415 else.
//
// Every request goes through check() before any route sees it, so a route
// added later is guarded the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gaugehost {

// What the guard reads of a request, whichever HTTP layer parsed it.
struct GuardedRequest {
  std::string_view method;
  std::string_view target;  // the path and its query, as sent
  // A header's value, or nullptr when the request lacks it (name in lower case).
  std::function<const std::string *(std::string_view name)> header;
};

struct Refusal {
  int status = 403;
  std::string reason;
};

class RequestGuard {
 public:
  // `bind` as given to --bind and the port it was bound to. A token is made
  // (from the system's random source) unless the address is 127.0.0.1.
  RequestGuard(std::string bind, int port);

  std::optional<Refusal> check(const GuardedRequest &req) const;

  // Whether a request of this method may change the panel's state.
  static bool changes_state(std::string_view method);

  // Empty when no token is wanted.
  const std::string &token() const { return token_; }

  // The address to open, with the token when there is one.
  std::string page_url() const;

  // A Set-Cookie value that lets the page keep the token, when the request
  // brought it in its query; empty otherwise.
  std::string cookie_for(const GuardedRequest &req) const;

 private:
  bool host_allowed(const std::string &host) const;
  bool token_carried(const GuardedRequest &req) const;

  std::string bind_;
  int port_;
  bool any_address_;                  // bound to 0.0.0.0 or ::
  std::vector<std::string> hosts_;    // "127.0.0.1:8080", lower case
  std::string token_;
  std::string cookie_name_;
};

// The headers every answer carries: the page's scripts, styles and pictures
// come from the server itself and nowhere else, nothing is sniffed into
// another type, and no address (with a token in it) is passed on.
const std::vector<std::pair<std::string, std::string>> &security_headers();

// The query parameter `name` of a request target, undecoded.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name);

}  // namespace gaugehost
