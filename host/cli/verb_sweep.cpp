// gaugehost sweep MODULE GAUGE [--set NAME=FROM:TO]... [--set NAME=VALUE]...
//                 [--frames N] [--ticks N|auto] [--delay CS] [--scale N] [--trace] -o OUT.gif
//
// An animated GIF of one gauge while variables ramp FROM -> TO and back
// (sweep.h), each needle held to its own turn limit per update, each icon
// following its variable. Without a FROM:TO, every variable the gauge shows
// that --set does not hold ramps over its whole scale. --trace prints every frame's values and needle
// angles as JSON, so what the GIF shows can be checked by number.
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "cli/cli.h"
#include "draw/gif_writer.h"
#include "sim/needle_scale.h"
#include "draw/sweep.h"
#include "format/text.h"

namespace gaugehost {

namespace {

struct SweepOptions {
  std::string module, gauge, output, ticks = "1";
  std::vector<std::string> assignments;
  int frames = 48;
  int delay = 4;
  int scale = 1;
  bool trace = false;
};

// No sweep needs more; it keeps a GIF to some tens of megabytes at worst.
constexpr std::int64_t pixels_at_most = std::int64_t{1} << 27;

}  // namespace

void add_sweep_verb(CLI::App &app) {
  auto *verb = app.add_subcommand(
      "sweep",
      "Write an animated GIF of a gauge while variables ramp FROM -> TO and back, each needle "
      "turning at most its own degrees per update");
  auto o = std::make_shared<SweepOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  verb->add_option("GAUGE", o->gauge, gauge_help)->required();
  verb->add_option("--set", o->assignments,
                   "NAME=FROM:TO ramps the variable of that short name (`vars` lists them) or "
                   "token number up over the first quarter of the frames, "
                   "holds it, ramps it back over the third quarter and holds it again; "
                   "NAME=VALUE holds it at VALUE (repeatable; a variable not set is 0). Without "
                   "any FROM:TO, every variable the gauge shows that is not held ramps over its "
                   "whole scale")
      ->type_name("NAME=FROM:TO|NAME=VALUE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  verb->add_option("--frames", o->frames, "frames in the GIF, one cycle of the ramp (2 to 1000)")
      ->capture_default_str();
  verb->add_option("--ticks", o->ticks,
                   "host updates per frame (1 to 10000), or `auto`: the fewest with which every "
                   "needle keeps up with the ramp")
      ->capture_default_str();
  verb->add_option("--delay", o->delay, "hundredths of a second per frame (2 to 100)")
      ->check(CLI::Range(2, 100))
      ->capture_default_str();
  add_scale_option(verb, o->scale);
  verb->add_flag("--trace", o->trace,
                 "print each frame's update, values and needle angles (target and shown) as JSON");
  verb->add_option("-o,--output", o->output, "the GIF file to write")->required();
  verb->callback([o] {
    SweepPlan plan;
    plan.frames = o->frames;
    std::vector<std::string> held;
    for (const std::string &a : o->assignments) {
      if (a.find(':') != std::string::npos)
        plan.ramps.push_back(parse_ramp(a));
      else
        held.push_back(a);
    }
    apply_assignments(held, plan.fixed);
    const Module m = open_module(o->module, Reading::on_demand);
    const Gauge &g = require_gauge(m, o->gauge);
    gauge_scales(g);  // a needle table that is no scale says so before anything else
    // Without a FROM:TO, every variable the gauge shows that is not held.
    if (plan.ramps.empty())
      for (const SweepRamp &r : whole_scale_ramps(g))
        if (!plan.fixed.count(r.token)) plan.ramps.push_back(r);
    for (const SweepRamp &r : plan.ramps) plan.fixed.erase(r.token);

    if (o->ticks == "auto") {
      plan.ticks_per_frame = 1;
      check_sweep(g, plan);
      plan.ticks_per_frame = ticks_to_keep_up(g, plan);
    } else {
      std::size_t used = 0;
      try {
        plan.ticks_per_frame = std::stoi(o->ticks, &used);
      } catch (const std::exception &) {
        used = 0;
      }
      if (used == 0 || used != o->ticks.size())
        throw UsageError("--ticks " + o->ticks + ": expected a number of updates or `auto`");
    }
    check_sweep(g, plan);  // a ramp of a variable the gauge does not show is an error there
    warn_of_doubtful_assignments(held, m, &g);
    const std::vector<SweepFrame> frames = run_sweep(g, plan);

    ModuleBitmaps bitmaps(m.pe);
    auto icon_frames = make_icon_frame_source(m);
    std::map<int, std::vector<DrawnLayer>> drawn;
    auto draw = [&](int f) {
      const SweepFrame &frame = frames[std::size_t(f)];
      const NeedleAngles angles = frame.needle_angles();
      GaugeDrawing d = compose_gauge(g, bitmaps, frame.values, *icon_frames, &angles);
      drawn[f] = std::move(d.layers);
      return scale_up(std::move(d.image), o->scale);
    };
    const RgbaImage first = draw(0);
    if (std::int64_t{first.width} * first.height * plan.frames > pixels_at_most)
      throw UsageError(std::to_string(plan.frames) + " frames of " + std::to_string(first.width) +
                       " x " + std::to_string(first.height) + " pixels are more than " +
                       std::to_string(pixels_at_most) + " pixels; ask for fewer frames or a smaller scale");
    GifOptions gif;
    gif.delay_centiseconds = o->delay;
    write_animated_gif(o->output, plan.frames, draw, gif);
    warn_of_other_format(o->output, "GIF");

    if (!o->trace) return;
    nlohmann::ordered_json out;
    out["gauge"] = printable(g.name);
    out["frames"] = plan.frames;
    out["ticks_per_frame"] = plan.ticks_per_frame;
    out["width"] = first.width;
    out["height"] = first.height;
    nlohmann::ordered_json ramps = nlohmann::ordered_json::array();
    for (const SweepRamp &r : plan.ramps) ramps.push_back({{"token", r.token}, {"name", variable_name(r.token)}, {"from", r.from}, {"to", r.to}});
    out["ramps"] = ramps;
    const std::vector<const Element *> needles = g.needles();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SweepFrame &f : frames) {
      nlohmann::ordered_json values = nlohmann::ordered_json::object();
      for (const auto &[token, value] : f.values) values[std::to_string(token)] = value;
      nlohmann::ordered_json hands = nlohmann::ordered_json::array();
      for (std::size_t i = 0; i < f.needles.size(); ++i) {
        const SweptNeedle &n = f.needles[i];
        hands.push_back({{"element", n.element},
                         {"resource_id", needles[i]->resource_id},
                         {"token", needles[i]->variable.token},
                         {"max_degrees_per_tick", needles[i]->max_degrees_per_tick},
                         {"target", n.target},
                         {"shown", n.shown},
                         {"angle", n.angle()}});
      }
      nlohmann::ordered_json icons = nlohmann::ordered_json::array();
      for (const DrawnLayer &l : drawn[f.frame])
        if (l.kind == ElementKind::icon)
          icons.push_back({{"element", l.element}, {"value", l.value}, {"resource_id", l.resource_id}});
      list.push_back({{"frame", f.frame}, {"update", f.update}, {"values", values},
                      {"needles", hands}, {"icons", icons}});
    }
    out["trace"] = list;
    std::cout << out.dump(1) << '\n';
  });
}

}  // namespace gaugehost
