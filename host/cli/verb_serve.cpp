// gaugehost serve MODULE [--port N] [--bind ADDR] [--set NAME=VALUE]... [--from-zero]
// gaugehost serve --panel PANEL.CFG [--gauges DIR]... [the same options]
//
// A live panel in the browser: every gauge of the module, a control for
// each variable they show, clicks run through the same hit test and sandbox
// as `click`, and needles that turn towards their values at each gauge's own
// turn limit, about 18 updates a second. The host's compositor draws every
// picture; the page only shows them. Bound to 127.0.0.1 unless --bind says
// otherwise, since the page changes the panel's state for whoever reaches it;
// bound anywhere else, every request must bring the token printed at start.
//
// With --panel, the page shows the panel.cfg's windows instead, each gauge
// where the file puts it, and can move gauges and save their new places
// into that file (serve/serve_windows.h), as `place` does.
//
// With --feed, a simulator's datagrams set the variables (serve/live_feed.h)
// as the page's controls would; the page shows how the feed stands.
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "format/text.h"
#include "panel/panel_paths.h"
#include "serve/feed_receiver.h"
#include "serve/live_feed.h"
#include "serve/serve_panel.h"
#include "serve/serve_windows.h"
#include "serve/server.h"

namespace gaugehost {

namespace {

struct ServeOptions {
  std::string module;
  std::string panel;
  std::vector<std::string> gauge_folders;
  int port = 8080;
  std::string bind = "127.0.0.1";
  std::vector<std::string> assignments;
  bool from_zero = false;
  std::string feed, feed_from;
};

}  // namespace

void add_serve_verb(CLI::App &app) {
  auto *verb = app.add_subcommand("serve", "Serve a live panel of the module to a browser: controls for its "
                                           "variables, clickable controls, needles turning as the host turns them");
  auto o = std::make_shared<ServeOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file (not with --panel)");
  verb->add_option("--panel", o->panel, "serve this panel.cfg's windows, gauges where the file puts them, "
                                        "and save gauges moved on the page back into it")
      ->type_name("PANEL.CFG");
  add_gauge_folders_option(verb, o->gauge_folders, "with --panel: ");
  verb->add_option("--port", o->port, "the TCP port to listen on; 0 picks a free one (default 8080)")
      ->check(CLI::Range(0, 65535));
  verb->add_option("--bind", o->bind,
                   "the address to listen on (default 127.0.0.1, this machine only; on any other the "
                   "server asks for the token in the address it prints)");
  add_set_option(verb, o->assignments);
  verb->add_flag("--from-zero", o->from_zero, "start every variable at 0 instead of the built-in cruise state");
  CLI::Option *feed = verb->add_option("--feed", o->feed,
                                       "take the variables from a simulator's datagrams there (`gaugehost feed "
                                       "--help` gives their format; default address 127.0.0.1)");
  feed->type_name("udp:ADDR:PORT");
  CLI::Option *feed_from = verb->add_option("--feed-from", o->feed_from,
                                            "with --feed beyond loopback: the one address datagrams are taken from");
  feed_from->type_name("ADDR");
  verb->callback([o, feed, feed_from] {
    if (feed_from->count() && !feed->count()) throw UsageError("serve: --feed-from goes with --feed");
    std::optional<FeedAddress> feed_at;
    if (feed->count())
      feed_at = feed_listen_address(
          o->feed, feed_from->count() ? std::optional<std::string>(o->feed_from) : std::nullopt, "--feed-from");
    // The feed sets the variables as POST /api/set does.
    const auto follow_feed = [&feed_at](auto &live) -> std::unique_ptr<LiveFeed> {
      if (!feed_at) return nullptr;
      return std::make_unique<LiveFeed>(*feed_at, [&live](std::uint32_t t, double v) { live.set_variable(t, v); });
    };
    if (!is_address_literal(o->bind))
      throw UsageError("--bind " + printable(o->bind) + ": not an IPv4 or IPv6 address (127.0.0.1, ::1, 0.0.0.0)");
    if (o->module.empty() == o->panel.empty())
      throw UsageError("serve: give a MODULE or --panel PANEL.CFG, one of the two");
    if (!o->gauge_folders.empty() && o->panel.empty()) throw UsageError("serve: --gauges goes with --panel");
    VariableValues values = o->from_zero ? VariableValues{} : cruise_state();
    apply_assignments(o->assignments, values);
    if (!o->panel.empty()) {
      // Modules are looked for where `window` looks: beside the panel
      // (the aliased one, when it names another aircraft's), in the
      // simulator's Gauges folder, then in each --gauges folder.
      const PanelFile file = read_panel_file(o->panel);
      if (file.alias)
        std::cerr << "gaugehost: "
                  << printable(file.alias->given + " line " + std::to_string(file.alias->line) +
                               ": [fltsim] alias=" + file.alias->value + ": the panel served is " + file.name)
                  << '\n';
      if (file.config.windows.empty() && !file.config.virtual_cockpits.empty()) {
        // The live page lays out 2-D windows; a file of virtual cockpits
        // alone is better told where its sheets can be seen.
        std::string sheets;
        for (const PanelWindow &w : file.config.virtual_cockpits) sheets += (sheets.empty() ? "[" : ", [") + w.section + "]";
        throw PanelFileError(file.name + " has no [WindowNN] section, only virtual cockpits (" + sheets +
                             "), which the live page does not show; gaugehost window --window " +
                             file.config.virtual_cockpits.front().section + " draws one");
      }
      const std::vector<std::filesystem::path> added(o->gauge_folders.begin(), o->gauge_folders.end());
      LiveWindows windows(o->panel, gauge_search_folders(file.folder(), added), values);
      // What `window` would say of each window, said once before the page shows it beside them.
      for (const std::string &problem : windows.problems()) std::cerr << "gaugehost: " << problem << '\n';
      const std::unique_ptr<LiveFeed> live_feed = follow_feed(windows);
      serve_live_windows(windows, o->bind, o->port, live_feed.get());
      return;
    }
    const Module m = open_module(o->module);
    warn_of_doubtful_assignments(o->assignments, m, nullptr);
    LivePanel panel(m, values);
    const std::unique_ptr<LiveFeed> live_feed = follow_feed(panel);
    serve_live_panel(panel, m.pe.name(), o->bind, o->port, live_feed.get());
  });
}

}  // namespace gaugehost
