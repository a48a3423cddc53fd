// The feed's receiver over real UDP on loopback: what it hands on and holds,
// the rate it hands on at, a datagram too large for it, a sender it was not
// told to take, and the addresses it is given.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "format/errors.h"
#include "serve/feed_receiver.h"

using namespace gaugehost;
using namespace std::chrono_literals;

namespace {

FeedAddress loopback_any_port() { return parse_feed_address("udp:127.0.0.1:0"); }

// Gives -1 for a token that is not held, which works as a marker because no test here sends -1.
double value_of(const VariableValues &values, std::uint32_t token) {
  const auto it = values.find(token);
  return it == values.end() ? -1 : it->second;
}

// Polls until `done` holds or five seconds pass; the datagrams are on their
// way through the loopback and the receiver's thread.
template <typename Done>
FeedSnapshot poll_until(const FeedReceiver &receiver, Done done) {
  // On timeout the last snapshot is returned as it is, so a datagram that never arrives shows up
  // as a failed expectation in the test instead of a hang.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  FeedSnapshot s = receiver.poll();
  while (!done(s) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
    s = receiver.poll();
  }
  return s;
}

// A datagram sent from a socket bound to `from` (any loopback address).
void send_from(const std::string &from, int port, const std::string &datagram) {
  // A plain socket, since the test has to choose the source address that the receiver sees.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  // ASSERT in a helper returns from the helper only; the calling test carries on with its failure
  // recorded.
  ASSERT_GE(s, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  // The port is left at 0 for the system to choose. Without this bind the source would be picked
  // by the system too, and the senders could not be told apart.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<unsigned short>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  EXPECT_EQ(sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  close(s);
}

}  // namespace

TEST(FeedReceiver, TakesDatagramsAndHoldsTheirValues) {
  // The callback runs on the receiver's thread, hence the lock. The mutex and the vector are
  // declared before the receiver so that they are destroyed after it.
  std::mutex m;
  std::vector<FeedUpdate> handed;
  FeedReceiver receiver(loopback_any_port(), [&](const FeedUpdate &u) {
    std::lock_guard<std::mutex> lock(m);
    handed.push_back(u);
  });
  ASSERT_GT(receiver.port(), 0);
  EXPECT_EQ(receiver.address_text(), "udp:127.0.0.1:" + std::to_string(receiver.port()));
  EXPECT_EQ(receiver.poll().counters.state, FeedState::waiting);

  FeedSender sender(parse_feed_address(receiver.address_text()));
  // One datagram with two good values and one bad line, ended by both CRLF and LF. It makes one
  // update, not one for each value.
  sender.send("rpm=2400,airspeed=210.5\r\nbogus=1\n");
  const FeedSnapshot s = poll_until(receiver, [](const FeedSnapshot &s) { return s.counters.updates >= 1; });
  EXPECT_EQ(s.counters.state, FeedState::live);
  EXPECT_EQ(value_of(s.values, 390), 2400);
  EXPECT_EQ(value_of(s.values, 61), 210.5);
  EXPECT_EQ(s.counters.bad_lines, 1u);
  // Asserted, not expected, because the next line dereferences it.
  ASSERT_TRUE(s.counters.last_refused.has_value());
  EXPECT_EQ(s.counters.last_refused->line, "bogus=1");

  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(value_of(handed[0].values, 390), 2400);
}

TEST(FeedReceiver, AThousandDatagramsASecondAreHandedOnAtSixtyASecondAtMost) {
  std::mutex m;
  std::vector<std::pair<std::chrono::steady_clock::time_point, double>> handed;
  FeedReceiver receiver(loopback_any_port(), [&](const FeedUpdate &u) {
    std::lock_guard<std::mutex> lock(m);
    handed.emplace_back(std::chrono::steady_clock::now(), value_of(u.values, 390));
  });
  FeedSender sender(parse_feed_address(receiver.address_text()));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    // Paced against `start`, not by sleeping 1 ms at a time, so oversleeping does not add up: a
    // late datagram is followed at once by those already due.
    std::this_thread::sleep_until(start + i * 1ms);
    sender.send("rpm=" + std::to_string(i));
  }
  // Waiting for 999, the last value sent, means that nothing is left to fold when the counters are
  // read.
  const FeedSnapshot s = poll_until(receiver, [](const FeedSnapshot &s) { return value_of(s.values, 390) == 999; });
  ASSERT_EQ(value_of(s.values, 390), 999) << "the newest value never arrived";
  EXPECT_EQ(s.counters.datagrams, 1000u);
  // Every datagram carries a good rpm, so each one counts as handed on or as folded, and none as
  // both.
  EXPECT_EQ(s.counters.updates + s.counters.folded, 1000u);

  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(handed.size(), s.counters.updates);
  // However long the sending took on a busy machine, never more than 60 a
  // second: no second of the run holds more than 61 updates (its two ends
  // may both hold one). The times are taken as the callback runs, a little
  // after the receiver decided, so a gap between two may look a fraction of
  // a millisecond shorter than 1/60 s on a loaded machine; a second's count
  // does not.
  for (std::size_t i = 0; i < handed.size(); ++i) {
    // Counts the updates in the second that begins at update i, itself included.
    std::size_t in_second = 0;
    for (std::size_t j = i; j < handed.size() && handed[j].first - handed[i].first < 1s; ++j) ++in_second;
    EXPECT_LE(in_second, std::size_t(feed_updates_per_second) + 1) << i;
    if (i > 0) {
      // Strictly greater: an equal value would be the same update handed on twice, a smaller one
      // an update out of order.
      EXPECT_GT(handed[i].second, handed[i - 1].second) << i;  // always a newer value
    }
  }
  const double seconds = std::chrono::duration<double>(handed.back().first - handed.front().first).count();
  // n updates have n - 1 gaps between them, hence the + 1. Over exactly one second that allows 61.
  EXPECT_LE(handed.size(), seconds * feed_updates_per_second + 1);
  EXPECT_EQ(handed.back().second, 999);
}

TEST(FeedReceiver, ADatagramTooLargeIsCountedAndNothingOfItApplied) {
  FeedReceiver receiver(loopback_any_port());
  FeedSender sender(parse_feed_address(receiver.address_text()));
  // Nine bytes a line, so the loop stops at 556 lines and 5004 bytes, past the limit of 4096. Each
  // line is good by itself, so only the size can be the reason for refusing them.
  std::string big;
  while (big.size() < 5000) big += "rpm=1234\n";
  sender.send(big);
  // An oversized datagram is no update, so this small one gives the poll something to wait for,
  // and shows that the receiver goes on after a refusal.
  sender.send("airspeed=100");
  const FeedSnapshot s = poll_until(receiver, [](const FeedSnapshot &s) { return s.counters.updates >= 1; });
  EXPECT_EQ(s.counters.too_large, 1u);
  // -1 means that rpm is not held at all.
  EXPECT_EQ(value_of(s.values, 390), -1);
  EXPECT_EQ(value_of(s.values, 61), 100);
}

TEST(FeedReceiver, TakesOnlyTheSenderItIsTold) {
  FeedAddress where = feed_listen_address("udp:127.0.0.1:0", "127.0.0.2", "--feed-from");
  FeedReceiver receiver(where);
  // The stranger sends first. Once the update from the second datagram is seen, the first has
  // already been dealt with, so `from_elsewhere` can be read without another wait.
  send_from("127.0.0.3", receiver.port(), "rpm=666");
  send_from("127.0.0.2", receiver.port(), "rpm=2600");
  const FeedSnapshot s = poll_until(receiver, [](const FeedSnapshot &s) { return s.counters.updates >= 1; });
  EXPECT_EQ(value_of(s.values, 390), 2600);
  EXPECT_EQ(s.counters.from_elsewhere, 1u);
  EXPECT_EQ(s.counters.datagrams, 1u);  // the other was dropped unread
}

TEST(FeedReceiver, APortInUseIsAUsageError) {
  // `first` stays in scope through the try block, so the port is still held when `second` asks for
  // it.
  FeedReceiver first(loopback_any_port());
  try {
    FeedReceiver second(parse_feed_address(first.address_text()));
    FAIL() << "two receivers on one port";
  } catch (const UsageError &e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen there"), std::string::npos) << e.what();
  }
}

TEST(FeedAddress, ReadsTheFormsPeopleWrite) {
  struct Case {
    const char *text;
    const char *address;
    int port;
  };
  const Case cases[] = {
      {"udp:127.0.0.1:5500", "127.0.0.1", 5500},
      {"udp:5500", "127.0.0.1", 5500},  // this machine
      {"udp:[::1]:5500", "::1", 5500},
      {"udp:0.0.0.0:0", "0.0.0.0", 0},
      {"udp:192.168.1.20:65535", "192.168.1.20", 65535},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const FeedAddress a = parse_feed_address(c.text);
    EXPECT_EQ(a.address, c.address);
    EXPECT_EQ(a.port, c.port);
    // Parsing alone never names a sender here; that is the part of `feed_listen_address`.
    EXPECT_FALSE(a.sender.has_value());
  }
  // The way back puts the brackets on again, so the text can be parsed once more.
  EXPECT_EQ(feed_address_text("::1", 5500), "udp:[::1]:5500");
}

TEST(FeedAddress, RefusesWhatIsNoAddressWithOneReason) {
  struct Case {
    const char *text;
    const char *reason;
  };
  // Each reason is only a part of the message. The port must be plain digits: a sign, a blank
  // inside or a run of leading zeros is refused, even where the number itself would be in range.
  const Case cases[] = {
      {"tcp:127.0.0.1:5500", "not a UDP address"},
      {"127.0.0.1:5500", "not a UDP address"},
      {"udp:", "the port \"\" is not 0 to 65535"},
      {"udp:127.0.0.1:", "the port \"\" is not 0 to 65535"},
      {"udp:127.0.0.1:65536", "the port \"65536\" is not 0 to 65535"},
      {"udp:127.0.0.1:-1", "is not 0 to 65535"},
      {"udp:127.0.0.1:55 00", "is not 0 to 65535"},
      {"udp:127.0.0.1:0005500", "is not 0 to 65535"},
      {"udp:localhost:5500", "\"localhost\" is not an IPv4 or IPv6 address"},  // never looked up
      {"udp:1.2.3.4.5:1", "is not an IPv4 or IPv6 address"},
      {"udp:::1:5500", "an IPv6 address goes in brackets"},
      {"udp:[::1]5500", "an IPv6 address goes in brackets"},
      {"udp:[::1", "an IPv6 address goes in brackets"},
      {"udp:[nonsense]:1", "is not an IPv4 or IPv6 address"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_feed_address(c.text);
      // ADD_FAILURE, unlike FAIL, does not return, so the remaining rows still run.
      ADD_FAILURE() << "taken";
    } catch (const UsageError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // The command line prints these reasons as one-line errors, so none may hold a newline.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(FeedAddress, BeyondLoopbackItTakesOneNamedSender) {
  // On a loopback address, anywhere in 127.x or ::1, no sender has to be named, and none is filled
  // in.
  EXPECT_FALSE(feed_listen_address("udp:127.0.0.5:1", std::nullopt, "--feed-from").sender.has_value());
  EXPECT_FALSE(feed_listen_address("udp:[::1]:1", std::nullopt, "--feed-from").sender.has_value());
  EXPECT_EQ(feed_listen_address("udp:0.0.0.0:5500", "192.168.1.20", "--feed-from").sender, "192.168.1.20");
  // Seen through an IPv6 socket, an IPv4 sender is the same sender.
  EXPECT_EQ(feed_listen_address("udp:[::]:5500", "::ffff:192.168.1.20", "--feed-from").sender, "192.168.1.20");

  struct Case {
    const char *text;
    // nullopt stands for the option not being given, which is a different error from an address
    // that cannot be a sender.
    std::optional<std::string> sender;
    const char *reason;
  };
  const Case cases[] = {
      {"udp:0.0.0.0:5500", std::nullopt, "from one sender only; give the simulator's address with --feed-from ADDR"},
      {"udp:[::]:5500", std::nullopt, "from one sender only"},
      {"udp:192.168.1.20:5500", std::nullopt, "from one sender only"},
      {"udp:0.0.0.0:5500", "0.0.0.0", "--feed-from \"0.0.0.0\": not the IPv4 or IPv6 address of a sender"},
      {"udp:0.0.0.0:5500", "224.0.0.1", "not the IPv4 or IPv6 address of a sender"},
      {"udp:0.0.0.0:5500", "sim.local", "not the IPv4 or IPv6 address of a sender"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The third argument is the option's name as the messages quote it.
      feed_listen_address(c.text, c.sender, "--feed-from");
      ADD_FAILURE() << "taken";
    } catch (const UsageError &e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(FeedSender, RefusesAnAddressNoDatagramCanGoTo) {
  for (const char *text : {"udp:127.0.0.1:0", "udp:0.0.0.0:5500"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(FeedSender(parse_feed_address(text)), UsageError);
  }
}
