/*
 * Passes each update from the FeedReceiver to the panel's setter, and remembers which tokens a
 * gauge took and which none did. apply() runs on the receiver's thread while state() may run on
 * any other, so the two token sets are shared under `mutex_`. The counters come from the receiver,
 * under its own lock.
 */
#include "serve/live_feed.h"

#include <nlohmann/json.hpp>
#include <pthread.h>
#include <signal.h>


namespace gaugehost {

nlohmann::ordered_json feed_counters_json(const FeedCounters &c) {
  using nlohmann::ordered_json;
  ordered_json j = {{"state", feed_state_name(c.state)}};
  j["datagrams"] = c.datagrams;
  j["updates"] = c.updates;
  j["folded"] = c.folded;
  j["bad_lines"] = c.bad_lines;
  j["too_large"] = c.too_large;
  j["from_elsewhere"] = c.from_elsewhere;
  j["seconds_since_update"] = c.seconds_since_update ? ordered_json(*c.seconds_since_update) : nullptr;
  j["last_refused"] = c.last_refused ? ordered_json{{"line", c.last_refused->line}, {"reason", c.last_refused->reason}}
                                     : ordered_json(nullptr);
  return j;
}

LiveFeed::LiveFeed(const FeedAddress &where, SetVariable set) : set_(std::move(set)) {
  // The receiver's thread takes no signals: a stop signal is the server's.
  sigset_t all, before;
  // A new thread inherits its creator's signal mask, so everything is blocked while the receiver
  // starts its thread. The old mask is restored on both ways out.
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    receiver_ = std::make_unique<FeedReceiver>(where, [this](const FeedUpdate &u) { apply(u); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Joins the receiver's thread first, while the setter, mutex and sets that apply() uses still
// exist.
LiveFeed::~LiveFeed() { receiver_.reset(); }

std::string LiveFeed::address_text() const { return receiver_->address_text(); }

void LiveFeed::apply(const FeedUpdate &update) {
  for (const auto &[token, value] : update.values) {
    bool shown = true;
    try {
      // Called without `mutex_`, so a slow setter does not hold up state().
      set_(token, value);
    } catch (const std::exception &) {
      // No gauge here shows it (a 404): the feed holds it all the same.
      // Nothing may leave the receiver's thread.
      shown = false;
    }
    std::lock_guard lock(mutex_);
    (shown ? driven_ : not_shown_).insert(token);
  }
}

nlohmann::json LiveFeed::state() const {
  const FeedSnapshot now = receiver_->poll();
  nlohmann::json j = nlohmann::json::object();
  j["address"] = receiver_->address_text();
  const nlohmann::ordered_json counters = feed_counters_json(now.counters);
  // Copied key by key so the counters stand beside "address" rather than nested under a key of
  // their own.
  for (const auto &[key, value] : counters.items()) j[key] = value;
  std::lock_guard lock(mutex_);
  j["tokens"] = driven_;
  j["not_shown"] = not_shown_;
  return j;
}

}  // namespace gaugehost
