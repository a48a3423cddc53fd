// The cockpit controls through the installed gaugehost on the built module:
// `dump --json` against the tables of both gauges, `click` at every box's
// corners and just outside them, and end to end a click's value written back
// into the pointer's token, rendered, showing the frame that points into the
// box that was clicked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "dump_tables.h"
#include "format/errors.h"
#include "draw/png_io.h"
#include "format/records.h"
#include "gauge_checks.h"
#include "run_host.h"

namespace {

using nlohmann::json;

using gaugecheck::bitmap;

using dumptables::dump_case_name;
using dumptables::dumped_gauge;
using dumptables::DumpCase;
using dumptables::expect_reads_like_table;
using dumptables::expected_table;
using dumptables::faults_against;

const std::string module_file = module_path();

using Outcome = HostRun;

Outcome run(const std::vector<std::string> &args) { return run_host(args); }

// The prefix counts only at the start of a line: rfind with position 0 tries that one place and no
// other. Callers therefore end a prefix with a space, so that "area " cannot match a longer word.
// Matching lines are returned whole and in output order, and an empty result means none matched.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

const json &dump() { return dumptables::module_dump(); }

class Dumped : public ::testing::TestWithParam<DumpCase> {};

TEST_P(Dumped, RecordsReadLikeTheTable) {
  expect_reads_like_table(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Controls, Dumped,
                         ::testing::Values(DumpCase{"Landing Gear", "landing_gear.json"},
                                           DumpCase{"Fuel-Selector", "fuel_selector.json"}),
                         dump_case_name);

// The comparison itself finds what differs: a dump with one field changed
// in each of a few ways no longer reads like the table.
TEST(Dumped, ComparisonCatchesAChangedField) {
  const json want = expected_table("fuel_selector.json");
  // The unchanged dump has to agree with the table first. If it already had faults, a non-empty
  // list after each change below would prove nothing.
  ASSERT_TRUE(faults_against(dump(), "Fuel-Selector", want).empty());
  struct Change {
    const char *what;
    void (*apply)(json &gauge);
  };
  // Indices count from 0: entry 2 is the area at place 3, whose box is 4, 38, 80, 80, so writing
  // 81 to box[2] widens it by one pixel. The lambdas capture nothing, which is what lets them
  // convert to the plain function pointer in Change.
  const Change changes[] = {
      {"a box one pixel wider", [](json &g) { g["mouse_areas"]["entries"][2]["box"][2] = 81; }},
      {"a handler moved out of the code", [](json &g) { g["mouse_areas"]["entries"][1]["handler"] = 16; }},
      {"the pointer's token", [](json &g) { g["elements"][1]["variable"]["token"] = 308; }},
      {"a frame missing", [](json &g) { g["elements"][1]["frames"].erase(3); }},
      {"the icon naming another gauge", [](json &g) { g["elements"][1]["gauge"] = 1; }},
      {"a failure list", [](json &g) { g["elements"][0]["failure_list"].push_back({{"code", 20}}); }},
      {"a routine of its own", [](json &g) { g["routines"][3] = 0; }},
  };
  for (const Change &c : changes) {
    // A fresh copy for each change, so that the changes do not add up and the dump the other tests
    // read stays as it was.
    json d = dump();
    // Only the selector is altered. If no gauge had that name the copy would stay equal to the
    // dump, and the check below would fail rather than pass unnoticed.
    for (json &g : d["gauges"])
      if (g["name"] == "Fuel-Selector") c.apply(g);
    EXPECT_FALSE(faults_against(d, "Fuel-Selector", want).empty()) << c.what;
  }
}

TEST(Dumped, EachSelectorBoxHasItsOwnHandler) {
  const json &areas = dumped_gauge(dump(), "Fuel-Selector").at("mouse_areas").at("entries");
  const json &gear = dumped_gauge(dump(), "Landing Gear").at("mouse_areas").at("entries");
  // Entries 1 to 4 are the areas at places 2 to 5; entry 0 has no clickable box in the table below
  // and is left out. Comparing each entry with the earlier ones covers all six pairs once, and
  // each is also compared with the gear's handler.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NE(areas[i]["handler"], gear[1]["handler"]) << "selector area " << i + 1;
    for (int j = 1; j < i; ++j) EXPECT_NE(areas[i]["handler"], areas[j]["handler"]) << i + 1 << " and " << j + 1;
  }
}

// --- Clicks ------------------------------------------------------------------

// A box as the records give it: x, y, width, height; it holds x to x + w - 1.
struct ClickBox {
  const char *gauge;
  int place;  // its place in the gauge's mouse-area list, from 1
  int x, y, w, h;
  const char *event;  // the send_event line its handler prints
};

// The order matters: the named click cases and the positions table point at these entries by
// index. The values sent do not follow the places: place 3 sends 2, place 4 sends 3 and place 5
// sends 1.
const ClickBox click_boxes[] = {
    {"Landing Gear", 2, 10, 10, 230, 230, "send_event 65570 0"},
    {"Fuel-Selector", 2, 75, 143, 100, 100, "send_event 65962 0"},
    {"Fuel-Selector", 3, 4, 38, 80, 80, "send_event 65962 2"},
    {"Fuel-Selector", 4, 164, 41, 80, 80, "send_event 65962 3"},
    {"Fuel-Selector", 5, 100, 0, 50, 75, "send_event 65962 1"},
};

struct ClickCase {
  std::string gauge;
  int x, y;
  const ClickBox *box;  // null: no handler
  std::string why;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter of a failed
// case. Without it the struct would be printed as raw bytes.
void PrintTo(const ClickCase &c, std::ostream *os) {
  *os << c.gauge << " (" << c.x << ", " << c.y << ") " << c.why;
}

// The far edges are exclusive: the gear box at x 10 with width 230 holds 239 but not 240. No two
// boxes of one gauge overlap, so the order of the search does not affect the answer.
const ClickBox *box_at(const std::string &gauge, int x, int y) {
  for (const ClickBox &b : click_boxes)
    if (gauge == b.gauge && x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return &b;
  return nullptr;
}

// Each box's four corners, and for each corner the two points one pixel
// outside it; then the points the descriptions name.
std::vector<ClickCase> click_cases() {
  std::vector<ClickCase> cases;
  for (const ClickBox &b : click_boxes) {
    // The last pixels inside the box, hence the minus 1: for the gear box x1 is 10 + 230 - 1 =
    // 239.
    const int x1 = b.x + b.w - 1, y1 = b.y + b.h - 1;
    // Each row is a corner followed by the direction that leads out of the box there. The two
    // outside points move along one axis each, so a wrong edge shows up by itself and not mixed
    // with the other one.
    for (auto [cx, cy, ox, oy] : {std::array{b.x, b.y, -1, -1}, std::array{x1, b.y, 1, -1},
                                  std::array{b.x, y1, -1, 1}, std::array{x1, y1, 1, 1}}) {
      cases.push_back({b.gauge, cx, cy, &b, "corner"});
      // The expected box is looked up rather than taken as null, because a point just outside one
      // box could lie in a neighbour if the boxes were moved closer together.
      cases.push_back({b.gauge, cx + ox, cy, box_at(b.gauge, cx + ox, cy), "beside a corner"});
      // The top box starts at y 0, so the points above its upper corners have y = -1. That
      // negative number goes to the command as it is, and the click must still succeed with no
      // handler called.
      cases.push_back({b.gauge, cx, cy + oy, box_at(b.gauge, cx, cy + oy), "beside a corner"});
    }
  }
  const ClickBox *gear = &click_boxes[0];
  // These expectations are written by hand and do not go through box_at, so they also check the
  // box table itself. For example, (126, 75) must miss the top box, whose last row is 74.
  const std::vector<ClickCase> named = {
      {"Landing Gear", 126, 126, gear, "the middle"},
      {"Landing Gear", 9, 126, nullptr, "the 10 px margin on the left"},
      {"Landing Gear", 0, 126, nullptr, "the left edge"},
      {"Landing Gear", 126, 9, nullptr, "the 10 px margin at the top"},
      {"Landing Gear", 240, 126, nullptr, "the 11 px margin on the right"},
      {"Landing Gear", 250, 126, nullptr, "the right edge"},
      {"Landing Gear", 126, 240, nullptr, "the 11 px margin at the bottom"},
      {"Landing Gear", 250, 250, nullptr, "the bottom right corner"},
      {"Landing Gear", 226, 64, gear, "the knob, lever up"},
      {"Landing Gear", 226, 186, gear, "the knob, lever down"},
      {"Fuel-Selector", 126, 126, nullptr, "the face centre"},
      {"Fuel-Selector", 40, 200, nullptr, "the lower half, left of the off box"},
      {"Fuel-Selector", 215, 190, nullptr, "the lower half, right of the off box"},
      {"Fuel-Selector", 126, 75, nullptr, "the middle sector just below the top box"},
      {"Fuel-Selector", 126, 100, nullptr, "the middle sector above the hub"},
      {"Fuel-Selector", 105, 90, nullptr, "the middle sector, left"},
      {"Fuel-Selector", 148, 110, nullptr, "the middle sector, right"},
      {"Fuel-Selector", 126, 60, &click_boxes[4], "the top box's middle"},
      {"Fuel-Selector", 40, 78, &click_boxes[2], "over ЛЕВЫЙ"},
      {"Fuel-Selector", 204, 80, &click_boxes[3], "over ПРАВЫЙ"},
      {"Fuel-Selector", 126, 190, &click_boxes[1], "below the hub"},
  };
  cases.insert(cases.end(), named.begin(), named.end());
  return cases;
}

class Click : public ::testing::TestWithParam<ClickCase> {};

TEST_P(Click, CallsTheHandlerOfItsBoxOrNone) {
  const ClickCase &c = GetParam();
  const Outcome r = run({"click", module_file, c.gauge, std::to_string(c.x), std::to_string(c.y)});
  // A click that hits no box is an ordinary outcome and also exits with 0; only the output tells
  // the two apart.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto events = lines_starting(r.out, "send_event ");
  EXPECT_TRUE(lines_starting(r.out, "service ").empty()) << "a service besides send_event:\n" << r.out;
  // With no box there is no record to look up, so this branch must return before c.box is
  // dereferenced below.
  if (!c.box) {
    EXPECT_NE(r.out.find("no handler called"), std::string::npos) << r.out;
    EXPECT_TRUE(events.empty()) << r.out;
    EXPECT_TRUE(lines_starting(r.out, "area ").empty()) << r.out;
    return;
  }
  // The area of the box, naming the handler the records give it.
  const json &area = dumped_gauge(dump(), c.gauge).at("mouse_areas").at("entries").at(c.box->place - 1);
  // The printed place counts from 1, while the JSON list was indexed with place - 1. For the gear
  // box the line has to begin with: area 2 of "Landing Gear".
  const std::string area_line = "area " + std::to_string(c.box->place) + " of \"" + c.gauge + "\"";
  const auto areas = lines_starting(r.out, "area ");
  ASSERT_EQ(areas.size(), 1u) << r.out;
  EXPECT_EQ(areas[0].rfind(area_line, 0), 0u) << areas[0];
  EXPECT_NE(areas[0].find("handler " + gaugehost::hex(area.at("handler").get<std::uint64_t>())), std::string::npos)
      << areas[0];
  // Comparing whole vectors checks the number of lines as well as their text, so a repeated or
  // additional event fails here.
  EXPECT_EQ(events, std::vector<std::string>{c.box->event}) << "exactly one event per click:\n" << r.out;
  EXPECT_EQ(lines_starting(r.out, "result "), std::vector<std::string>{"result 1"}) << r.out;
}

// No name generator is given, so cases are named by their position: 12 for each of the five boxes,
// then the named ones. Inserting a case shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Controls, Click, ::testing::ValuesIn(click_cases()));

TEST(Click, TwiceInTheSameBoxSendsTheSameEventTwice) {
  for (const ClickBox &b : click_boxes) {
    for (int i = 0; i < 2; ++i) {
      const Outcome r = run({"click", module_file, b.gauge, std::to_string(b.x + b.w / 2),
                             std::to_string(b.y + b.h / 2)});
      EXPECT_EQ(lines_starting(r.out, "send_event "), std::vector<std::string>{b.event}) << b.gauge << "\n"
                                                                                           << r.out;
    }
  }
}

// --- End to end: click, write the value back, render -------------------------

gaugehost::RgbaImage render(const std::string &gauge, const std::string &setting) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // picture. Within one process the path is reused, so each render must be read before the next
  // begins.
  const std::string path =
      ::testing::TempDir() + "controls_render_" + std::to_string(getpid()) + ".png";
  const Outcome r = run({"render", module_file, gauge, "--set", setting, "-o", path});
  // A function that returns a value cannot use ASSERT_EQ, so a failed run is reported by throwing,
  // which GoogleTest counts as a failure of the calling test.
  if (r.status != 0) throw std::runtime_error("gaugehost render failed: " + r.err);
  gaugehost::RgbaImage image = gaugehost::read_png(path);
  std::remove(path.c_str());
  return image;
}

// Where the face and one frame, laid over it at (0, 0), differ from the
// rendered picture: the first such pixel, if any.
std::optional<std::string> differs_from(const gaugehost::RgbaImage &got, std::uint32_t face_id,
                                        std::uint32_t frame_id) {
  const gaugehost::IndexedImage &face = bitmap(face_id), &frame = bitmap(frame_id);
  // Only the face's size is compared with the picture. The frame is then read at the same
  // coordinates, so it has to cover at least the face's area.
  if (got.width != face.width || got.height != face.height)
    return "rendered " + std::to_string(got.width) + " x " + std::to_string(got.height);
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const std::uint8_t top = frame.index(x, y), bottom = face.index(x, y);
      const std::uint8_t *px = &got.rgba[got.offset(x, y)];
      bool same;
      // Index 0 is see-through in both bitmaps. Where both have it, only alpha 0 is required and
      // the colour is ignored; elsewhere the frame's colour wins over the face's and must match
      // exactly at full opacity, with no blending allowed.
      if (top == 0 && bottom == 0) {
        same = px[3] == 0;
      } else {
        const gaugehost::Rgb c = top ? frame.palette[top] : face.palette[bottom];
        same = px[0] == c.r && px[1] == c.g && px[2] == c.b && px[3] == 255;
      }
      if (!same) return "pixel " + std::to_string(x) + ", " + std::to_string(y);
    }
  return std::nullopt;
}

// The pointer's tip in a rendered selector: of the pixels where the picture
// is not the bare face, the tail reaches farthest from the centre; the tip
// is what lies farthest the other way. Its pixels within 6 px of its end.
std::vector<std::pair<int, int>> tip_pixels(const gaugehost::RgbaImage &got) {
  const gaugehost::IndexedImage &face = bitmap(8448);
  std::vector<std::pair<int, int>> pointer;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const std::uint8_t *px = &got.rgba[got.offset(x, y)];
      const gaugehost::Rgb c = face.palette[face.index(x, y)];
      if (px[0] != c.r || px[1] != c.g || px[2] != c.b) pointer.push_back({x, y});
    }
  // Finds the pixel farthest from the centre (126, 126) and keeps the unit vector pointing the
  // opposite way. If that pixel were (126, 226), r would be 100 and the direction (0, -1),
  // straight up. Starting at -1 lets the first pixel be taken whatever its distance.
  double tail = -1, ux = 0, uy = 0;
  for (auto [x, y] : pointer) {
    const double r = std::hypot(x - 126.0, y - 126.0);
    if (r > tail) tail = r, ux = -(x - 126.0) / r, uy = -(y - 126.0) / r;
  }
  double reach = 0;
  for (auto [x, y] : pointer) reach = std::max(reach, (x - 126.0) * ux + (y - 126.0) * uy);
  std::vector<std::pair<int, int>> tip;
  for (auto [x, y] : pointer) {
    // The pixel's offset from the centre is split into a part along the pointer and a part at
    // right angles to it. The limit on the second part drops pixels that reach far enough forward
    // but lie well off the axis.
    const double along = (x - 126.0) * ux + (y - 126.0) * uy, across = (x - 126.0) * -uy + (y - 126.0) * ux;
    if (along >= reach - 6 && std::abs(across) < 12) tip.push_back({x, y});
  }
  return tip;
}

struct Position {
  const char *name;
  const ClickBox *box;
  int value;          // what the click sends
  // The bitmap's resource id, not a frame number. The ids do not rise with the value: value 1
  // shows 8454, while 2 and 3 show 8452 and 8453.
  std::uint32_t frame_id;
};

const Position positions[] = {
    {"off", &click_boxes[1], 0, 8451},
    {"left", &click_boxes[2], 2, 8452},
    {"right", &click_boxes[3], 3, 8453},
    {"both", &click_boxes[4], 1, 8454},
};

TEST(EndToEnd, AClickInEachBoxShowsThePointerInThatBox) {
  for (const Position &p : positions) {
    SCOPED_TRACE(p.name);
    const ClickBox &b = *p.box;
    // A point near the lower left corner, 10 px in from both edges: (85, 233) for the off box and
    // (110, 65) for the top one.
    const Outcome click = run({"click", module_file, "Fuel-Selector", std::to_string(b.x + 10),
                               std::to_string(b.y + b.h - 10)});
    const auto events = lines_starting(click.out, "send_event 65962 ");
    ASSERT_EQ(events.size(), 1u) << click.out;
    // What is left is the value as text, and that same text goes into the render setting. The
    // picture thus depends on what the click really sent, not on the table.
    const std::string sent = events[0].substr(std::string("send_event 65962 ").size());
    EXPECT_EQ(sent, std::to_string(p.value));

    // The host sets the selector to what was sent; token 307 reads it back.
    const gaugehost::RgbaImage shown = render("Fuel-Selector", "307=" + sent);
    const std::optional<std::string> off_frame = differs_from(shown, 8448, p.frame_id);
    // The message is built only when the check fails, so the optional is dereferenced only when it
    // holds a difference.
    EXPECT_FALSE(off_frame) << "not the face with bitmap " << p.frame_id << ": " << *off_frame;
    const auto tip = tip_pixels(shown);
    // An empty tip would let the loop below pass without checking anything, as would happen if the
    // picture were the bare face.
    EXPECT_GE(tip.size(), 6u);
    for (auto [x, y] : tip)
      EXPECT_TRUE(x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h)
          << "tip pixel " << x << ", " << y << " outside the box clicked";
  }
}

TEST(EndToEnd, ValuesPastThreeShowTheBothTanksImage) {
  struct Case {
    const char *setting;
    std::uint32_t frame_id;
  };
  // Only 0, 2 and 3 have images of their own here; 1, values above 3 and the negative one all give
  // 8454.
  for (const Case &c : {Case{"307=4", 8454}, Case{"307=255", 8454}, Case{"307=-1", 8454},
                        Case{"307=1", 8454}, Case{"307=0", 8451}, Case{"307=2", 8452}, Case{"307=3", 8453}}) {
    const std::optional<std::string> off = differs_from(render("Fuel-Selector", c.setting), 8448, c.frame_id);
    EXPECT_FALSE(off) << c.setting << ": not bitmap " << c.frame_id << " over the face: " << *off;
  }
}

TEST(EndToEnd, GearVariableChoosesTheLeverFrame) {
  struct Case {
    const char *setting;
    std::uint32_t frame_id;
  };
  for (const Case &c : {Case{"331=0", 8195}, Case{"331=1", 8196}}) {
    // One picture is compared with both frames. Matching the expected one alone would not show
    // that the variable has an effect if the two bitmaps looked alike.
    const gaugehost::RgbaImage shown = render("Landing Gear", c.setting);
    const std::optional<std::string> off = differs_from(shown, 8192, c.frame_id);
    EXPECT_FALSE(off) << c.setting << ": not bitmap " << c.frame_id << " over the face: " << *off;
    // And not the other frame.
    EXPECT_TRUE(differs_from(shown, 8192, c.frame_id == 8195 ? 8196 : 8195)) << c.setting;
  }
}

}  // namespace
