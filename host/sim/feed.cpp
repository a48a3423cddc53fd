#include "sim/feed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <system_error>

#include "format/text.h"
#include "sim/variables.h"

namespace gaugehost {

namespace {

// Wide enough for any reading in the unit, narrow enough that a number in
// the wrong one stands out where it can: below absolute zero, a fraction
// above 1, a position that is not one of the lever's.
const std::map<std::uint32_t, FeedRange> &ranges() {
  static const std::map<std::uint32_t, FeedRange> table = {
      {390, {0, 20000}},            // rpm: twice the tachometer's 10000
      {391, {0, 21000}},            // manifold: about ten atmospheres at 2.766 a mm of mercury
      {417, {0, 2000}},             // coolant, degrees Rankine: absolute zero to about 840 C
      {416, {0, 2000}},             // engine_temp, the same
      {418, {0, 1e6}},              // pressure_15: never below none
      {425, {0, 1e6}},              // pressure_3
      {389, {0, 1}},                // fuel, a fraction of full
      {752, {0, 100}},              // volts: far past a 28 V bus
      {61, {0, 2000}},              // airspeed, knots
      {74, {-2000, 200000}},        // altitude, feet: below the Dead Sea to the edge of space
      {65, {-100000, 100000}},      // vsi, 1/256 m/s: about 77,000 feet a minute either way
      {351, {-30 * 641, 30 * 641}},  // g: 30 g either way
      {331, {0, 1}},                // gear: up, down, or on its way between
      {307, {0, 3, true}},          // fuel_selector: off, both, left, right
  };
  return table;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// What a page may show of a line from outside: printable ASCII as it came,
// every other byte as \xNN (a line need not be UTF-8), cut short.
std::string kept_text(std::string_view line) {
  std::string out;
  for (unsigned char c : line) {
    std::string piece(1, static_cast<char>(c));
    if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      piece = escaped;
    }
    if (out.size() + piece.size() > feed_kept_line_limit) return out + "...";
    out += piece;
  }
  return out;
}

// The same between double quotes, for a reason that quotes what came.
std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += kept_text(text);
  out += '"';
  return out;
}

// The reason a value is not one `token` takes, or "" when it is.
std::string out_of_range(std::uint32_t token, double value) {
  const std::optional<FeedRange> range = feed_range(token);
  if (!range) return "";
  if (value < range->low || value > range->high)
    return variable_label(token) + " takes " + number_text(range->low) + " to " +
           number_text(range->high) + " (" + find_variable(token)->unit + "), not " +
           number_text(value);
  if (range->whole && value != std::floor(value))
    return variable_label(token) + " takes whole positions (" + find_variable(token)->unit + "), not " +
           number_text(value);
  return "";
}

// One line, NAME=VALUE: the token and value, or the reason it is bad.
struct LineReading {
  std::uint32_t token = 0;
  double value = 0;
  std::string bad;
};

LineReading read_line(std::string_view line) {
  LineReading r;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    r.bad = "not NAME=VALUE";
    return r;
  }
  const std::string name(trimmed(line.substr(0, equals)));
  std::string_view value = trimmed(line.substr(equals + 1));
  if (name.empty()) {
    r.bad = "no name before the =";
    return r;
  }
  const TokenReading token = read_token(name);
  if (!token.token) {
    r.bad = token.named ? "no variable named " + quoted(name) : quoted(name) + " is not a 32-bit token number";
    return r;
  }
  r.token = *token.token;
  if (value.empty()) {
    r.bad = "no value after the =";
    return r;
  }
  // from_chars takes no '+', and a "+-1" is no number.
  if (value.size() > 1 && value[0] == '+' && value[1] != '-') value.remove_prefix(1);
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), r.value);
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(r.value)) {
    r.bad = quoted(value) + " is not a finite number";
    return r;
  }
  r.bad = out_of_range(r.token, r.value);
  return r;
}

}  // namespace

std::optional<FeedRange> feed_range(std::uint32_t token) {
  const auto it = ranges().find(token);
  if (it == ranges().end()) return std::nullopt;
  return it->second;
}

const char *feed_state_name(FeedState state) {
  switch (state) {
    case FeedState::waiting: return "waiting";
    case FeedState::live: return "live";
    case FeedState::silent: return "silent";
  }
  return "waiting";
}

FeedDatagram parse_feed_datagram(std::string_view datagram) {
  FeedDatagram out;
  if (datagram.size() > feed_datagram_limit) {
    out.too_large = true;
    return out;
  }
  while (!datagram.empty()) {
    const std::size_t end = std::min(datagram.find_first_of("\n,"), datagram.size());
    const std::string_view line = trimmed(datagram.substr(0, end));
    datagram.remove_prefix(std::min(end + 1, datagram.size()));
    if (line.empty()) continue;  // a trailing newline, ",,", a blank line
    LineReading r = read_line(line);
    if (r.bad.empty()) {
      out.values.emplace_back(r.token, r.value);
    } else {
      out.bad_lines.push_back({kept_text(line), std::move(r.bad)});
    }
  }
  return out;
}

void FeedFolder::take(std::string_view datagram, Clock::time_point now) {
  ++counters_.datagrams;
  FeedDatagram d = parse_feed_datagram(datagram);
  if (d.too_large) {
    ++counters_.too_large;
    counters_.last_refused = FeedRefusal{
        kept_text(datagram.substr(0, feed_kept_line_limit)),
        "a datagram of more than " + std::to_string(feed_datagram_limit) + " bytes: none of it applied"};
    return;
  }
  bool applied = false;
  for (const auto &[token, value] : d.values) {
    if (!held_.count(token) && !waiting_.count(token) && distinct_tokens() >= feed_token_limit) {
      d.bad_lines.push_back({variable_label(token) + "=" + number_text(value),
                             "the feed holds " + std::to_string(feed_token_limit) + " variables at most"});
      continue;
    }
    waiting_[token] = value;
    applied = true;
  }
  counters_.bad_lines += d.bad_lines.size();
  if (!d.bad_lines.empty()) counters_.last_refused = d.bad_lines.back();
  if (!applied) return;
  last_update_ = now;
  if (any_waiting_) ++counters_.folded;
  any_waiting_ = true;
}

std::size_t FeedFolder::distinct_tokens() const {
  std::size_t count = held_.size();
  for (const auto &w : waiting_) count += held_.count(w.first) ? 0 : 1;
  return count;
}

std::optional<FeedFolder::Clock::time_point> FeedFolder::due_at() const {
  if (!any_waiting_) return std::nullopt;
  if (!last_handed_) return Clock::time_point::min();
  return *last_handed_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             1.0 / feed_updates_per_second));
}

std::optional<FeedUpdate> FeedFolder::take_due(Clock::time_point now) {
  const std::optional<Clock::time_point> due = due_at();
  if (!due || now < *due) return std::nullopt;
  for (const auto &[token, value] : waiting_) held_[token] = value;
  FeedUpdate update{std::move(waiting_), {}};
  waiting_.clear();
  any_waiting_ = false;
  last_handed_ = now;
  ++counters_.updates;
  update.counters = counters_at(now);
  return update;
}

FeedSnapshot FeedFolder::snapshot(Clock::time_point now) const { return {held_, counters_at(now)}; }

FeedCounters FeedFolder::counters_at(Clock::time_point now) const {
  FeedCounters c = counters_;
  if (last_update_) {
    const double since = std::chrono::duration<double>(now - *last_update_).count();
    c.seconds_since_update = std::max(0.0, since);
    c.state = since >= std::chrono::duration<double>(feed_silence_after).count() ? FeedState::silent
                                                                                   : FeedState::live;
  }
  return c;
}

}  // namespace gaugehost
