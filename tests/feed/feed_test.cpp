// The feed's parser, line by line as a table, and the folder that holds its
// values, folds fast updates and tells silence, on synthetic time: a second
// of a thousand updates runs in no time and to the millisecond.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/feed.h"

using namespace gaugehost;
using namespace std::chrono_literals;

namespace {

struct GoodCase {
  std::string datagram;
  std::vector<std::pair<std::uint32_t, double>> values;
};

struct BadCase {
  std::string line;
  std::string reason;  // a part of the reason given
};

}  // namespace

TEST(FeedParser, GoodLinesGiveTheirTokensAndValues) {
  const GoodCase cases[] = {
      {"rpm=2600", {{390, 2600}}},
      {"RPM = 2600\r\n", {{390, 2600}}},  // any case, blanks and a CRLF around
      {"390=2600", {{390, 2600}}},
      {"0x186=2600", {{390, 2600}}},
      {"airspeed=+210.5", {{61, 210.5}}},
      {"rpm=2.6e3", {{390, 2600}}},
      {"rpm=2400,airspeed=210.5\naltitude=3200", {{390, 2400}, {61, 210.5}, {74, 3200}}},
      {"rpm=1,rpm=2", {{390, 1}, {390, 2}}},  // both, in order: the later wins when applied
      {"\tvsi=-3900\t", {{65, -3900}}},
      {"altitude=-1400", {{74, -1400}}},
      // the ends of each unit's range
      {"fuel=0,fuel=1", {{389, 0}, {389, 1}}},
      {"fuel_selector=3", {{307, 3}}},
      {"gear=0.5", {{331, 0.5}}},  // on its way down
      {"coolant=0", {{417, 0}}},   // absolute zero, but no lower
      {"g=-19230", {{351, -19230}}},
      // a token the table does not know takes any finite value
      {"12345=-7.5", {{12345, -7.5}}},
      // separators alone, blank lines, a trailing newline: nothing, and nothing bad
      {",,\n\n \r\n,", {}},
      {"", {}},
  };
  for (const GoodCase &c : cases) {
    SCOPED_TRACE(c.datagram);
    const FeedDatagram d = parse_feed_datagram(c.datagram);
    EXPECT_FALSE(d.too_large);
    EXPECT_TRUE(d.bad_lines.empty()) << d.bad_lines.front().line << ": " << d.bad_lines.front().reason;
    EXPECT_EQ(d.values, c.values);
  }
}

TEST(FeedParser, BadLinesAreKeptWithTheirReasonAndNeverApplied) {
  const BadCase cases[] = {
      // names and tokens
      {"rpmm=2600", "no variable named \"rpmm\""},
      {"=5", "no name before the ="},
      {"4294967296=1", "\"4294967296\" is not a 32-bit token number"},
      {"-5=1", "\"-5\" is not a 32-bit token number"},
      {std::string("rpm\0=1", 6), "no variable named \"rpm\\x00\""},
      {"drehzahl\xe4=1", "no variable named \"drehzahl\\xe4\""},  // Latin-1, kept escaped
      // the shape of a line
      {"rpm", "not NAME=VALUE"},
      {"rpm 2600", "not NAME=VALUE"},
      {"rpm=", "no value after the ="},
      // values that are no finite number
      {"rpm=abc", "\"abc\" is not a finite number"},
      {"rpm=nan", "\"nan\" is not a finite number"},
      {"rpm=NaN", "\"NaN\" is not a finite number"},
      {"rpm=inf", "\"inf\" is not a finite number"},
      {"rpm=-inf", "\"-inf\" is not a finite number"},
      {"rpm=1e999", "\"1e999\" is not a finite number"},
      {"rpm=0x10", "\"0x10\" is not a finite number"},
      {"rpm=26 00", "\"26 00\" is not a finite number"},
      {"rpm=+-5", "\"+-5\" is not a finite number"},
      {"rpm=2600=1", "\"2600=1\" is not a finite number"},
      // values in another unit, or none the variable can take
      {"fuel=70", "fuel (389) takes 0 to 1 (fraction of full), not 70"},  // per cent
      {"fuel=-0.1", "fuel (389) takes 0 to 1"},
      {"coolant=-5", "coolant (417) takes 0 to 2000 (degrees Rankine), not -5"},  // Celsius
      {"engine_temp=3000", "engine_temp (416) takes 0 to 2000"},
      {"rpm=-100", "rpm (390) takes 0 to 20000"},
      {"airspeed=-1", "airspeed (61) takes 0 to 2000 (knots)"},
      {"altitude=-3000", "altitude (74) takes -2000 to 200000 (feet)"},
      {"vsi=150000", "vsi (65) takes -100000 to 100000"},
      {"g=1e6", "g (351) takes -19230 to 19230"},
      {"gear=2", "gear (331) takes 0 to 1"},
      {"volts=-28", "volts (752) takes 0 to 100"},
      {"fuel_selector=4", "fuel_selector (307) takes 0 to 3"},
      {"fuel_selector=1.5", "fuel_selector (307) takes whole positions"},
      {"391=-1", "manifold (391) takes 0 to 21000"},  // by token number too
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.line);
    const FeedDatagram d = parse_feed_datagram(c.line);
    EXPECT_TRUE(d.values.empty());
    ASSERT_EQ(d.bad_lines.size(), 1u);
    EXPECT_NE(d.bad_lines[0].reason.find(c.reason), std::string::npos) << d.bad_lines[0].reason;
    EXPECT_EQ(d.bad_lines[0].line.find_first_of(std::string("\0\xe4\n", 3)), std::string::npos);
  }
}

TEST(FeedParser, ABadLineLeavesTheLinesBesideIt) {
  const FeedDatagram d = parse_feed_datagram("rpm=2400,bogus,airspeed=100\nfuel=70\naltitude=3000");
  EXPECT_EQ(d.values, (std::vector<std::pair<std::uint32_t, double>>{{390, 2400}, {61, 100}, {74, 3000}}));
  ASSERT_EQ(d.bad_lines.size(), 2u);
  EXPECT_EQ(d.bad_lines[0].line, "bogus");
  EXPECT_EQ(d.bad_lines[1].line, "fuel=70");
}

TEST(FeedParser, ALongBadLineIsKeptCutShort) {
  const std::string line = "rpm=" + std::string(500, '9') + "x";
  const FeedDatagram d = parse_feed_datagram(line);
  ASSERT_EQ(d.bad_lines.size(), 1u);
  EXPECT_EQ(d.bad_lines[0].line, line.substr(0, feed_kept_line_limit) + "...");
  EXPECT_LE(d.bad_lines[0].reason.size(), 2 * feed_kept_line_limit);
}

TEST(FeedParser, ADatagramTooLargeIsRefusedWhole) {
  std::string datagram;
  while (datagram.size() < feed_datagram_limit - 7) datagram += "rpm=10\n";
  datagram.resize(feed_datagram_limit, ' ');  // exactly the limit: read
  const FeedDatagram at_limit = parse_feed_datagram(datagram);
  EXPECT_FALSE(at_limit.too_large);
  EXPECT_FALSE(at_limit.values.empty());
  EXPECT_TRUE(at_limit.bad_lines.empty());

  datagram += "\nrpm=20";  // past it: nothing read, not even the good lines
  const FeedDatagram past = parse_feed_datagram(datagram);
  EXPECT_TRUE(past.too_large);
  EXPECT_TRUE(past.values.empty());
  EXPECT_TRUE(past.bad_lines.empty());
}

namespace {

const FeedFolder::Clock::time_point t0{std::chrono::hours(1)};

double value_of(const VariableValues &values, std::uint32_t token) {
  const auto it = values.find(token);
  return it == values.end() ? -1 : it->second;
}

}  // namespace

TEST(FeedFolder, AThousandUpdatesASecondAreFoldedIntoSixtyOfTheNewest) {
  FeedFolder folder;
  std::vector<std::pair<FeedFolder::Clock::time_point, FeedUpdate>> handed;
  // As the receiver runs: each datagram taken, then whatever is due handed
  // on; between datagrams the folder is asked again each millisecond, as the
  // receiver's timer would wake it.
  for (int ms = 0; ms < 1000; ++ms) {
    const auto now = t0 + std::chrono::milliseconds(ms);
    folder.take("rpm=" + std::to_string(ms) + ",airspeed=100", now);
    if (auto u = folder.take_due(now)) handed.emplace_back(now, *u);
  }
  for (int ms = 1000; ms < 1100; ++ms) {
    const auto now = t0 + std::chrono::milliseconds(ms);
    if (auto u = folder.take_due(now)) handed.emplace_back(now, *u);
  }

  // At most 60 a second, the first at once.
  ASSERT_GE(handed.size(), 55u);
  EXPECT_LE(handed.size(), 61u);
  EXPECT_EQ(handed.front().first, t0);
  for (std::size_t i = 1; i < handed.size(); ++i)
    EXPECT_GE(handed[i].first - handed[i - 1].first, std::chrono::microseconds(16'666)) << i;
  // Each the newest value sent before it; the last the last one sent.
  for (const auto &[when, update] : handed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - t0).count();
    EXPECT_EQ(value_of(update.values, 390), std::min<long>(ms, 999));
    EXPECT_EQ(value_of(update.values, 61), 100);
  }
  EXPECT_EQ(value_of(handed.back().second.values, 390), 999);
  EXPECT_FALSE(folder.due_at().has_value());

  const FeedSnapshot s = folder.snapshot(t0 + 1100ms);
  EXPECT_EQ(s.counters.datagrams, 1000u);
  EXPECT_EQ(s.counters.updates, handed.size());
  EXPECT_EQ(s.counters.folded, 1000u - handed.size());
  EXPECT_EQ(s.counters.bad_lines, 0u);
  EXPECT_EQ(value_of(s.values, 390), 999);
  EXPECT_EQ(s.counters.state, FeedState::live);
}

TEST(FeedFolder, AnUpdateWaitsForItsSlotAndIsHandedOnOnce) {
  FeedFolder folder;
  EXPECT_FALSE(folder.take_due(t0).has_value());  // nothing taken, nothing to hand on
  folder.take("rpm=1", t0);
  ASSERT_TRUE(folder.take_due(t0).has_value());
  EXPECT_FALSE(folder.take_due(t0 + 1s).has_value());  // handed on already

  folder.take("rpm=2", t0 + 5ms);
  ASSERT_TRUE(folder.due_at().has_value());
  EXPECT_GE(*folder.due_at() - t0, std::chrono::microseconds(16'666));
  EXPECT_FALSE(folder.take_due(t0 + 10ms).has_value());
  // Until it goes, the feed's values are those handed on.
  EXPECT_EQ(value_of(folder.snapshot(t0 + 10ms).values, 390), 1);
  const auto later = folder.take_due(*folder.due_at());
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(value_of(later->values, 390), 2);
  EXPECT_EQ(later->counters.updates, 2u);
  EXPECT_EQ(later->counters.folded, 0u);
}

TEST(FeedFolder, SilentTwoSecondsAfterTheLastUpdateAndTheValuesHold) {
  FeedFolder folder;
  EXPECT_EQ(folder.snapshot(t0).counters.state, FeedState::waiting);
  EXPECT_FALSE(folder.snapshot(t0).counters.seconds_since_update.has_value());

  folder.take("rpm=2600,altitude=3000", t0);
  folder.take_due(t0);
  EXPECT_EQ(folder.snapshot(t0 + 1999ms).counters.state, FeedState::live);
  const FeedSnapshot silent = folder.snapshot(t0 + 2s);
  EXPECT_EQ(silent.counters.state, FeedState::silent);
  EXPECT_DOUBLE_EQ(*silent.counters.seconds_since_update, 2.0);
  EXPECT_EQ(value_of(silent.values, 390), 2600);
  EXPECT_EQ(value_of(silent.values, 74), 3000);

  // Bad lines and oversized datagrams are no update: still silent.
  folder.take("rpmm=1", t0 + 3s);
  folder.take(std::string(feed_datagram_limit + 1, 'x'), t0 + 3s);
  EXPECT_EQ(folder.snapshot(t0 + 3s).counters.state, FeedState::silent);
  EXPECT_FALSE(folder.due_at().has_value());

  // A good one brings it back, the values it does not name still held.
  folder.take("rpm=2000", t0 + 4s);
  folder.take_due(t0 + 4s);
  const FeedSnapshot back = folder.snapshot(t0 + 4s);
  EXPECT_EQ(back.counters.state, FeedState::live);
  EXPECT_EQ(value_of(back.values, 390), 2000);
  EXPECT_EQ(value_of(back.values, 74), 3000);
}

TEST(FeedFolder, RefusalsAreCountedAndTheLastKept) {
  FeedFolder folder;
  folder.take("rpm=2400,rpmm=1,fuel=0.5", t0);
  folder.take("fuel=70", t0 + 1ms);
  FeedSnapshot s = folder.snapshot(t0 + 1ms);
  EXPECT_EQ(s.counters.bad_lines, 2u);
  ASSERT_TRUE(s.counters.last_refused.has_value());
  EXPECT_EQ(s.counters.last_refused->line, "fuel=70");

  folder.take(std::string(feed_datagram_limit + 1, 'x'), t0 + 2ms);
  s = folder.snapshot(t0 + 2ms);
  EXPECT_EQ(s.counters.too_large, 1u);
  EXPECT_EQ(s.counters.bad_lines, 2u);
  EXPECT_NE(s.counters.last_refused->reason.find("more than 4096 bytes"), std::string::npos);
  EXPECT_EQ(s.counters.datagrams, 3u);

  folder.count_from_elsewhere();
  EXPECT_EQ(folder.snapshot(t0 + 2ms).counters.from_elsewhere, 1u);

  // The good lines of the first datagram went on; the fuel stayed at 0.5.
  folder.take_due(t0 + 1s);
  s = folder.snapshot(t0 + 1s);
  EXPECT_EQ(value_of(s.values, 390), 2400);
  EXPECT_EQ(value_of(s.values, 389), 0.5);
}

TEST(FeedFolder, HoldsAtMostItsLimitOfTokens) {
  FeedFolder folder;
  std::string datagram;
  for (std::uint32_t token = 100000; token < 100000 + feed_token_limit; ++token)
    datagram += std::to_string(token) + "=1\n";
  folder.take(datagram, t0);
  folder.take("200000=1,rpm=5", t0 + 1ms);  // one more: refused, and so is a table variable past the limit
  folder.take("100000=2", t0 + 2ms);        // one held already: taken
  folder.take_due(t0 + 1s);
  const FeedSnapshot s = folder.snapshot(t0 + 1s);
  EXPECT_EQ(s.values.size(), feed_token_limit);
  EXPECT_EQ(value_of(s.values, 100000), 2);
  EXPECT_EQ(s.values.count(200000), 0u);
  EXPECT_EQ(s.counters.bad_lines, 2u);
  EXPECT_NE(s.counters.last_refused->reason.find("256 variables at most"), std::string::npos);
}
