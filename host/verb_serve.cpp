// gaugehost serve MODULE [--port N] [--bind ADDR] [--set TOKEN=VALUE]... [--from-zero]
//
// A live panel in the browser: every gauge of the module, a control for
// each variable they show, clicks run through the same hit test and sandbox
// as `click`, and needles that turn towards their values at each gauge's own
// turn limit, about 18 updates a second. The host's compositor draws every
// picture; the page only shows them. Bound to 127.0.0.1 unless --bind says
// otherwise, since the page changes the panel's state for whoever reaches it.
#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include "cli.h"
#include "serve_api.h"
#include "serve_panel.h"
#include "text.h"

namespace gaugehost {

namespace {

struct ServeOptions {
  std::string module;
  int port = 8080;
  std::string bind = "127.0.0.1";
  std::vector<std::string> assignments;
  bool from_zero = false;
};

// An address written out, never a name to look up: the server binds where
// it is told without asking a name server first.
bool is_address_literal(const std::string &address) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

bool is_loopback(const std::string &address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
  return address == "::1";
}

std::string url_of(const std::string &address, int port) {
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

// Moves the panel on by one update every 1/18 s until told to stop, keeping
// to the clock rather than drifting by the time each update takes.
void run_updates(LivePanel &panel, const std::atomic<bool> &stop) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / updates_per_second));
  auto next = clock::now() + period;
  while (!stop.load()) {
    std::this_thread::sleep_until(next);
    panel.update();
    next += period;
    if (const auto now = clock::now(); next < now) next = now + period;  // fell behind: do not race to catch up
  }
}

}  // namespace

void add_serve_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("serve", "Serve a live panel of the module to a browser: controls for its "
                                           "variables, clickable controls, needles turning as the host turns them");
  auto o = std::make_shared<ServeOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("--port", o->port, "the TCP port to listen on; 0 picks a free one (default 8080)")
      ->check(CLI::Range(0, 65535));
  verb->add_option("--bind", o->bind,
                   "the address to listen on (default 127.0.0.1, this machine only)");
  add_set_option(verb, o->assignments);
  verb->add_flag("--from-zero", o->from_zero, "start every variable at 0 instead of the built-in cruise state");
  verb->callback([o] {
    if (!is_address_literal(o->bind))
      throw UsageError("--bind " + printable(o->bind) + ": not an IPv4 or IPv6 address (127.0.0.1, ::1, 0.0.0.0)");
    VariableValues values = o->from_zero ? VariableValues{} : cruise_state();
    apply_assignments(o->assignments, values);
    const Module m = open_module(o->module);
    LivePanel panel(m, values);

    httplib::Server server;
    add_panel_routes(server, panel);
    std::signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer is no reason to stop

    const std::string where = o->bind + " port " + std::to_string(o->port);
    int port = o->port;
    if (port == 0) {
      port = server.bind_to_any_port(o->bind);
      if (port < 0) throw UsageError("cannot listen on " + printable(o->bind) + ": not an address of this machine");
    } else if (!server.bind_to_port(o->bind, port)) {
      throw UsageError("cannot listen on " + printable(where) +
                       ": the port is taken, or the address is not one of this machine's");
    }

    // Ctrl-C and kill stop the server cleanly: the signals are blocked in
    // every thread and taken by one that waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::atomic<bool> stopping = false;
    std::thread signal_waiter([&] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      stopping = true;
      server.stop();
    });
    std::thread updates([&] { run_updates(panel, stopping); });

    std::cout << "gaugehost serve: the panel of " << printable(m.pe.name()) << " is at " << url_of(o->bind, port)
              << " (Ctrl-C stops it)" << std::endl;
    if (!is_loopback(o->bind))
      std::cerr << "gaugehost serve: listening on " << printable(o->bind)
                << ": anyone who reaches this machine can work the panel" << std::endl;

    server.listen_after_bind();
    if (!stopping.exchange(true)) pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    updates.join();
  });
}

}  // namespace gaugehost
