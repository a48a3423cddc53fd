// The pilot's screen: one `gaugehost screen` of a 30-gauge panel at
// 1920 x 1080 as a user runs it, by day and by night, and inside one
// process the screen drawn and its PNG encoded, to say where the time goes.
// Everything runs on one core: the program pins itself to the first core
// it may use before it starts, and the processes it starts inherit that.
//
// The panel, made in a temporary folder: a main panel of 24 gauges on a
// 1024 x 768 24-bit bitmap (the windscreen black, see-through) across the
// bottom, and a radio stack of 6 at the top right, both from the built
// module.
//
// Run: screen_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bmp_file.h"
#include "draw/png_io.h"
#include "draw/screen.h"
#include "panel/panel_paths.h"
#include "sim/variables.h"

using namespace gaugehost;
namespace fs = std::filesystem;

namespace {

const char *const gauges[] = {"Airspeed",     "Altimeter",     "Vertical Speed Indicator", "G-Force",
                              "Tachometer",   "Manifold Pressure", "Engine Temp/Press",    "Coolant Temperature",
                              "Fuel Quantity", "Volt/Amp",     "Fuel-Selector",            "Landing Gear"};

std::string module_path() {
  const char *env = std::getenv("KVL_MODULE");
  return env ? env : KVL_MODULE_PATH;
}

fs::path panel_cfg() {
  static const fs::path cfg = [] {
    const fs::path dir = fs::temp_directory_path() / ("gaugehost-screen-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const bmp_file::Bytes bmp = bmp_file::make(1024, 768, 24, [](int x, int y) {
      if (y < 200) return std::array<std::uint8_t, 3>{0, 0, 0};
      const auto shade = static_cast<std::uint8_t>(70 + (x + y) % 7);
      return std::array<std::uint8_t, 3>{shade, std::uint8_t(shade + 6), shade};
    });
    std::ofstream(dir / "panel.bmp", std::ios::binary).write(reinterpret_cast<const char *>(bmp.data()),
                                                             static_cast<std::streamsize>(bmp.size()));
    std::string text =
        "[Window Titles]\nWindow00=Main panel\nWindow01=Radio stack\n\n"
        "[Window00]\nfile=panel.bmp\nsize_mm=1024\nposition=7\nvisible=1\nident=MAIN_PANEL\n";
    // 24 gauges in three rows of eight, 120 units each.
    for (int i = 0; i < 24; ++i)
      text += "gauge" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=KVL_TUREN!" + gauges[i % 12] + ", " +
              std::to_string(8 + (i % 8) * 126) + ", " + std::to_string(210 + (i / 8) * 180) + ", 120, 120\n";
    text += "\n[Window01]\nbackground_color=34,36,35\nsize_mm=400,260\nposition=2\nvisible=1\nident=10\nzorder=1\n";
    for (int i = 0; i < 6; ++i)
      text += "gauge0" + std::to_string(i) + "=KVL_TUREN!" + gauges[(i + 5) % 12] + ", " +
              std::to_string(10 + (i % 3) * 130) + ", " + std::to_string(10 + (i / 3) * 125) + ", 120, 120\n";
    std::ofstream(dir / "panel.cfg") << text;
    return dir / "panel.cfg";
  }();
  return cfg;
}

std::vector<std::string> screen_command(bool night) {
  std::vector<std::string> cmd = {KVL_HOST_PATH, "screen", panel_cfg().string(), "--size", "1920x1080",
                                  "--gauges", fs::path(module_path()).parent_path().string(), "--cruise",
                                  "-o", (panel_cfg().parent_path() / "screen.png").string()};
  if (night) cmd.insert(cmd.end(), {"--night", "--backdrop", "sky"});
  return cmd;
}

void screen_process(benchmark::State &state, bool night) {
  const std::vector<std::string> cmd = screen_command(night);
  std::vector<double> seconds;
  bool ok = true;
  for (auto _ : state) {
    seconds.push_back(bench::seconds_of(cmd, ok));
    state.SetIterationTime(seconds.back());
  }
  if (!ok) state.SkipWithError("gaugehost screen failed");
  state.counters["ms_median"] = 1000 * bench::median(seconds);
  state.counters["ms_min"] = 1000 * bench::minimum(seconds);
}

// The goal: under 200 ms.
void BM_ScreenProcess(benchmark::State &state) { screen_process(state, false); }
BENCHMARK(BM_ScreenProcess)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ScreenProcessNightOverSky(benchmark::State &state) { screen_process(state, true); }
BENCHMARK(BM_ScreenProcessNightOverSky)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

// Inside one process: the file read, its module opened, every window
// measured and drawn onto the screen, no PNG.
void BM_DrawScreen(benchmark::State &state) {
  const VariableValues values = cruise_state();
  ScreenOptions options;
  options.size = {1920, 1080};
  for (auto _ : state) {
    const PanelFile file = read_panel_file(panel_cfg().string());
    PanelModules modules(gauge_search_folders(file.folder(), {fs::path(module_path()).parent_path()}));
    benchmark::DoNotOptimize(draw_screen(file, modules, values, options));
  }
}
BENCHMARK(BM_DrawScreen)->Unit(benchmark::kMillisecond);

// The screen's PNG bytes alone.
void BM_EncodeScreenPng(benchmark::State &state) {
  const PanelFile file = read_panel_file(panel_cfg().string());
  PanelModules modules(gauge_search_folders(file.folder(), {fs::path(module_path()).parent_path()}));
  ScreenOptions options;
  options.size = {1920, 1080};
  const RgbaImage image = draw_screen(file, modules, cruise_state(), options).image;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = encode_png(image).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeScreenPng)->Unit(benchmark::kMillisecond);

// The first core this process may run on, and only that one.
void pin_to_one_core() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      return;
    }
}

}  // namespace

int main(int argc, char **argv) {
  pin_to_one_core();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(panel_cfg().parent_path(), ec);
  return 0;
}
