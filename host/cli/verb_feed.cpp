// gaugehost feed --help                          the feed's format
// gaugehost feed send udp:ADDR:PORT LINE... [--times N] [--rate HZ]
// gaugehost feed listen udp:ADDR:PORT [--feed-from ADDR] [--seconds S] [--json]
//
// The feed a simulator sends the live panel (sim/feed.h, serve/feed_receiver.h).
// `send` is the test sender: one datagram of the lines given, joined by
// newlines, sent once or --times over at --rate a second. `listen` takes a
// feed as the live panel will and prints each update it hands on, with the
// values it holds and its counters, then a line whenever the feed falls
// silent, until --seconds have passed or Ctrl-C. Its message "listening on
// udp:ADDR:PORT" on stderr names the port bound (udp:127.0.0.1:0 picks one).
//
// With --json each line is one object: t (seconds since listening began),
// state ("waiting", "live", "silent"), values (by short name, or token
// number for a token the table lacks), datagrams, updates, folded,
// bad_lines, too_large, from_elsewhere, seconds_since_update (null before
// the first) and last_refused ({line, reason}, or null).
#include <nlohmann/json.hpp>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/cli.h"
#include "format/text.h"
#include "serve/feed_receiver.h"
#include "serve/live_feed.h"
#include "sim/feed.h"

namespace gaugehost {

namespace {

struct SendOptions {
  std::string address;
  std::vector<std::string> lines;
  int times = 1;
  double rate = 50;
};

struct ListenOptions {
  std::string address;
  std::string sender;
  double seconds = 0;
  bool json = false;
};

std::string format_help() {
  return "Each datagram is one update: lines of NAME=VALUE, separated by newlines or commas, blanks around them\n"
         "ignored. NAME is a short name `gaugehost vars` lists (rpm, airspeed, altitude, ...), in any case, or a\n"
         "token number (390, 0x186); VALUE a finite number in the unit `vars` gives for it (knots, feet, degrees\n"
         "Rankine, 641 per g, a fraction of full). A line naming no variable, or with a value that is no number or\n"
         "none its unit takes (a fuel level of 70 is per cent, not a fraction), is counted and shown, never\n"
         "applied; the lines beside it still are. A datagram over " +
         std::to_string(feed_datagram_limit) + " bytes is refused whole, updates faster than\n" +
         std::to_string(feed_updates_per_second) + " a second are folded into the newest, and after " +
         std::to_string(feed_silence_after.count()) +
         " s without one the feed is silent and its values hold.\n"
         "It listens on loopback unless told otherwise; beyond it, only the datagrams of the one sender --feed-from\n"
         "names are taken. tools/feed/kvl-turen.xml makes FlightGear send it (README.md, \"Flying the gauges\").\n";
}

std::string value_key(std::uint32_t token) {
  const std::string name = variable_name(token);
  return name.empty() ? std::to_string(token) : name;
}

nlohmann::ordered_json counters_json(double t, const VariableValues &values, const FeedCounters &c) {
  nlohmann::ordered_json j = {{"t", t}};
  nlohmann::ordered_json counters = feed_counters_json(c);
  j["state"] = counters["state"];
  nlohmann::ordered_json shown = nlohmann::ordered_json::object();
  for (const auto &[token, value] : values) shown[value_key(token)] = value;
  j["values"] = shown;
  for (const auto &[key, value] : counters.items())
    if (key != "state") j[key] = value;
  return j;
}

// With the last refused line when `refusal_new` (a line more was refused
// since the last print).
std::string counters_text(double t, const VariableValues &values, const FeedCounters &c, bool refusal_new) {
  std::string line = fixed(t, 2) + " s  " + feed_state_name(c.state) + " ";
  for (const auto &[token, value] : values) line += " " + value_key(token) + "=" + number_text(value);
  line += "  (datagrams " + std::to_string(c.datagrams) + ", updates " + std::to_string(c.updates) + ", folded " +
          std::to_string(c.folded) + ", bad lines " + std::to_string(c.bad_lines) + ", too large " +
          std::to_string(c.too_large) + ", from elsewhere " + std::to_string(c.from_elsewhere) + ")";
  if (refusal_new && c.last_refused) line += "\n  last refused: \"" + c.last_refused->line + "\": " + c.last_refused->reason;
  return line;
}

void add_send(CLI::App *feed) {
  auto *verb = feed->add_subcommand("send", "Send the lines given to a feed as one datagram, as a simulator does");
  auto o = std::make_shared<SendOptions>();
  verb->add_option("ADDRESS", o->address, "where the feed listens, udp:ADDR:PORT")->required();
  verb->add_option("LINE", o->lines, "NAME=VALUE lines (or several joined by commas), sent as they are")
      ->required();
  verb->add_option("--times", o->times, "send the datagram this many times (default 1)")
      ->check(CLI::Range(1, 1000000));
  verb->add_option("--rate", o->rate, "datagrams a second when sent more than once (default 50)")
      ->check(CLI::Range(0.1, 100000.0));
  verb->footer("\nExample:\n  gaugehost feed send udp:127.0.0.1:5500 rpm=600 --times 100 --rate 20\n");
  verb->callback([o] {
    FeedSender sender(parse_feed_address(o->address));
    std::string datagram;
    for (const std::string &line : o->lines) datagram += (datagram.empty() ? "" : "\n") + line;
    const auto every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / o->rate));
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < o->times; ++i) {
      if (i > 0) std::this_thread::sleep_until(next);
      sender.send(datagram);
      next += every;
    }
  });
}

void add_listen(CLI::App *feed) {
  auto *verb = feed->add_subcommand(
      "listen", "Take a feed as the live panel does and print each update it hands on, and when it falls silent");
  auto o = std::make_shared<ListenOptions>();
  verb->add_option("ADDRESS", o->address, "where to listen, udp:ADDR:PORT (udp:127.0.0.1:0 picks a free port)")
      ->required();
  CLI::Option *sender = verb->add_option(
      "--feed-from", o->sender, "the one address datagrams are taken from; needed beyond loopback");
  sender->type_name("ADDR");
  verb->add_option("--seconds", o->seconds, "stop after this long (default: at Ctrl-C)")
      ->check(CLI::PositiveNumber);
  verb->add_flag("--json", o->json, "print each line as a JSON object");
  verb->footer("\nExample:\n  gaugehost feed listen udp:127.0.0.1:5500 --seconds 60 --json\n");
  verb->callback([o, sender] {
    const FeedAddress where = feed_listen_address(
        o->address, sender->count() ? std::optional<std::string>(o->sender) : std::nullopt, "--feed-from");

    // Ctrl-C and kill end the listening: blocked here, before the receiver's
    // thread starts and takes the mask, and waited for below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const auto start = std::chrono::steady_clock::now();
    auto since_start = [start] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::mutex out;
    VariableValues shown;
    std::uint64_t refusals_shown = 0;
    auto print = [&](const FeedCounters &c) {
      const double t = since_start();
      const std::uint64_t refusals = c.bad_lines + c.too_large;
      if (o->json) {
        std::cout << counters_json(t, shown, c).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << std::endl;
      } else {
        std::cout << counters_text(t, shown, c, refusals != refusals_shown) << std::endl;
      }
      refusals_shown = refusals;
    };
    FeedReceiver receiver(where, [&](const FeedUpdate &update) {
      std::lock_guard<std::mutex> lock(out);
      for (const auto &[token, value] : update.values) shown[token] = value;
      print(update.counters);
    });
    std::cerr << "listening on " << receiver.address_text() << std::endl;

    FeedState state = FeedState::waiting;
    const timespec tick{0, 50'000'000};
    while (o->seconds == 0 || since_start() < o->seconds) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
      const FeedSnapshot now = receiver.poll();
      if (now.counters.state == FeedState::silent && state != FeedState::silent) {
        std::lock_guard<std::mutex> lock(out);
        print(now.counters);
      }
      state = now.counters.state;
    }
    std::lock_guard<std::mutex> lock(out);
    print(receiver.poll().counters);
  });
}

}  // namespace

void add_feed_verb(CLI::App &app) {
  auto *verb = app.add_subcommand(
      "feed", "The feed a flight simulator sends the live panel over UDP: its format, a test sender and a listener");
  verb->require_subcommand(1, 1);
  add_send(verb);
  add_listen(verb);
  verb->footer(format_help());
}

}  // namespace gaugehost
