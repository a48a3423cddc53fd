// What gaugehost costs for a user: opening and decoding the module, one
// needle angle, drawing one gauge and the whole panel; and beside them the
// same gauge composed by ImageMagick from the same layers, measured in the
// same run, with the ratio a user would compare.
//
// Run: render_bench [--benchmark_filter=...]; the module is the one built
// beside this program, or the path in KVL_MODULE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"
#include "draw/compose.h"
#include "sim/needle.h"
#include "draw/png_io.h"
#include "format/records.h"

using namespace gaugehost;
using namespace bench;

namespace {

constexpr const char *imagemagick = "/usr/bin/convert-im6.q16";
constexpr const char *gauge_name = "Tachometer";
constexpr double rpm = 2600;

std::string module_path() {
  const char *env = std::getenv("KVL_MODULE");
  return env ? env : KVL_MODULE_PATH;
}

const Module &module() {
  static const Module m = open_module(module_path());
  return m;
}

const Gauge &gauge() { return *module().records.find_gauge(gauge_name); }

std::filesystem::path work_dir() {
  static const auto dir = [] {
    auto d = std::filesystem::temp_directory_path() / "gaugehost-render-bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Per-iteration wall time of the process benchmarks, for the ratios.
double imagemagick_seconds = 0;

double mean_seconds(std::chrono::steady_clock::duration total, benchmark::IterationCount n) {
  return std::chrono::duration<double>(total).count() / static_cast<double>(n);
}

// Times the loop body by wall clock and reports how many times faster it
// ran than the ImageMagick composite measured earlier in this run.
template <typename Body>
void timed_against_imagemagick(benchmark::State &state, Body body) {
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::steady_clock::now() - start;
  }
  if (imagemagick_seconds > 0)
    state.counters["imagemagick_over_this"] = imagemagick_seconds / mean_seconds(total, state.iterations());
}

// The gauge's layers as RGBA PNG files (index 0 see-through), and the
// ImageMagick command that composes them as gaugehost does, as its words.
std::vector<std::string> imagemagick_command() {
  ModuleBitmaps bitmaps(module().pe);
  std::vector<std::string> cmd = {imagemagick};
  int layer = 0;
  for (const Element &e : gauge().elements_in_order) {
    const IndexedImage *image = bitmaps.find(e.resource_id);
    if (!image) return {};
    RgbaImage rgba(image->width, image->height);
    draw_image(rgba, *image, 0, 0);
    const std::string file = (work_dir() / ("layer" + std::to_string(layer++) + ".png")).string();
    write_png(rgba, file);
    if (e.kind == ElementKind::static_image) {
      cmd.push_back(file);
    } else {
      const double angle = needle_direction(e, {{e.variable.token, rpm}});
      char distort[160];
      std::snprintf(distort, sizeof distort, "%d,%d 1 %.3f %d,%d", e.pivot.x, e.pivot.y, angle - 90,
                    e.position.x, e.position.y);
      cmd.insert(cmd.end(), {"(", file, "-background", "none", "-virtual-pixel", "transparent", "+distort", "SRT",
                             distort, ")"});
    }
  }
  cmd.insert(cmd.end(), {"-background", "none", "-layers", "flatten", (work_dir() / "imagemagick.png").string()});
  return cmd;
}

std::vector<std::string> gaugehost_render_command() {
  return {KVL_HOST_PATH, "render", module_path(), gauge_name, "--set", "390=2600", "-o",
          (work_dir() / "process.png").string()};
}

void BM_ImageMagickComposite(benchmark::State &state) {
  const std::vector<std::string> cmd = imagemagick_command();
  if (cmd.empty() || !std::filesystem::exists(imagemagick)) {
    state.SkipWithError("no bitmaps in the module, or no ImageMagick");
    return;
  }
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_process(cmd)) state.SkipWithError("ImageMagick failed");
    total += std::chrono::steady_clock::now() - start;
  }
  imagemagick_seconds = mean_seconds(total, state.iterations());
}
// First, so that every later figure can be set beside it.
BENCHMARK(BM_ImageMagickComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAndDecode(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(open_module(module_path()));
}
BENCHMARK(BM_OpenAndDecode)->Unit(benchmark::kMicrosecond);

void BM_NeedleAngle(benchmark::State &state) {
  const Element *hand = gauge().needles().at(1);
  const VariableValues values = {{hand->variable.token, rpm}};
  for (auto _ : state) benchmark::DoNotOptimize(needle_direction(*hand, values));
}
BENCHMARK(BM_NeedleAngle);

// Compose only: bitmaps already decoded, nothing written.
void BM_ComposeGauge(benchmark::State &state) {
  ModuleBitmaps bitmaps(module().pe);
  VariableFrameSource frames;
  const VariableValues values = {{390, rpm}};
  timed_against_imagemagick(state, [&] { benchmark::DoNotOptimize(compose_gauge(gauge(), bitmaps, values, frames)); });
}
BENCHMARK(BM_ComposeGauge)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The gauge's PNG file alone.
void BM_WritePng(benchmark::State &state) {
  ModuleBitmaps bitmaps(module().pe);
  VariableFrameSource frames;
  const RgbaImage image = compose_gauge(gauge(), bitmaps, {{390, rpm}}, frames).image;
  const std::string out = (work_dir() / "write.png").string();
  for (auto _ : state) write_png(image, out);
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMicrosecond);

// The PNG's bytes alone, nothing written: the gauge, and the panel sheet
// (`gaugehost panel`'s own picture, read back), with the compressed size
// beside the time.
RgbaImage panel_sheet_picture() {
  const std::string file = (work_dir() / "encode-panel.png").string();
  if (!run_process({KVL_HOST_PATH, "panel", module_path(), "-o", file})) return {};
  return read_png(file);
}

void BM_EncodePng(benchmark::State &state) {
  ModuleBitmaps bitmaps(module().pe);
  VariableFrameSource frames;
  const RgbaImage image =
      state.range(0) ? panel_sheet_picture() : compose_gauge(gauge(), bitmaps, {{390, rpm}}, frames).image;
  if (image.width == 0) {
    state.SkipWithError("gaugehost panel failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) bytes = encode_png(image).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)->ArgName("panel")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What `gaugehost render` does, inside one process: read the module, decode
// it and its bitmaps, compose, write the PNG.
void BM_RenderGaugeToPng(benchmark::State &state) {
  const std::string out = (work_dir() / "host.png").string();
  const VariableValues values = {{390, rpm}};
  timed_against_imagemagick(state, [&] {
    const Module m = open_module(module_path());
    ModuleBitmaps bitmaps(m.pe);
    VariableFrameSource frames;
    write_png(compose_gauge(*m.records.find_gauge(gauge_name), bitmaps, values, frames).image, out);
  });
}
BENCHMARK(BM_RenderGaugeToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every gauge of the module composed, as the panel sheet needs them.
void BM_ComposeAllGauges(benchmark::State &state) {
  ModuleBitmaps bitmaps(module().pe);
  VariableFrameSource frames;
  const VariableValues values = {{390, rpm}, {74, 1500}, {389, 0.7}};
  for (auto _ : state)
    for (const Gauge &g : module().records.gauges)
      benchmark::DoNotOptimize(compose_gauge(g, bitmaps, values, frames));
}
BENCHMARK(BM_ComposeAllGauges)->Unit(benchmark::kMillisecond);

// `gaugehost render` as a process, as a user runs it: the whole-process
// counterpart of the ImageMagick command, and the ratio between them.
void BM_GaugehostRenderProcess(benchmark::State &state) {
  const std::vector<std::string> cmd = gaugehost_render_command();
  timed_against_imagemagick(state, [&] {
    if (!run_process(cmd)) state.SkipWithError("gaugehost render failed");
  });
}
BENCHMARK(BM_GaugehostRenderProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two processes in turn, ImageMagick then gaugehost, and the ratio of
// each pair's times: a machine whose speed drifts (other builds starting
// and stopping) moves both of a pair alike, so the median ratio holds
// where two separate means would not. The time is gaugehost's alone.
void BM_RenderPairedWithImageMagick(benchmark::State &state) {
  const std::vector<std::string> im = imagemagick_command(), host = gaugehost_render_command();
  if (im.empty() || !std::filesystem::exists(imagemagick)) {
    state.SkipWithError("no bitmaps in the module, or no ImageMagick");
    return;
  }
  std::vector<double> ratios, host_seconds, im_seconds;
  bool ok = true;
  for (auto _ : state) {
    const double a = seconds_of(im, ok);
    const double b = seconds_of(host, ok);
    state.SetIterationTime(b);
    ratios.push_back(a / b);
    host_seconds.push_back(b);
    im_seconds.push_back(a);
  }
  if (!ok) state.SkipWithError("a process failed");
  state.counters["imagemagick_over_this_median"] = median(ratios);
  state.counters["imagemagick_over_this_min"] = minimum(ratios);
  state.counters["gaugehost_ms_median"] = 1000 * median(host_seconds);
  state.counters["gaugehost_ms_min"] = 1000 * minimum(host_seconds);
  state.counters["imagemagick_ms_median"] = 1000 * median(im_seconds);
}
BENCHMARK(BM_RenderPairedWithImageMagick)->Iterations(40)->Unit(benchmark::kMillisecond)->UseManualTime();

// `gaugehost list` as a process: the cheapest verb, so nearly all start-up.
void BM_GaugehostListProcess(benchmark::State &state) {
  const std::vector<std::string> cmd = {KVL_HOST_PATH, "list", module_path()};
  std::vector<double> seconds;
  bool ok = true;
  for (auto _ : state) {
    const double s = seconds_of(cmd, ok);
    state.SetIterationTime(s);
    seconds.push_back(s);
  }
  if (!ok) state.SkipWithError("gaugehost list failed");
  state.counters["ms_median"] = 1000 * median(seconds);
  state.counters["ms_min"] = 1000 * minimum(seconds);
}
BENCHMARK(BM_GaugehostListProcess)->Iterations(40)->Unit(benchmark::kMillisecond)->UseManualTime();

// `gaugehost render` of a module file that is not there: the one-line
// error and exit status 2, through the exception that carries it. The
// first exception thrown in a process must not cost more than the rest.
void BM_GaugehostRefusalProcess(benchmark::State &state) {
  const std::vector<std::string> cmd = {KVL_HOST_PATH, "render", (work_dir() / "no-such-module.gau").string(),
                                        gauge_name, "-o", (work_dir() / "refused.png").string()};
  std::vector<double> seconds;
  bool ok = true;
  for (auto _ : state) {
    const double s = seconds_of(cmd, ok, 2);
    state.SetIterationTime(s);
    seconds.push_back(s);
  }
  if (!ok) state.SkipWithError("gaugehost render of a missing module did not exit 2");
  state.counters["ms_median"] = 1000 * median(seconds);
}
BENCHMARK(BM_GaugehostRefusalProcess)->Iterations(40)->Unit(benchmark::kMillisecond)->UseManualTime();

// `gaugehost panel` as a process: every gauge on the labelled sheet.
void BM_GaugehostPanelProcess(benchmark::State &state) {
  const std::vector<std::string> cmd = {KVL_HOST_PATH, "panel", module_path(), "-o",
                                        (work_dir() / "panel.png").string()};
  for (auto _ : state)
    if (!run_process(cmd)) state.SkipWithError("gaugehost panel failed");
}
BENCHMARK(BM_GaugehostPanelProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
