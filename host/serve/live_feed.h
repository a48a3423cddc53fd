// The simulator's feed wired into a live panel: each update the receiver
// (feed_receiver.h) hands on sets the variables through the same path as
// POST /api/set, so the needles turn towards the feed's values at each
// gauge's own limit; the state every answer carries says how the feed
// stands. A value the feed sends for a variable no gauge of the panel shows
// is held by the feed and named, not applied.
//
// Every public member may be called from any thread; the receiver's thread
// calls `set` with each update.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "serve/feed_receiver.h"

namespace gaugehost {

// The counters as the state and `feed listen --json` show them: state,
// datagrams, updates, folded, bad_lines, too_large, from_elsewhere,
// seconds_since_update (null before the first) and last_refused ({line,
// reason}, or null).
nlohmann::ordered_json feed_counters_json(const FeedCounters &c);

class LiveFeed {
 public:
  // Sets one variable as /api/set does; a RequestError 404 when no gauge
  // shows it.
  using SetVariable = std::function<void(std::uint32_t token, double value)>;

  // Binds the feed's socket at once (a UsageError when it cannot be bound)
  // and takes datagrams until destroyed. The receiver's thread takes no
  // signals: stopping is the server's to do. `set` must stay callable for
  // the feed's whole life.
  LiveFeed(const FeedAddress &where, SetVariable set);
  ~LiveFeed();
  LiveFeed(const LiveFeed &) = delete;
  LiveFeed &operator=(const LiveFeed &) = delete;

  // "udp:127.0.0.1:5500", with the port bound.
  std::string address_text() const;

  // What the state carries under "feed": the address, the counters, the
  // tokens the feed drives (the page's controls for them follow it and
  // are disabled) and those it sent that no gauge here shows.
  nlohmann::json state() const;

 private:
  void apply(const FeedUpdate &update);

  SetVariable set_;
  mutable std::mutex mutex_;  // the two sets
  std::set<std::uint32_t> driven_;
  std::set<std::uint32_t> not_shown_;
  std::unique_ptr<FeedReceiver> receiver_;  // last: its thread calls apply()
};

}  // namespace gaugehost
