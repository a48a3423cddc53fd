#include "serve/server.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <utility>  // before Asio 1.74, whose coroutine header forgets it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "format/errors.h"
#include "format/text.h"
#include "serve/live_feed.h"
#include "serve/request_guard.h"
#include "serve/serve_api.h"
#include "serve/serve_panel.h"
#include "serve/serve_windows.h"

namespace gaugehost {

bool is_address_literal(const std::string &address) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

bool is_loopback(const std::string &address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
  return address == "::1";
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class Session;

// What every connection shares: the answers, the count of open
// connections, and the connections that subscribed to the updates.
struct Hub {
  PanelApi *api = nullptr;
  std::atomic<int> open{0};
  std::mutex mutex;
  std::vector<std::weak_ptr<Session>> subscribers;

  void subscribe(const std::shared_ptr<Session> &s) {
    std::lock_guard lock(mutex);
    subscribers.push_back(s);
  }
  // The live subscribers, forgetting the ones that have gone.
  std::vector<std::shared_ptr<Session>> live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Session>> out;
    std::erase_if(subscribers, [&out](const std::weak_ptr<Session> &w) {
      auto s = w.lock();
      if (!s) return true;
      out.push_back(std::move(s));
      return false;
    });
    return out;
  }
};

std::string head_of(const HttpResponse &res, bool keep_alive, bool stream) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(res.status))) + "\r\n";
  if (!res.content_type.empty()) head += "Content-Type: " + res.content_type + "\r\n";
  for (const auto &[name, value] : res.headers) head += name + ": " + value + "\r\n";
  const bool bodiless = res.status == 204 || res.status == 304;
  if (!stream && !bodiless) head += "Content-Length: " + std::to_string(res.body ? res.body->size() : 0) + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  return head + "\r\n";
}

// One connection, from its accept to its close; every step runs on the
// connection's own strand, so a connection is one sequence of steps while
// a few threads serve all of them.
// The body limit of the route a request's target goes to.
std::size_t body_limit_of(beast::string_view target) {
  const std::string_view t(target.data(), target.size());
  return largest_body_for(t.substr(0, t.find('?')));
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Hub &hub, bool over_limit)
      : stream_(std::move(socket)), hub_(hub), over_limit_(over_limit) {}
  ~Session() { --hub_.open; }

  asio::any_io_executor get_executor() { return stream_.get_executor(); }

  void start() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);  // small answers, wanted at once
    if (over_limit_) {
      refuse(503, "the server has " + std::to_string(most_connections) +
                      " connections open, its most; try again when some have closed");
      return;
    }
    wait_for_request();
  }

  // The newest update for a subscriber; one still waiting to be written
  // is replaced, so a slow reader gets fewer updates, never a backlog.
  void push(std::shared_ptr<const std::string> event) {
    if (closed_) return;
    next_event_ = std::move(event);
    if (!writing_) write_next_event();
  }

 private:
  // Keep-alive: the next request may be a while coming, but not forever.
  void wait_for_request() {
    if (buffer_.size() > 0) return read_header();  // already here, sent with the last one
    stream_.expires_after(idle_time_limit);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();  // gone, or idle too long
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  // The line, headers and body within the time limit from the first byte.
  void read_header() {
    parser_.emplace();
    parser_->header_limit(largest_request_head);
    // The largest any route takes; each route's own is checked once the
    // headers say where the request goes and how long its body is.
    parser_->body_limit(std::max(largest_request_body, largest_save_body));
    stream_.expires_after(request_time_limit);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return failed(ec);
    const auto &h = parser_->get();
    // Every browser sends a body with its length; a chunked one would have
    // to be read before it could be refused.
    if (h.find(http::field::transfer_encoding) != h.end())
      return refuse(411, "send the body with a Content-Length, not in chunks");
    const std::size_t limit = body_limit_of(h.target());
    if (const auto length = parser_->content_length(); length && *length > limit)
      return refuse(413, "the request body is over " + std::to_string(limit) + " bytes");
    if (parser_->is_done()) return on_request({});
    const auto expect = h.find(http::field::expect);
    if (expect != h.end() && beast::iequals(expect->value(), "100-continue")) {
      // A client that waits to be asked for the body (curl does) is asked.
      static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(go_on),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->failed(ec);
      self->on_request({});
    });
  }

  // What the HTTP layer could not read becomes an answer with a reason,
  // as any other refusal; a client that went away gets nothing.
  void failed(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
      return close();
    if (ec == beast::error::timeout)
      return refuse(408, "the request took over " + std::to_string(request_time_limit.count()) + " s to arrive");
    if (ec == http::error::body_limit)
      return refuse(413, "the request body is over " + std::to_string(body_limit_of(parser_->get().target())) + " bytes");
    if (ec == http::error::bad_content_length) return refuse(400, "the Content-Length is not a number of bytes");
    // Over the limit before the request line ended (the parser has no
    // target yet), or in the headers after it.
    if (ec == http::error::header_limit && parser_->get().target().empty())
      return refuse(414, "the request line is too long");
    refuse(400, "the request is not one this server reads (malformed, or a header over 8 KiB)");
  }

  void on_request(beast::error_code) {
    auto message = parser_->release();
    parser_.reset();
    HttpRequest req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    for (const auto &field : message) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      req.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    req.body = std::move(message.body());
    HttpResponse res = hub_.api->answer(req);
    if (res.update_stream) return start_updates(res);
    const bool keep_alive = message.keep_alive() && !res.close;
    send(std::move(res), keep_alive, req.method == "HEAD");
  }

  void send(HttpResponse res, bool keep_alive, bool head_only) {
    head_ = head_of(res, keep_alive, false);
    body_ = head_only ? nullptr : res.body;
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_),
                                              body_ ? asio::buffer(*body_) : asio::const_buffer()};
    stream_.expires_after(write_time_limit);
    asio::async_write(stream_, buffers, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
      self->body_.reset();
      if (ec) return self->close();
      if (!keep_alive) return self->linger_close();
      self->wait_for_request();
    });
  }

  // An answer, then the connection closed: for what the HTTP layer refuses.
  void refuse(int status, const std::string &reason) {
    HttpResponse res = PanelApi::error(status, reason);
    send(std::move(res), false, false);
  }

  // Closing with the client's bytes unread would reset the connection and
  // could lose the answer on its way: the sending side is shut, and what
  // still arrives is read and dropped for a moment.
  void linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(2));
    drain();
  }
  void drain() {
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > 64 * 1024) return self->close();
      self->drain();
    });
  }

  void close() {
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  // The subscriber's answer has no length: updates follow until either side
  // closes. The state now goes with the headers, so the page need not wait.
  void start_updates(const HttpResponse &res) {
    writing_ = true;
    head_ = head_of(res, false, true) + hub_.api->update_event();
    stream_.expires_after(write_time_limit);
    asio::async_write(stream_, asio::buffer(head_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->close();
      self->stream_.expires_never();
      self->hub_.subscribe(self);
      self->watch_for_close();
      if (self->next_event_) self->write_next_event();
    });
  }

  void write_next_event() {
    writing_ = true;
    event_ = std::move(next_event_);
    next_event_.reset();
    stream_.expires_after(write_time_limit);
    asio::async_write(stream_, asio::buffer(*event_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->event_.reset();
      if (ec) return self->close();
      self->stream_.expires_never();
      if (self->next_event_) self->write_next_event();
    });
  }

  // A subscriber sends nothing more; a read ends when it goes away.
  void watch_for_close() {
    stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watch_for_close();
    });
  }

  beast::tcp_stream stream_;
  Hub &hub_;
  bool over_limit_;
  // A backstop under the parser's own limits, for what comes pipelined.
  beast::flat_buffer buffer_{64 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_;
  std::shared_ptr<const std::string> body_;  // kept alive while it is written
  std::shared_ptr<const std::string> event_, next_event_;
  bool writing_ = false;
  bool closed_ = false;
  std::array<char, 1024> sink_{};
  std::size_t drained_ = 0;
};

class Listener {
 public:
  Listener(asio::io_context &io, tcp::acceptor &acceptor, Hub &hub) : io_(io), acceptor_(acceptor), hub_(hub),
      pause_(io) {}

  void accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;  // stopping
      if (ec) {
        // Out of descriptors, most likely: wait a moment rather than spin.
        pause_.expires_after(std::chrono::milliseconds(100));
        pause_.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      const int n = ++hub_.open;
      if (n > refused_outright) {
        --hub_.open;
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Session>(std::move(socket), hub_, n > most_connections)->start();
      }
      accept();
    });
  }

 private:
  asio::io_context &io_;
  tcp::acceptor &acceptor_;
  Hub &hub_;
  asio::steady_timer pause_;
};

// Moves the panel on by one update every 1/18 s until told to stop, keeping
// to the clock rather than drifting by the time each update takes, and
// sends each update's state to every subscriber, made once for all.
void run_updates(const std::function<void()> &update, Hub &hub, const std::atomic<bool> &stop) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / updates_per_second));
  auto next = clock::now() + period;
  while (!stop.load()) {
    std::this_thread::sleep_until(next);
    update();
    if (auto subscribers = hub.live(); !subscribers.empty()) {
      const auto event = std::make_shared<const std::string>(hub.api->update_event(/*with_steps=*/true));
      for (auto &s : subscribers)
        asio::post(s->get_executor(), [s, event] { s->push(event); });
    }
    next += period;
    if (const auto now = clock::now(); next < now) next = now + period;  // fell behind: do not race to catch up
  }
}

// Serves one module's panel or a panel.cfg's windows, whichever is given.
void serve(LivePanel *panel, LiveWindows *windows, const std::string &what, const std::string &bind, int port_asked,
           const LiveFeed *feed) {
  std::signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer is no reason to stop

  // Declared before the io_context, so that the connections it still holds
  // when it goes find the count they leave.
  Hub hub;
  asio::io_context io(serving_threads);
  tcp::acceptor acceptor(io);
  const std::string where = bind + " port " + std::to_string(port_asked);
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(bind), static_cast<unsigned short>(port_asked));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error &) {
    if (port_asked == 0)
      throw UsageError("cannot listen on " + printable(bind) + ": not an address of this machine");
    throw UsageError("cannot listen on " + printable(where) +
                     ": the port is taken, or the address is not one of this machine's");
  }
  const int port = acceptor.local_endpoint().port();

  const RequestGuard guard(bind, port);
  std::unique_ptr<PanelApi> api_made =
      windows ? std::make_unique<PanelApi>(*windows, guard) : std::make_unique<PanelApi>(*panel, guard);
  PanelApi &api = *api_made;
  if (feed) api.show_feed(*feed);
  const std::function<void()> update = [panel, windows] { windows ? windows->update() : panel->update(); };
  hub.api = &api;
  Listener listener(io, acceptor, hub);
  listener.accept();

  // Ctrl-C and kill stop the server cleanly: the signals are blocked in
  // every thread and taken by one that waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::atomic<bool> stopping = false;
  std::thread signal_waiter([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    stopping = true;
    io.stop();
  });
  std::thread updates([&] { run_updates(update, hub, stopping); });
  std::vector<std::thread> serving;
  for (int i = 0; i < serving_threads; ++i) serving.emplace_back([&io] { io.run(); });

  std::cout << "gaugehost serve: " << printable(what) << " is at " << guard.page_url()
            << " (Ctrl-C stops it)" << std::endl;
  if (feed) std::cerr << "gaugehost serve: the variables follow the feed at " << feed->address_text() << std::endl;
  if (!is_loopback(bind))
    std::cerr << "gaugehost serve: listening on " << printable(bind)
              << ": anyone who reaches this machine and has the address with its token can work the panel"
              << std::endl;

  for (std::thread &t : serving) t.join();
  if (!stopping.exchange(true)) pthread_kill(signal_waiter.native_handle(), SIGTERM);
  signal_waiter.join();
  updates.join();
}

}  // namespace

void serve_live_panel(LivePanel &panel, const std::string &module_name, const std::string &bind, int port,
                      const LiveFeed *feed) {
  serve(&panel, nullptr, "the panel of " + module_name, bind, port, feed);
}

void serve_live_windows(LiveWindows &windows, const std::string &bind, int port, const LiveFeed *feed) {
  serve(nullptr, &windows, "the windows of " + windows.name(), bind, port, feed);
}

}  // namespace gaugehost
