// Receiving the feed (sim/feed.h) over UDP: a socket bound where the
// command line says, a thread of its own that reads each datagram as it
// comes and hands on the folded updates, at most feed_updates_per_second.
//
// Datagrams carry no credentials, so where they are taken from matters as
// much as what they say: the feed listens on loopback unless told
// otherwise, and bound to any other address it takes datagrams from one
// named sender alone, dropping (and counting) the rest unread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/feed.h"

namespace gaugehost {

// Where a feed listens, and whom it hears.
struct FeedAddress {
  std::string address = "127.0.0.1";
  int port = 0;                       // 0: a free one, for tests
  std::optional<std::string> sender;  // the one address taken from; needed beyond loopback
};

// "udp:ADDR:PORT" ("udp:127.0.0.1:5500", "udp:[::1]:5500", "udp:0.0.0.0:5500")
// or "udp:PORT" for loopback; ADDR an address written out, never a name to
// look up; PORT 0 to 65535. A UsageError that quotes `text` otherwise.
FeedAddress parse_feed_address(const std::string &text);

// The same, where a feed is to listen: `sender`, when given, must be an
// address a datagram can come from, and an address beyond loopback needs
// one; the UsageError then names `sender_option`, the option that gives it.
FeedAddress feed_listen_address(const std::string &text, const std::optional<std::string> &sender,
                                const std::string &sender_option);

// "udp:127.0.0.1:5500", "udp:[::1]:5500".
std::string feed_address_text(const std::string &address, int port);

// Sends datagrams to a feed, as a simulator does: the test sender of
// `gaugehost feed send`. A UsageError for an address no datagram can go to.
class FeedSender {
 public:
  explicit FeedSender(const FeedAddress &to);
  ~FeedSender();
  FeedSender(const FeedSender &) = delete;
  FeedSender &operator=(const FeedSender &) = delete;
  // A UsageError when the system will not send it (too long for UDP).
  void send(std::string_view datagram);

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
};

class FeedReceiver {
 public:
  // Called on the receiver's thread with each update as it is handed on;
  // it should return soon, since the next datagram waits for it.
  using OnUpdate = std::function<void(const FeedUpdate &)>;

  // Binds at once (a UsageError when the address cannot be bound) and
  // receives until destroyed.
  explicit FeedReceiver(const FeedAddress &where, OnUpdate on_update = {});
  ~FeedReceiver();
  FeedReceiver(const FeedReceiver &) = delete;
  FeedReceiver &operator=(const FeedReceiver &) = delete;

  // The port bound, the one asked for or the one the system picked.
  int port() const;
  // "udp:127.0.0.1:5500", with the port bound.
  std::string address_text() const;

  // What the feed holds now: every value it has set, and its counters.
  FeedSnapshot poll() const;

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace gaugehost
