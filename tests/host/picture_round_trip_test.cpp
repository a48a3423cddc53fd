// Every picture gaugehost writes or serves, decoded by libpng, is the
// picture the host drew: each verb's PNG (render, sheet, window and panel,
// at scale 1 and larger) run as users run it, set against the same picture
// drawn here by the compositor from the built module, and the live panel's
// whole faces and one step of a turning needle fetched from the running
// server.
#include <gtest/gtest.h>
#include <png.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "draw/panel_window.h"
#include "draw/png_io.h"
#include "draw/sheet.h"
#include "gauge_checks.h"
#include "panel/panel_file.h"
#include "run_host.h"
#include "sim/icon_callback.h"
#include "sim/variables.h"

namespace fs = std::filesystem;
using namespace gaugehost;

namespace {

// The folder is made once, on the first call, and the process id in its name keeps test runs going
// on at the same time apart.
fs::path out_path(const std::string &name) {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("gaugehost-round-trip-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir / name;
}

// The frames the verbs see: value callbacks run in the sandbox.
IconFrameSource &frames() {
  // Built on the first call and shared by every later one; the sandbox is chosen before the source
  // is made.
  static const std::unique_ptr<IconFrameSource> source = [] {
    use_sandbox_for_icon_frames();
    return make_icon_frame_source(gaugecheck::module());
  }();
  return *source;
}

// The reference picture: composed at its own size, then enlarged, so a scale acts on finished
// pixels.
RgbaImage composed(const Gauge &g, const VariableValues &values, int scale = 1) {
  return scale_up(compose_gauge(g, gaugecheck::bitmaps(), values, frames()).image, scale);
}

// The first pixel where two pictures differ, or "" when they are the same.
std::string difference(const RgbaImage &got, const RgbaImage &drawn) {
  // Sizes come first because the loops below index both pictures by the bounds of `got`.
  if (got.width != drawn.width || got.height != drawn.height)
    return std::to_string(got.width) + " x " + std::to_string(got.height) + " pixels, drawn " +
           std::to_string(drawn.width) + " x " + std::to_string(drawn.height);
  // All four bytes of a pixel count, so two see-through pixels with different colours under them
  // still differ.
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      if (std::memcmp(&got.rgba[got.offset(x, y)], &drawn.rgba[drawn.offset(x, y)], 4) != 0)
        return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " differs";
  return "";
}

// A verb run as a user runs it, and its output decoded.
RgbaImage written_by(std::vector<std::string> args, const std::string &name) {
  const std::string out = out_path(name).string();
  args.insert(args.end(), {"-o", out});
  const HostRun r = run_host(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // A failed run gives an empty picture rather than a read of the file, since an earlier run may
  // have left a good picture under the same name.
  return r.status == 0 ? read_png(out) : RgbaImage{};
}

RgbaImage decoded(const std::string &png) {
  png_image image;
  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return {};
  }
  // Set between the two read calls, this has libpng convert whatever the file holds to four bytes
  // a pixel, the layout RgbaImage is compared in.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out(static_cast<int>(image.width), static_cast<int>(image.height));
  // A row stride of 0 means rows packed without gaps; no background is needed because alpha is
  // kept.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  return out;
}

}  // namespace

// Every gauge is run at scale 1 in the cruise state; the options and larger scales are then tried
// on the Tachometer alone.
TEST(PictureRoundTrip, RenderIsTheComposedGaugeAtEveryScale) {
  const VariableValues cruise = cruise_state();
  for (const Gauge &g : gaugecheck::module().records.gauges) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(difference(written_by({"render", module_path(), g.name, "--cruise"}, "render.png"), composed(g, cruise)), "");
  }
  struct Case {
    std::vector<std::string> options;
    VariableValues values;
    int scale;
  };
  // The values behind `--cruise --set rpm=700`: the cruise state with token 390 replaced. The two
  // must change together.
  VariableValues slow = cruise;
  slow[390] = 700;
  // Each case pairs the command's options with the values and scale that should draw the same
  // picture; with no options the values are empty.
  const Case cases[] = {
      {{}, {}, 1},
      {{"--cruise", "--set", "rpm=700", "--scale", "2"}, slow, 2},
      {{"--cruise", "--scale", "3"}, cruise, 3},
  };
  const Gauge &tach = gaugecheck::gauge("Tachometer");
  for (const Case &c : cases) {
    std::vector<std::string> args = {"render", module_path(), "Tachometer"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    EXPECT_EQ(difference(written_by(args, "render.png"), composed(tach, c.values, c.scale)), "");
  }
}

TEST(PictureRoundTrip, SheetIsTheCalibrationSheetDrawn) {
  int sheets = 0;
  for (const Gauge &g : gaugecheck::module().records.gauges) {
    // A gauge without needles is passed over, so the count at the end is needed to show that some
    // sheet was compared at all.
    if (g.needles().empty()) continue;
    SCOPED_TRACE(g.name);
    const RgbaImage drawn = draw_calibration_sheet(gaugecheck::module(), g, gaugecheck::bitmaps(), frames());
    EXPECT_EQ(difference(written_by({"sheet", module_path(), g.name}, "sheet.png"), drawn), "");
    // True only for the first sheet, so the larger scale costs one more run and not one for each
    // gauge.
    if (sheets++ == 0) {
      EXPECT_EQ(difference(written_by({"sheet", module_path(), g.name, "--scale", "2"}, "sheet2.png"), scale_up(drawn, 2)), "");
    }
  }
  EXPECT_GT(sheets, 0);
}

TEST(PictureRoundTrip, WindowIsThePanelWindowDrawn) {
  // The verb gets the same panel file and gauge folder as the drawing made here, so both work from
  // the same inputs.
  const std::string cfg = KVL_SOURCE_DIR "/dist/panel.cfg", folder = fs::path(module_path()).parent_path().string();
  const PanelFile file = read_panel_file(cfg);
  ASSERT_FALSE(file.config.windows.empty());
  frames();  // the window's own modules' value callbacks run in the sandbox too
  for (const int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    PanelModules modules({folder});
    const RgbaImage drawn =
        draw_panel_window(file, require_window(file, ""), modules, cruise_state(), scale).image;
    EXPECT_EQ(difference(written_by({"window", cfg, "--gauges", folder, "--cruise", "--scale", std::to_string(scale)},
                                    "window.png"),
                         drawn),
              "");
  }
}

// The sheet letters its own title and labels; each gauge on it is the
// composed gauge, every pixel it draws opaque found in one place whole.
TEST(PictureRoundTrip, PanelHoldsEveryComposedGaugeWhole) {
  const RgbaImage sheet = written_by({"panel", module_path()}, "panel.png");
  // Stops here after a failed run, whose empty picture has nowhere to search.
  ASSERT_GT(sheet.width, 0);
  for (const Gauge &g : gaugecheck::module().records.gauges) {
    SCOPED_TRACE(g.name);
    const RgbaImage gauge = composed(g, cruise_state());
    // Its opaque pixels, spread through the picture so that a wrong place
    // is told at once.
    std::vector<std::pair<int, int>> opaque;
    // Only fully opaque pixels can be looked for: a partly see-through one takes on some of the
    // sheet behind it.
    for (int y = 0; y < gauge.height; ++y)
      for (int x = 0; x < gauge.width; ++x)
        if (gauge.rgba[gauge.offset(x, y) + 3] == 255) opaque.emplace_back(x, y);
    // With no pixels to compare, every place on the sheet would count as a match.
    ASSERT_FALSE(opaque.empty());
    // The fixed seed gives the same order on every run. Neighbouring pixels are often alike, so a
    // shuffled order meets a mismatch sooner than row order would.
    std::shuffle(opaque.begin(), opaque.end(), std::mt19937(1));
    int found = 0;
    // Tries every place where the gauge fits entirely: one 100 pixels wide on a sheet 300 wide is
    // tried at left 0 to 200.
    for (int top = 0; top + gauge.height <= sheet.height; ++top)
      for (int left = 0; left + gauge.width <= sheet.width; ++left) {
        bool whole = true;
        for (const auto &[x, y] : opaque)
          if (std::memcmp(&sheet.rgba[sheet.offset(left + x, top + y)], &gauge.rgba[gauge.offset(x, y)], 4) != 0) {
            whole = false;
            break;
          }
        found += whole;
      }
    // None means the gauge is missing or altered, or partly covered; more than one means the same
    // opaque pixels appear again elsewhere.
    EXPECT_EQ(found, 1);
  }
}

namespace {

// `gaugehost serve` of the built module on a loopback port of its own,
// stopped at the end.
class Server {
 public:
  // Makes up to five attempts, each on a fresh port. `pid_` is set only once the server has
  // answered, so after a failure it stays -1 and running() is false; tests must check that first.
  Server() {
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = free_port();
      std::vector<std::string> words = {host_path(), "serve", module_path(), "--port", std::to_string(port_)};
      // The pointers lead into the strings of `words`, which must stay unchanged until the spawn;
      // the list has to end in a null pointer.
      std::vector<char *> argv;
      for (std::string &w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t quiet;
      posix_spawn_file_actions_init(&quiet);
      posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      const int started = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&quiet);
      // No child exists to wait for, so the attempts end.
      if (started != 0) break;
      // Up to 200 polls 50 ms apart, which gives the server about ten seconds to start answering.
      for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // the port was taken: another
        // get() needs only `port_`, so it works before `pid_` is set; a refused connection gives
        // status 0 and the poll goes on.
        if (get("/api/state").status == 200) {
          pid_ = pid;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ < 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
  }
  ~Server() {
    // A pid of -1 must not reach kill(), which would signal every process the user may signal.
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }

  struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  Answer get(const std::string &path) const { return request("GET " + path, ""); }
  Answer post(const std::string &path, const std::string &json) const { return request("POST " + path, json); }

 private:
  // Binding to port 0 has the kernel pick a free port, which getsockname() reads back. The socket
  // is closed so that the server can bind the port; another process may get there first, hence the
  // constructor's retries.
  static int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  // One request on a connection of its own, read to its close.
  Answer request(const std::string &line, const std::string &json) const {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    std::string text = line + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    // A POST names the server itself as its origin, as a page it served would, and gives the exact
    // length of the body.
    if (line.starts_with("POST"))
      text += "Origin: http://" + host + "\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(json.size()) + "\r\n";
    text += "\r\n" + json;
    Answer a;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    // If connecting or sending fails, `got` stays empty and the answer keeps status 0.
    // MSG_NOSIGNAL keeps a closed connection from ending the test with SIGPIPE.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
      char chunk[65536];
      // The request asks for `Connection: close`, so the end of the answer is the server's close,
      // where recv() returns 0.
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    // "HTTP/1.1 " is nine characters, so "HTTP/1.1 200 OK" is read from "200" and gives 200.
    a.status = std::atoi(got.c_str() + 9);
    std::istringstream head(got.substr(0, end));
    for (std::string h; std::getline(head, h);) {
      const std::size_t colon = h.find(':');
      // This passes over the status line, which is no header.
      if (colon == std::string::npos) continue;
      std::string name = h.substr(0, colon);
      for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Skips the colon and the space after it, and drops the carriage return that getline()
      // leaves at the end: "X-From: 12" is kept as "12".
      a.headers[name] = h.substr(colon + 2, h.size() - colon - 2 - (h.ends_with('\r') ? 1 : 0));
    }
    a.body = got.substr(end + 4);
    return a;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace

// Nothing is set on the fresh server, so its faces are expected in the cruise state. A gauge's
// number in the path is its place in the module's records.
TEST(PictureRoundTrip, TheLivePanelServesTheComposedGauges) {
  const Server server;
  ASSERT_TRUE(server.running());
  const auto &gauges = gaugecheck::module().records.gauges;
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    SCOPED_TRACE(gauges[i].name);
    const Server::Answer a = server.get("/api/gauge/" + std::to_string(i) + ".png");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(difference(decoded(a.body), composed(gauges[i], cruise_state())), "");
  }
}

// A needle turned: the last step the page is sent, laid out region under
// region as the server sends it, holds those regions of the composed gauge.
TEST(PictureRoundTrip, ALiveStepHoldsTheMovedPartsOfTheComposedGauge) {
  const Server server;
  ASSERT_TRUE(server.running());
  // Asked without `from`, this is the starting point: its revision is the one the first step is
  // counted from.
  Server::Answer whole = server.get("/api/gauge/0.patch");
  ASSERT_EQ(whole.status, 200);
  std::string seen = whole.headers["x-revision"];
  ASSERT_EQ(server.post("/api/set", "{\"token\":390,\"value\":2200}").status, 200);

  // Steps from the revision last seen until the needle stands still.
  Server::Answer step;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Eight answers in a row with an unchanged revision, about 0.4 s, count as standing still; any
  // change starts the count again, and 20 seconds bounds the whole wait.
  for (int still = 0; still < 8 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Server::Answer a = server.get("/api/gauge/0.patch?from=" + seen);
    ASSERT_EQ(a.status, 200);
    if (a.headers["x-revision"] == seen) {
      ++still;
      continue;
    }
    still = 0;
    // Read before the answer is moved into `step`, which takes its headers along.
    seen = a.headers["x-revision"];
    step = std::move(a);
  }
  // `step` keeps its initial status 0 if no answer ever brought a new revision.
  ASSERT_EQ(step.status, 200) << "the needle never moved";
  EXPECT_NE(step.headers["x-from"], "0") << "a step, not the whole face";

  // The same change as the one posted above, on top of the cruise state; gauge 0 is expected to be
  // the Tachometer.
  VariableValues values = cruise_state();
  values[390] = 2200;
  const RgbaImage face = composed(gaugecheck::gauge("Tachometer"), values);
  const RgbaImage got = decoded(step.body);
  std::istringstream regions(step.headers["x-region"]);
  int top = 0, count = 0;
  // Each region is four numbers, its place and size on the face; in the picture sent it starts at
  // column 0 under the ones before. Heights of 30 and 20 start at rows 0 and 30.
  for (int x, y, w, h; regions >> x >> y >> w >> h; top += h, ++count) {
    SCOPED_TRACE("region " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                 std::to_string(h));
    // Checked before the rows are compared, so a region larger than the picture sent ends the test
    // instead of being read past its end.
    ASSERT_LE(top + h, got.height);
    ASSERT_LE(w, got.width);
    int differ = 0;
    for (int dy = 0; dy < h; ++dy)
      differ += std::memcmp(&got.rgba[got.offset(0, top + dy)], &face.rgba[face.offset(x, y + dy)],
                            static_cast<std::size_t>(w) * 4) != 0;
    EXPECT_EQ(differ, 0) << "rows that differ";
  }
  EXPECT_GT(count, 0);
  // The heights must add up to the whole picture, leaving no rows that belong to no region.
  EXPECT_EQ(top, got.height);
}
