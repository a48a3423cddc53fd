// Serving the live panel: binding the address, the update thread that moves
// the needles 18 times a second and pushes each update to the pages that
// subscribed, and stopping cleanly on Ctrl-C or kill.
//
// Connections are served by a few threads between them, never a thread
// each, so that connections that idle or send slowly cost a socket and
// nothing more. The limits a server on a shared machine sets:
#pragma once

#include <chrono>
#include <string>

namespace gaugehost {

class LiveFeed;
class LivePanel;
class LiveWindows;

// Open connections served; past this a connection is answered 503 and
// closed, and past `refused_outright` closed at once.
inline constexpr int most_connections = 512;
inline constexpr int refused_outright = most_connections + 64;
// From a request's first byte to its last (line, headers and body).
inline constexpr std::chrono::seconds request_time_limit{10};
// A kept-alive connection that sends nothing for this long is closed.
inline constexpr std::chrono::seconds idle_time_limit{15};
// Writing one answer, or one update to a subscriber, may take this long.
inline constexpr std::chrono::seconds write_time_limit{30};
// The threads that serve every connection.
inline constexpr int serving_threads = 4;

// An address written out, never a name to look up: the server binds where
// it is told without asking a name server first.
bool is_address_literal(const std::string &address);

bool is_loopback(const std::string &address);

// Serves `panel` on `bind` and `port` (0: a free one) until SIGINT or
// SIGTERM; a UsageError when the address cannot be bound. Prints the
// address once it listens. With `feed`, every state the server answers or
// pushes carries the feed's.
void serve_live_panel(LivePanel &panel, const std::string &module_name, const std::string &bind, int port,
                      const LiveFeed *feed = nullptr);
// The same for a panel.cfg's windows.
void serve_live_windows(LiveWindows &windows, const std::string &bind, int port, const LiveFeed *feed = nullptr);

}  // namespace gaugehost
