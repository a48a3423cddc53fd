// Serving the live panel: binding the address, the update thread that moves
// the needles 18 times a second, and stopping cleanly on Ctrl-C or kill.
#pragma once

#include <string>

namespace gaugehost {

class LivePanel;

// An address written out, never a name to look up: the server binds where
// it is told without asking a name server first.
bool is_address_literal(const std::string &address);

bool is_loopback(const std::string &address);

// "http://127.0.0.1:8080/", brackets round an IPv6 address.
std::string url_of(const std::string &address, int port);

// Serves `panel` on `bind` and `port` (0: a free one) until SIGINT or
// SIGTERM; a UsageError when the address cannot be bound. Prints the
// address once it listens.
void serve_live_panel(LivePanel &panel, const std::string &module_name, const std::string &bind, int port);

}  // namespace gaugehost
