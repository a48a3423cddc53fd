#include "serve/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "format/errors.h"
#include "format/text.h"
#include "serve/request_guard.h"
#include "serve/serve_api.h"
#include "serve/serve_panel.h"

namespace gaugehost {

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

namespace {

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

void serve_live_panel(LivePanel &panel, const std::string &module_name, const std::string &bind, int port_asked) {
  httplib::Server server;
  std::signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer is no reason to stop

  const std::string where = bind + " port " + std::to_string(port_asked);
  int port = port_asked;
  if (port == 0) {
    port = server.bind_to_any_port(bind);
    if (port < 0) throw UsageError("cannot listen on " + printable(bind) + ": not an address of this machine");
  } else if (!server.bind_to_port(bind, port)) {
    throw UsageError("cannot listen on " + printable(where) +
                     ": the port is taken, or the address is not one of this machine's");
  }

  const RequestGuard guard(bind, port);
  add_panel_routes(server, panel, guard);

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

  std::cout << "gaugehost serve: the panel of " << printable(module_name) << " is at " << guard.page_url()
            << " (Ctrl-C stops it)" << std::endl;
  if (!is_loopback(bind))
    std::cerr << "gaugehost serve: listening on " << printable(bind)
              << ": anyone who reaches this machine can work the panel" << std::endl;

  server.listen_after_bind();
  if (!stopping.exchange(true)) pthread_kill(signal_waiter.native_handle(), SIGTERM);
  signal_waiter.join();
  updates.join();
}

}  // namespace gaugehost
