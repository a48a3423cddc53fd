// `gaugehost sweep` on the built module: GIFs of the stated frame count and
// size for every gauge; needles held to their own turn limit update by
// update (the fuel needle's 3 degrees, the altimeter's 12); frames that show
// what the trace says; icons that follow their variables; and a clear error
// for every range that cannot be swept.
#include <gtest/gtest.h>

#include <cmath>

#include "draw/gif_writer.h"
#include "draw/png_io.h"
#include "users_support.h"

using gaugehost::RgbaImage;
using nlohmann::json;

namespace {

struct Sweep {
  HostRun run;
  json trace;
  gaugehost::GifAnimation gif;
};

Sweep sweep(const users::Scratch &dir, const std::string &gauge, std::vector<std::string> more) {
  std::vector<std::string> args = {"sweep", module_path(), gauge, "--trace", "-o", dir.path("sweep.gif")};
  args.insert(args.end(), more.begin(), more.end());
  Sweep s;
  s.run = run_host(args);
  if (s.run.status == 0) {
    s.trace = json::parse(s.run.out);
    s.gif = gaugehost::read_animated_gif(dir.path("sweep.gif"));
  }
  return s;
}

// The gauge as `render` draws it at these settings, laid over the GIF's background.
RgbaImage rendered(const users::Scratch &dir, const std::string &gauge, const std::vector<std::string> &sets) {
  std::vector<std::string> args = {"render", module_path(), gauge, "-o", dir.path("render.png")};
  for (const std::string &s : sets) args.insert(args.end(), {"--set", s});
  const HostRun r = run_host(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return users::over_background(gaugehost::read_png(dir.path("render.png")), gaugehost::GifOptions{}.background);
}

double shown(const json &frame, std::size_t needle) { return frame["needles"][needle]["shown"]; }

}  // namespace

TEST(Sweep, EveryGaugeOverItsWholeScaleGivesTheFramesAskedForAtItsSize) {
  users::Scratch dir;
  for (const json &g : users::module_dump()["gauges"]) {
    const std::string name = g["name"];
    SCOPED_TRACE(name);
    const RgbaImage still = rendered(dir, name, {});
    const Sweep s = sweep(dir, name, {"--frames", "12", "--ticks", "auto", "--delay", "7"});
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.gif.frames.size(), 12u);
    EXPECT_EQ(s.trace["trace"].size(), 12u);
    EXPECT_EQ(s.gif.width, still.width);
    EXPECT_EQ(s.gif.height, still.height);
    EXPECT_EQ(s.gif.loop_count, 0);  // for ever
    for (int delay : s.gif.delays_centiseconds) EXPECT_EQ(delay, 7);
    // Every variable the gauge shows ramps; none stands still.
    EXPECT_FALSE(s.trace["ramps"].empty());
  }
}

TEST(Sweep, DefaultsAndScale) {
  users::Scratch dir;
  const Sweep plain = sweep(dir, "Tachometer", {});
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  EXPECT_EQ(plain.gif.frames.size(), 48u);
  EXPECT_EQ(plain.trace["ticks_per_frame"], 1);
  for (int delay : plain.gif.delays_centiseconds) EXPECT_EQ(delay, 4);
  const Sweep twice = sweep(dir, "Tachometer", {"--scale", "2"});
  ASSERT_EQ(twice.run.status, 0) << twice.run.err;
  EXPECT_EQ(twice.gif.width, 2 * plain.gif.width);
  EXPECT_EQ(twice.gif.height, 2 * plain.gif.height);
  EXPECT_EQ(twice.gif.frames.size(), 48u);
  // Each frame the same picture, every pixel doubled (the colours are
  // chosen again for the larger frames, so nearly, not exactly).
  for (std::size_t f : {std::size_t(0), std::size_t(20), std::size_t(47)})
    EXPECT_LT(users::mean_difference(gaugehost::scale_up(plain.gif.frames[f], 2), twice.gif.frames[f]), 1.0)
        << "frame " << f;
}

TEST(Sweep, FuelNeedleTakesFortySixUpdatesToReachTheFullStop) {
  users::Scratch dir;
  // The value reaches 1 after 25 updates, faster than 3 degrees an update
  // can follow over the scale's 137.83 degrees.
  const Sweep s = sweep(dir, "Fuel Quantity", {"--set", "389=0:1", "--frames", "100"});
  ASSERT_EQ(s.run.status, 0) << s.run.err;
  const json &trace = s.trace["trace"];
  ASSERT_EQ(trace.size(), 100u);
  ASSERT_EQ(s.trace["ticks_per_frame"], 1);
  const double stop = trace[50]["needles"][0]["target"];
  EXPECT_NEAR(stop - shown(trace[0], 0), 137.83, 0.01);
  int reached = -1, value_at_one = -1;
  for (std::size_t f = 0; f < trace.size(); ++f) {
    if (value_at_one < 0 && trace[f]["values"]["389"] == 1.0) value_at_one = int(f);
    if (reached < 0 && std::fabs(shown(trace[f], 0) - stop) < 1e-9) reached = int(f);
    if (f > 0) {
      EXPECT_LE(std::fabs(shown(trace[f], 0) - shown(trace[f - 1], 0)), 3 + 1e-9) << "frame " << f;
    }
  }
  EXPECT_EQ(value_at_one, 25);
  EXPECT_EQ(trace[reached]["update"], 46);
  EXPECT_EQ(reached, 46);

  // The frames are the trace drawn: settled at empty and at full as render
  // draws those values, and between them, lagging, at neither.
  const RgbaImage empty = rendered(dir, "Fuel Quantity", {"389=0"});
  const RgbaImage full = rendered(dir, "Fuel Quantity", {"389=1"});
  ASSERT_EQ(s.gif.frames.size(), 100u);
  EXPECT_LT(users::mean_difference(s.gif.frames[0], empty), 1.5);
  EXPECT_LT(users::mean_difference(s.gif.frames[reached], full), 1.5);
  EXPECT_GT(users::mean_difference(s.gif.frames[35], full), 3 * users::mean_difference(s.gif.frames[reached], full));
  EXPECT_GT(users::mean_difference(s.gif.frames[35], empty), 3 * users::mean_difference(s.gif.frames[0], empty));
  EXPECT_LT(users::mean_difference(s.gif.frames[99], empty), 1.5);  // back and settled
}

TEST(Sweep, AltimeterPointersMoveAtMostTwelveDegreesAFrame) {
  users::Scratch dir;
  const Sweep s = sweep(dir, "Altimeter", {"--set", "74=0:5000", "--frames", "40"});
  ASSERT_EQ(s.run.status, 0) << s.run.err;
  const json &trace = s.trace["trace"];
  ASSERT_EQ(trace.size(), 40u);
  ASSERT_EQ(trace[0]["needles"].size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE("pointer with bitmap " + std::to_string(int(trace[0]["needles"][n]["resource_id"])));
    EXPECT_EQ(trace[0]["needles"][n]["max_degrees_per_tick"], 12);
    double fastest = 0;
    for (std::size_t f = 1; f < trace.size(); ++f) {
      const double step = std::fabs(shown(trace[f], n) - shown(trace[f - 1], n));
      EXPECT_LE(step, 12 + 1e-9) << "frame " << f;
      fastest = std::max(fastest, step);
    }
    // 5000 in ten updates: the long hand and the short hand are held to the
    // limit; the disc, 18 degrees in all, is not.
    if (trace[0]["needles"][n]["resource_id"] == 4361)
      EXPECT_LT(fastest, 12.0);
    else
      EXPECT_DOUBLE_EQ(fastest, 12.0);
  }
}

TEST(Sweep, WithAutoTicksEveryNeedleKeepsUpWithTheRamp) {
  users::Scratch dir;
  for (const std::string name : {"Altimeter", "Fuel Quantity", "Vertical Speed Indicator", "Engine Temp/Press"}) {
    SCOPED_TRACE(name);
    const Sweep s = sweep(dir, name, {"--ticks", "auto", "--frames", "32"});
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_GT(s.trace["ticks_per_frame"], 1);
    for (const json &frame : s.trace["trace"])
      for (const json &n : frame["needles"])
        EXPECT_NEAR(double(n["shown"]), double(n["target"]), 1e-6) << "frame " << frame["frame"];
  }
}

TEST(Sweep, IconsFollowTheirVariables) {
  users::Scratch dir;
  // Twelve frames: the ramp takes three updates, so 0, 1, 2, 3 exactly.
  const Sweep selector = sweep(dir, "Fuel-Selector", {"--set", "307=0:3", "--frames", "12"});
  ASSERT_EQ(selector.run.status, 0) << selector.run.err;
  // The selector's frame callback: off, both, left, right.
  const std::map<double, int> pointer = {{0, 8451}, {1, 8454}, {2, 8452}, {3, 8453}};
  for (int f = 0; f < 4; ++f) {
    const json &frame = selector.trace["trace"][f];
    EXPECT_EQ(frame["values"]["307"], double(f));
    EXPECT_EQ(frame["icons"][0]["resource_id"], pointer.at(f)) << "frame " << f;
  }
  const Sweep gear = sweep(dir, "Landing Gear", {"--set", "331=0:1", "--frames", "8"});
  ASSERT_EQ(gear.run.status, 0) << gear.run.err;
  EXPECT_EQ(gear.trace["trace"][0]["icons"][0]["resource_id"], 8195);  // up
  EXPECT_EQ(gear.trace["trace"][3]["icons"][0]["resource_id"], 8196);  // down, held
  // And the GIF shows them: the lever down in frame 3 as render draws it.
  EXPECT_LT(users::mean_difference(gear.gif.frames[3], rendered(dir, "Landing Gear", {"331=1"})), 1.0);
  EXPECT_LT(users::mean_difference(gear.gif.frames[0], rendered(dir, "Landing Gear", {"331=0"})), 1.0);
}

TEST(Sweep, HeldVariablesStayPutAndTheRestRampOverTheirWholeScale) {
  users::Scratch dir;
  // Needles in drawing order: 416 the upper dial, 418 lower right, 425 lower left.
  for (const std::vector<std::string> &more :
       {std::vector<std::string>{"--set", "416=491:763", "--set", "418=20000", "--set", "425=3000"},
        {"--set", "418=20000"}}) {
    const Sweep s = sweep(dir, "Engine Temp/Press", more);
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    const json &ramps = s.trace["ramps"];
    if (more.size() == 2) {
      // The whole scale of each table not held: 491 to 763, and 0 to 6291
      // on the table whose values fall.
      ASSERT_EQ(ramps.size(), 2u);
      EXPECT_EQ(ramps[0], json({{"token", 416}, {"name", "engine_temp"}, {"from", 491.0}, {"to", 763.0}}));
      EXPECT_EQ(ramps[1], json({{"token", 425}, {"name", "pressure_3"}, {"from", 0.0}, {"to", 6291.0}}));
    } else {
      ASSERT_EQ(ramps.size(), 1u);
    }
    for (const json &frame : s.trace["trace"]) {
      EXPECT_EQ(frame["values"]["418"], 20000.0);
      EXPECT_EQ(frame["needles"][1]["shown"], s.trace["trace"][0]["needles"][1]["shown"]);
    }
  }
}

struct BadSweep {
  std::vector<std::string> args;
  const char *message;
};

TEST(Sweep, RangesAndCountsThatCannotBeSweptAreUsageErrors) {
  const std::vector<BadSweep> cases = {
      {{"--set", "389=1:1"}, "FROM and TO are the same"},
      {{"--set", "389=0.5:0.50"}, "FROM and TO are the same"},
      {{"--set", "389=a:1"}, "FROM \"a\" is not a finite number"},
      {{"--set", "389=0:"}, "TO \"\" is not a finite number"},
      {{"--set", "389=0:inf"}, "not a finite number"},
      {{"--set", "389=0:1:2"}, "one FROM:TO range"},
      {{"--set", "=0:1"}, "expected TOKEN=FROM:TO"},
      {{"--set", "x389=0:1"}, "no variable named \"x389\""},
      {{"--set", "389x=0:1"}, "is not a 32-bit number"},
      {{"--set", "390=0:3000"}, "shows no variable 390 (it shows 389)"},
      {{"--set", "389=0:1", "--set", "389=1:0"}, "ramped twice"},
      {{"--set", "389=0:1", "--frames", "1"}, "2 to 1000 frames"},
      {{"--set", "389=0:1", "--frames", "1001"}, "2 to 1000 frames"},
      {{"--set", "389=0:1", "--ticks", "0"}, "1 to 10000 updates per frame"},
      {{"--set", "389=0:1", "--ticks", "fast"}, "expected a number of updates or `auto`"},
      {{"--set", "389=0:1", "--frames", "1000", "--ticks", "10000"}, "more than 2000000 updates"},
      {{"--set", "389=0:1", "--frames", "1000", "--scale", "8"}, "pixels; ask for fewer frames"},
      {{"--set", "389=0:1", "--delay", "0"}, "--delay"},
  };
  users::Scratch dir;
  for (const BadSweep &c : cases) {
    std::vector<std::string> args = {"sweep", module_path(), "Fuel Quantity", "-o", dir.path("bad.gif")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(users::file_exists(dir.path("bad.gif")));
  }
  // With its one variable held, a gauge has nothing left to sweep.
  const HostRun none = run_host({"sweep", module_path(), "Volt/Amp", "--set", "752=28", "-o", dir.path("bad.gif")});
  EXPECT_EQ(none.status, 1) << none.err;
  EXPECT_NE(none.err.find("shows no variable that has a scale to sweep (it shows 752)"), std::string::npos) << none.err;
  EXPECT_FALSE(users::file_exists(dir.path("bad.gif")));
}
