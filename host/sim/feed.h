// The feed: a flight simulator's variables arriving as datagrams, one
// update a datagram, each a few lines of text
//
//   rpm=2400,airspeed=210.5,altitude=3200
//   391=2480
//
// lines separated by newlines or commas, each NAME=VALUE: NAME a short name
// from the variable table in any case, or a token number, VALUE a finite
// number in the unit `vars` prints for it. What arrives comes from outside,
// so every line is read on its own: a bad one is counted and kept for
// display, never applied, and the lines around it still are.
//
// FeedFolder is what a receiver keeps between datagrams: the values the feed
// has set, held while it is silent; the newest update not yet handed on,
// into which updates that come faster than `feed_updates_per_second` are
// folded; and the counters a page shows. It keeps no clock of its own: the
// caller says what time it is, so that tests can run a second of updates in
// no time. It is not thread-safe; the receiver guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/elements.h"

namespace gaugehost {

// A datagram longer than this is refused whole: a data set of every
// variable of the table takes about 250 bytes.
inline constexpr std::size_t feed_datagram_limit = 4096;
// Updates handed on at most this often; faster ones are folded into the
// newest. The live panel moves its needles 18 times a second.
inline constexpr int feed_updates_per_second = 60;
// No update for this long and the feed is silent; its values hold.
inline constexpr std::chrono::seconds feed_silence_after{2};
// The feed holds values for at most this many tokens; a line naming one
// more is bad. The table has 14, a panel.cfg's modules may show a few more.
inline constexpr std::size_t feed_token_limit = 256;
// A refused line is kept for display up to this many bytes.
inline constexpr std::size_t feed_kept_line_limit = 80;

// One line the feed did not apply, and why.
struct FeedRefusal {
  std::string line;    // as it came, control and non-ASCII bytes written \xNN, cut to feed_kept_line_limit
  std::string reason;  // "no variable named \"rpmm\""
};

// What one datagram says: the values of its good lines, in order (a later
// line for the same token wins when applied), and its bad lines.
struct FeedDatagram {
  std::vector<std::pair<std::uint32_t, double>> values;
  std::vector<FeedRefusal> bad_lines;
  bool too_large = false;  // refused whole, nothing read from it
};

FeedDatagram parse_feed_datagram(std::string_view datagram);

// The values the table's variables can take in their units, whatever the
// gauges show: a reading outside them is in another unit (a fuel level of
// 70 is per cent, not a fraction) or no reading at all. A token the table
// does not know takes any finite value, as --set gives it.
struct FeedRange {
  double low, high;
  bool whole = false;  // positions, such as the fuel selector's
};
std::optional<FeedRange> feed_range(std::uint32_t token);

enum class FeedState {
  waiting,  // nothing applied yet
  live,     // an update within feed_silence_after
  silent,   // none since; the values hold
};
const char *feed_state_name(FeedState state);  // "waiting", "live", "silent"

struct FeedCounters {
  FeedState state = FeedState::waiting;
  std::uint64_t datagrams = 0;       // every datagram taken, good or bad
  std::uint64_t updates = 0;         // handed on, folded ones counted once
  std::uint64_t folded = 0;          // datagrams folded into a later update
  std::uint64_t bad_lines = 0;       // lines not applied
  std::uint64_t too_large = 0;       // datagrams refused whole for their size
  std::uint64_t from_elsewhere = 0;  // datagrams from a sender not allowed (the receiver counts them)
  std::optional<FeedRefusal> last_refused;
  std::optional<double> seconds_since_update;  // since the last datagram with a good line
};

// An update handed on: the values it changes (folded: the newest of each)
// and the counters as it goes.
struct FeedUpdate {
  VariableValues values;
  FeedCounters counters;
};

// Everything the feed holds: every value it has set, and the counters.
struct FeedSnapshot {
  VariableValues values;
  FeedCounters counters;
};

class FeedFolder {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads a datagram taken at `now` and folds its good lines into the
  // update waiting to go.
  void take(std::string_view datagram, Clock::time_point now);
  // A datagram dropped before it was read, from a sender not allowed.
  void count_from_elsewhere() { ++counters_.from_elsewhere; }

  // The waiting update, if there is one and its time has come (at most
  // feed_updates_per_second apart); it is handed on once.
  std::optional<FeedUpdate> take_due(Clock::time_point now);
  // When the waiting update may go, or nullopt when none waits.
  std::optional<Clock::time_point> due_at() const;

  FeedSnapshot snapshot(Clock::time_point now) const;

 private:
  FeedCounters counters_at(Clock::time_point now) const;
  std::size_t distinct_tokens() const;  // in held_ and waiting_

  VariableValues held_;
  VariableValues waiting_;
  bool any_waiting_ = false;
  std::optional<Clock::time_point> last_update_;  // the last datagram with a good line
  std::optional<Clock::time_point> last_handed_;  // the last update handed on
  FeedCounters counters_;
};

}  // namespace gaugehost
