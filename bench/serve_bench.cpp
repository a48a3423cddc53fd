// The live panel under load, in one run: starts `gaugehost serve`, keeps
// every needle moving (each slider thrown between its ends every second),
// and drives N pages' worth of clients, each taking every update and
// fetching the pictures whose revision moved, as the page does. Prints the
// server's CPU per second of wall time and how long an update takes to
// reach a client, for 1 and 4 clients.
//
//   serve_bench [--host GAUGEHOST] [--module FILE] [--seconds N] [--clients 1,4]
//
// A server that pushes (GET /api/updates) is subscribed to; one that does
// not is polled 18 times a second, as its own page did, so the same run
// measures either; one that makes patches (GET /api/gauge/N.patch) is asked
// for what moved, as its page asks, else for whole pictures; the steps an
// update brings along are taken from it, as the page takes them.
//
// An update's latency: the server makes update k at t0 + k/18 s (it keeps
// to the clock); t0 is taken from the earliest arrival seen, so every
// latency is counted from the quickest delivery the run saw (under a
// millisecond on the loopback).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using nlohmann::json;
constexpr double updates_per_second = 18;

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// One keep-alive HTTP/1.1 connection to the server on 127.0.0.1.
class Connection {
 public:
  explicit Connection(int port) : port_(port) {}
  ~Connection() { drop(); }

  struct Answer {
    int status = 0;
    std::string head, body;
  };

  Answer request(const std::string &method, const std::string &path, const std::string &body = "") {
    for (int attempt = 0;; ++attempt) {
      if (fd_ < 0) open();
      std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
      if (method == "POST")
        req += "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\nContent-Type: application/json\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n";
      req += "\r\n" + body;
      try {
        send_all(req);
        Answer a = read_answer();
        if (a.head.find("Connection: close") != std::string::npos) drop();
        return a;
      } catch (const std::exception &) {
        drop();  // the server closed a kept-alive connection: once more on a new one
        if (attempt > 0) throw;
      }
    }
  }

  // The headers of a streamed answer; then line() reads it on.
  int open_stream(const std::string &path) {
    open();
    send_all("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
    const std::string head = read_until("\r\n\r\n");
    return std::atoi(head.c_str() + 9);
  }
  std::string event() { return read_until("\n\n"); }

 private:
  void open() {
    drop();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    buffered_.clear();
  }
  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send_all(const std::string &data) {
    for (std::size_t sent = 0; sent < data.size();) {
      const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
  }
  void fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("closed");
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  std::string read_until(const std::string &end) {
    std::size_t at;
    while ((at = buffered_.find(end)) == std::string::npos) fill();
    std::string out = buffered_.substr(0, at + end.size());
    buffered_.erase(0, at + end.size());
    return out;
  }
  Answer read_answer() {
    Answer a;
    a.head = read_until("\r\n\r\n");
    a.status = std::atoi(a.head.c_str() + 9);
    std::size_t length = 0;
    std::string lower = a.head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const auto at = lower.find("content-length:"); at != std::string::npos)
      length = std::stoul(lower.substr(at + 15));
    while (buffered_.size() < length) fill();
    a.body = buffered_.substr(0, length);
    buffered_.erase(0, length);
    return a;
  }

  int port_;
  int fd_ = -1;
  std::string buffered_;
};

struct Server {
  pid_t pid = -1;
  int port = 0;
};

Server start_server(const std::string &host, const std::string &module) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(host.c_str(), host.c_str(), "serve", module.c_str(), "--port", "0", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const auto at = line.find("127.0.0.1:");
  if (at == std::string::npos) throw std::runtime_error("the server did not start: " + line);
  return {pid, std::atoi(line.c_str() + at + 10)};
}

double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Shared;
void failed(Shared &shared, const std::string &what);

struct Sample {
  long long tick;
  double state_at, done_at;  // seconds on the run's clock
};

struct Shared {
  clock_type::time_point start = clock_type::now();
  std::atomic<bool> measuring{false}, stop{false};
  std::mutex mutex;
  std::vector<Sample> samples;
  std::atomic<long long> pictures{0}, pushed{0}, failures{0};
};

// Only what fails while measuring counts: the server's stopping ends every
// client with a closed connection.
void failed(Shared &shared, const std::string &what) {
  if (!shared.measuring) return;
  ++shared.failures;
  std::cerr << "serve_bench: " << what << "\n";
}

// Reads a header's value out of an answer's head ("" when it has none).
std::string header_of(const std::string &head, const std::string &name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  const auto begin = head.find_first_not_of(' ', at + name.size() + 3);
  return head.substr(begin, head.find("\r\n", begin) - begin);
}

// The pictures whose revision moved since `seen`, fetched one after another:
// what moved since the revision held, where the server makes patches as its
// page takes them, else the whole picture.
void fetch_moved(Connection &c, const json &state, std::map<int, long long> &seen, bool patches, Shared &shared) {
  // What the update brought along for a client at the revision before.
  std::map<int, std::pair<long long, long long>> pushed;  // index -> from, revision
  if (const auto p = state.find("patches"); p != state.end())
    for (const json &step : *p)
      pushed[step["index"].get<int>()] = {step["from"].get<long long>(), step["revision"].get<long long>()};
  for (const json &g : state["gauges"]) {
    const int index = g["index"].get<int>();
    const long long revision = g["revision"].get<long long>();
    if (seen[index] == revision) continue;
    if (const auto it = pushed.find(index); it != pushed.end() && it->second.first == seen[index] && seen[index] != 0) {
      seen[index] = it->second.second;
      ++shared.pushed;
      continue;
    }
    const std::string number = std::to_string(index);
    const auto a = patches ? c.request("GET", "/api/gauge/" + number + ".patch?from=" + std::to_string(seen[index]))
                           : c.request("GET", "/api/gauge/" + number + ".png?r=" + std::to_string(revision));
    if (a.status != 200 && a.status != 404) failed(shared, "a picture answered " + std::to_string(a.status));
    const std::string brings = patches ? header_of(a.head, "x-revision") : "";
    seen[index] = brings.empty() ? revision : std::stoll(brings);
    ++shared.pictures;
  }
}

void record(Shared &shared, long long tick, double state_at) {
  if (!shared.measuring) return;
  std::lock_guard lock(shared.mutex);
  shared.samples.push_back({tick, state_at, seconds_since(shared.start)});
}

void pushed_client(int port, bool patches, Shared &shared) {
  Connection updates(port), pictures(port);
  updates.open_stream("/api/updates");
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::pair<json, double>> latest;
  std::thread reader([&] {
    try {
      while (!shared.stop) {
        const std::string e = updates.event();
        const auto data = e.find("data: ");
        if (data == std::string::npos) continue;
        json state = json::parse(e.substr(data + 6));
        std::lock_guard lock(m);
        latest.emplace(std::move(state), seconds_since(shared.start));
        cv.notify_one();
      }
    } catch (const std::exception &) {
    }
  });
  std::map<int, long long> seen;
  try {
    while (!shared.stop) {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return latest.has_value(); })) continue;
      auto [state, arrived] = std::move(*latest);
      latest.reset();
      lock.unlock();
      fetch_moved(pictures, state, seen, patches, shared);
      record(shared, state["tick"].get<long long>(), arrived);
    }
  } catch (const std::exception &e) {
    failed(shared, e.what());
  }
  reader.join();  // its stream ends when the server stops
}

void polling_client(int port, Shared &shared) {
  Connection c(port);
  std::map<int, long long> seen;
  long long last_tick = -1;
  const auto period = std::chrono::duration<double>(1.0 / updates_per_second);
  while (!shared.stop) {
    const auto started = clock_type::now();
    const auto a = c.request("GET", "/api/state");
    const double arrived = seconds_since(shared.start);
    if (a.status != 200) {
      failed(shared, "the state answered " + std::to_string(a.status));
      continue;
    }
    const json state = json::parse(a.body);
    fetch_moved(c, state, seen, false, shared);
    const long long tick = state["tick"].get<long long>();
    if (tick != last_tick) record(shared, tick, arrived);
    last_tick = tick;
    std::this_thread::sleep_until(started + std::chrono::duration_cast<clock_type::duration>(period));
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

void run(const std::string &host, const std::string &module, int clients, double seconds) {
  const Server server = start_server(host, module);
  Shared shared;
  std::vector<std::thread> threads;
  {
    Connection c(server.port);
    const json panel = json::parse(c.request("GET", "/api/panel").body);
    const bool pushes = Connection(server.port).open_stream("/api/updates") == 200;
    const bool patches = c.request("GET", "/api/gauge/0.patch").status == 200;
    std::vector<std::tuple<long long, double, double>> sliders;
    for (const json &g : panel["gauges"])
      for (const json &k : g["controls"])
        if (k["kind"] == "slider") sliders.emplace_back(k["token"].get<long long>(), k["min"].get<double>(), k["max"].get<double>());
    // Every needle kept turning: each slider thrown to its other end every second.
    threads.emplace_back([&shared, port = server.port, sliders] {
      Connection d(port);
      for (bool high = true; !shared.stop; high = !high) {
        for (const auto &[token, low, top] : sliders)
          d.request("POST", "/api/set", json{{"token", token}, {"value", high ? top : low}}.dump());
        for (int i = 0; i < 10 && !shared.stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    for (int i = 0; i < clients; ++i)
      threads.emplace_back([&shared, port = server.port, pushes, patches] {
        try {
          pushes ? pushed_client(port, patches, shared) : polling_client(port, shared);
        } catch (const std::exception &e) {
          failed(shared, e.what());
        }
      });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every needle under way, every picture drawn once
    const double cpu0 = cpu_seconds(server.pid);
    const auto t0 = clock_type::now();
    const long long pictures0 = shared.pictures, pushed0 = shared.pushed;
    shared.measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    shared.measuring = false;
    const double wall = seconds_since(t0);
    const double cpu = cpu_seconds(server.pid) - cpu0;
    const long long pictures = shared.pictures - pictures0, pushed = shared.pushed - pushed0;
    shared.stop = true;
    kill(server.pid, SIGTERM);
    for (auto &t : threads) t.join();
    waitpid(server.pid, nullptr, 0);

    // Update k was made at base + k / 18 s; base from the earliest arrival.
    double base = 1e300;
    for (const Sample &s : shared.samples) base = std::min(base, s.state_at - double(s.tick) / updates_per_second);
    std::vector<double> state_ms, done_ms;
    for (const Sample &s : shared.samples) {
      const double made = base + double(s.tick) / updates_per_second;
      state_ms.push_back(1000 * (s.state_at - made));
      done_ms.push_back(1000 * (s.done_at - made));
    }
    std::printf("%-8s %7d %10.1f%% %9.1f %9.1f %10.1f %9.1f %10.0f %9.0f %8lld\n",
                pushes ? (patches ? "patch" : "push") : "poll", clients,
                100 * cpu / wall, percentile(state_ms, 0.5), percentile(state_ms, 0.95), percentile(done_ms, 0.5),
                percentile(done_ms, 0.95), double(pictures) / wall, double(pushed) / wall, shared.failures.load());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string host = KVL_HOST_PATH, module = KVL_MODULE_PATH;
  double seconds = 10;
  std::vector<int> clients = {1, 4};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--host") host = value;
    else if (flag == "--module") module = value;
    else if (flag == "--seconds") seconds = std::stod(value);
    else if (flag == "--clients") {
      clients.clear();
      std::stringstream list(value);
      for (std::string n; std::getline(list, n, ',');) clients.push_back(std::stoi(n));
    } else {
      std::cerr << "serve_bench: unknown option " << flag << "\n";
      return 1;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  std::printf("%s, every needle moving, %.0f s a run\n", host.c_str(), seconds);
  std::printf("%-8s %7s %11s %9s %9s %10s %9s %10s %9s %8s\n", "server", "clients", "server CPU", "state p50",
              "state p95", "all p50", "all p95", "pictures/s", "pushed/s", "failed");
  std::printf("%-8s %7s %11s %9s %9s %10s %9s %10s %9s %8s\n", "", "", "(1 core)", "(ms)", "(ms)", "(ms)", "(ms)",
              "fetched", "", "");
  for (int n : clients) run(host, module, n, seconds);
}
