/*
 * Parses feed addresses, sends datagrams and runs the receiving socket on a thread of its own.
 * Addresses are literals throughout, so no name is looked up. On the receiving side one io_context
 * drives two chains of handlers, the socket's receive and a timer: a datagram goes into the
 * FeedFolder, and an update that has come due goes to the callback on that same thread. Other
 * threads share only the folder, under the mutex; the bound address and port are settled before
 * the thread starts.
 */
#include "serve/feed_receiver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <thread>

#include "format/errors.h"
#include "format/text.h"

namespace gaugehost {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// A sender seen through an IPv6 socket bound to "::" comes as
// ::ffff:a.b.c.d; it is the same sender as a.b.c.d.
asio::ip::address plain(const asio::ip::address &a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

// Empty when the text is not an address written out. The error_code overload reports that without
// throwing, so callers can word their own UsageError.
std::optional<asio::ip::address> address_literal(const std::string &text) {
  boost::system::error_code error;
  const asio::ip::address a = asio::ip::make_address(text, error);
  if (error) return std::nullopt;
  return a;
}

}  // namespace

// Only an IPv6 address contains a colon, and its brackets keep the port apart: "::1" with 5500
// gives "udp:[::1]:5500".
std::string feed_address_text(const std::string &address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return "udp:" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

FeedAddress parse_feed_address(const std::string &text) {
  const std::string quoted = "\"" + printable(text) + "\"";
  const std::string form = " (udp:ADDR:PORT, such as udp:127.0.0.1:5500, or udp:PORT for this machine)";
  if (text.rfind("udp:", 0) != 0) throw UsageError("feed " + quoted + ": not a UDP address" + form);
  const std::string rest = text.substr(4);

  FeedAddress where;
  // With neither bracket nor colon the whole rest is the port and the address keeps its default,
  // so "udp:5500" means 127.0.0.1.
  std::string port_text = rest;
  const std::string brackets = "feed " + quoted + ": an IPv6 address goes in brackets before the port, udp:[::1]:5500";
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // The length is tested before the character after the bracket is read. In "[::1]:5500" the
    // bracket closes at 4, so the address is the 3 characters from 1 and the port starts at 6.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') throw UsageError(brackets);
    where.address = rest.substr(1, close - 1);
    port_text = rest.substr(close + 2);
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
    where.address = rest.substr(0, colon);
    port_text = rest.substr(colon + 1);
    // "::1:5500" splits at its last colon into "::1" and "5500"; a colon left in the address shows
    // it was IPv6 without brackets, where the split would be a guess.
    if (where.address.find(':') != std::string::npos) throw UsageError(brackets);
  }
  // At most five digits, so std::stoi below cannot overflow: 99999 still converts and then fails
  // the range test. The cast matters because std::isdigit is undefined for negative values.
  const bool digits = !port_text.empty() && port_text.size() <= 5 &&
                      std::all_of(port_text.begin(), port_text.end(),
                                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  if (!digits || std::stoi(port_text) > 65535)
    throw UsageError("feed " + quoted + ": the port \"" + printable(port_text) + "\" is not 0 to 65535" + form);
  where.port = std::stoi(port_text);
  if (!address_literal(where.address))
    throw UsageError("feed " + quoted + ": \"" + printable(where.address) +
                     "\" is not an IPv4 or IPv6 address (127.0.0.1, ::1, 0.0.0.0)");
  return where;
}

FeedAddress feed_listen_address(const std::string &text, const std::optional<std::string> &sender,
                                const std::string &sender_option) {
  FeedAddress where = parse_feed_address(text);
  if (sender) {
    const std::optional<asio::ip::address> from = address_literal(*sender);
    // Neither an unspecified nor a multicast address can be the source of a datagram, so such a
    // sender would never match.
    if (!from || from->is_unspecified() || from->is_multicast())
      throw UsageError(sender_option + " \"" + printable(*sender) +
                       "\": not the IPv4 or IPv6 address of a sender (192.168.1.20, ::1)");
    where.sender = plain(*from).to_string();
  }
  if (!address_literal(where.address)->is_loopback() && !where.sender)
    throw UsageError("feed \"" + printable(text) +
                     "\": beyond this machine the feed takes datagrams from one sender only; "
                     "give the simulator's address with " + sender_option + " ADDR");
  return where;
}

// `io` stands before the socket because the socket is built on it and must be destroyed first.
struct FeedSender::Socket {
  asio::io_context io;
  udp::socket socket{io};
  udp::endpoint to;
};

FeedSender::FeedSender(const FeedAddress &to) : socket_(std::make_unique<Socket>()) {
  // Expects an address that parse_feed_address has accepted, since the optional is dereferenced
  // directly.
  const asio::ip::address address = *address_literal(to.address);
  const std::string text = feed_address_text(to.address, to.port);
  if (to.port == 0 || address.is_unspecified())
    throw UsageError("feed " + text + ": no datagram can be sent there; name the address and port a feed listens on");
  socket_->to = udp::endpoint(address, static_cast<unsigned short>(to.port));
  boost::system::error_code error;
  socket_->socket.open(socket_->to.protocol(), error);
  if (error) throw UsageError("feed " + text + ": cannot send from this machine: " + error.message());
}

// Defaulted here rather than in the header because unique_ptr needs the complete Socket to delete
// it.
FeedSender::~FeedSender() = default;

void FeedSender::send(std::string_view datagram) {
  boost::system::error_code error;
  socket_->socket.send_to(asio::buffer(datagram.data(), datagram.size()), socket_->to, 0, error);
  if (error)
    throw UsageError("feed " + feed_address_text(socket_->to.address().to_string(), socket_->to.port()) +
                     ": a datagram of " + std::to_string(datagram.size()) + " bytes not sent: " + error.message());
}

// Once the thread runs, only its handlers touch the socket, timer, buffer and `from`, so those
// need no lock. `io` comes first so that it outlives the socket and timer built on it.
struct FeedReceiver::Running {
  asio::io_context io;
  udp::socket socket{io};
  asio::steady_timer slot{io};
  // True while a wait is pending. Setting the timer's expiry again would cancel that wait, so
  // hand_on() leaves an armed timer alone.
  bool slot_armed = false;
  // Empty means datagrams are taken from anyone.
  std::optional<asio::ip::address> sender;
  // One byte more than the limit: the system cuts a longer datagram to the
  // buffer, so a full buffer is a datagram too large.
  std::array<char, feed_datagram_limit + 1> buffer{};
  udp::endpoint from;
  OnUpdate on_update;
  std::string address;
  int port = 0;

  mutable std::mutex mutex;  // guards folder
  FeedFolder folder;

  std::thread thread;

  void receive() {
    // One receive is outstanding at a time: the next starts after take() returns, so `buffer` and
    // `from` are not overwritten while they are read. An aborted operation ends the chain; after
    // any other error the socket goes on listening.
    socket.async_receive_from(asio::buffer(buffer), from, [this](boost::system::error_code error, std::size_t n) {
      if (error == asio::error::operation_aborted) return;
      if (!error) take(n);
      receive();
    });
  }

  void take(std::size_t n) {
    // The sender is judged before the contents are looked at, and a stranger's datagram changes
    // nothing but a counter.
    if (sender && plain(from.address()) != *sender) {
      std::lock_guard<std::mutex> lock(mutex);
      folder.count_from_elsewhere();
      return;
    }
    {
      // The lock ends with this block because hand_on() takes the same mutex, which is not
      // recursive.
      std::lock_guard<std::mutex> lock(mutex);
      folder.take(std::string_view(buffer.data(), n), FeedFolder::Clock::now());
    }
    hand_on();
  }

  // Hands on the waiting update if its time has come, else wakes when it
  // does.
  void hand_on() {
    std::optional<FeedUpdate> update;
    std::optional<FeedFolder::Clock::time_point> due;
    {
      std::lock_guard<std::mutex> lock(mutex);
      update = folder.take_due(FeedFolder::Clock::now());
      due = folder.due_at();
    }
    // Called with the mutex released, so the callback may itself use poll() without deadlock.
    if (update && on_update) on_update(*update);
    // If a wait is already pending, its handler runs hand_on() again and asks for the due time
    // afresh.
    if (due && !slot_armed) {
      slot_armed = true;
      slot.expires_at(*due);
      slot.async_wait([this](boost::system::error_code error) {
        // Cleared first, so that the hand_on() below can arm the timer again.
        slot_armed = false;
        if (error != asio::error::operation_aborted) hand_on();
      });
    }
  }
};

FeedReceiver::FeedReceiver(const FeedAddress &where, OnUpdate on_update) : running_(std::make_unique<Running>()) {
  Running &r = *running_;
  r.on_update = std::move(on_update);
  // take() compares this with the plain form of the source address, so the text must be in that
  // form, as feed_listen_address() writes it.
  if (where.sender) r.sender = asio::ip::make_address(*where.sender);
  const std::string wanted = feed_address_text(where.address, where.port);
  boost::system::error_code error;
  const asio::ip::address address = asio::ip::make_address(where.address, error);
  if (error) throw UsageError("feed " + wanted + ": not an IPv4 or IPv6 address");
  const udp::endpoint endpoint(address, static_cast<unsigned short>(where.port));
  r.socket.open(endpoint.protocol(), error);
  // Skipped when open failed, so `error` still holds the first failure for the message.
  if (!error) r.socket.bind(endpoint, error);
  if (error) throw UsageError("feed " + wanted + ": cannot listen there: " + error.message());
  r.address = where.address;
  // Asked of the socket because for port 0 the system has only now picked one.
  r.port = r.socket.local_endpoint().port();
  // The first receive is queued before the thread starts: io.run() returns at once when it has no
  // work.
  r.receive();
  r.thread = std::thread([&r] { r.io.run(); });
}

FeedReceiver::~FeedReceiver() {
  // stop() lets a running handler finish and join() waits for it, so no handler touches `running_`
  // after it is freed. The receiver's own thread must not destroy it, since it would join itself.
  running_->io.stop();
  running_->thread.join();
}

int FeedReceiver::port() const { return running_->port; }

std::string FeedReceiver::address_text() const { return feed_address_text(running_->address, running_->port); }

FeedSnapshot FeedReceiver::poll() const {
  std::lock_guard<std::mutex> lock(running_->mutex);
  return running_->folder.snapshot(FeedFolder::Clock::now());
}

}  // namespace gaugehost
