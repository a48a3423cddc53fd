// The sandbox's cost: one sandboxed call of the built module's routines, and
// how many instructions each routine of the module executes per call beside
// the shortest sequence that does its job. Counts include the service stub's
// own return, one instruction per service call.
//
// Run: sandbox_bench [--benchmark_filter=...]; the module is the one built
// beside this program, or the path in KVL_MODULE.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "format/records.h"
#include "sim/sandbox.h"

using namespace gaugehost;

namespace {

std::string module_path() {
  const char *env = std::getenv("KVL_MODULE");
  return env ? env : KVL_MODULE_PATH;
}

const Module &module() {
  static const Module m = open_module(module_path());
  return m;
}

std::unique_ptr<Sandbox> ready_sandbox() {
  auto box = std::make_unique<Sandbox>(module().pe.mapped_image());
  for (const ImportTableEntry &entry : module().records.import_table)
    if (entry.service_id == 0x0F) box->write_u32(entry.address + 4, box->services_address());
  return box;
}

// A routine of the module, how the host calls it, and the fewest
// instructions that could do the same.
struct Routine {
  std::string name;
  std::uint32_t address = 0;
  std::vector<std::uint32_t> args;
  bool want_double = false;
  std::uint32_t value_address = 0;  // for a value callback: where the host writes the value
  unsigned minimum = 0;
};

std::vector<Routine> module_routines() {
  std::vector<Routine> out;
  const ModuleRecords &r = module().records;
  out.push_back({"module_init", r.module_init, {}, false, 0, 1});  // ret
  if (r.gauges.empty()) return out;
  const Gauge &first = r.gauges.front();
  for (unsigned n = 1; n <= gauge_routine_count; ++n) {
    // Load the gauge table's first entry, its element list, the face, the
    // services word; push the face (and the word); call; the service's
    // return; return.
    const bool with_word = n == 2 || n == 5;
    out.push_back({"gauge_routine_" + std::to_string(n), first.routines[n - 1],
                   with_word ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{}, false, 0,
                   with_word ? 9u : 8u});
  }
  for (const Gauge &g : r.gauges) {
    for (const Element &e : g.elements_in_order) {
      if (e.kind != ElementKind::icon || e.value_callback == 0) continue;
      // Load the element, its value, compare, branch, load the double, return.
      out.push_back({g.name + " value callback", e.value_callback, {e.address}, true, e.value_address(), 6});
    }
    int area = 0;
    for (const MouseAreaEntry &a : g.mouse_areas.entries) {
      ++area;
      if (a.kind != 2 || a.handler == 0) continue;
      // Push the value and the event, load the services word, call, the
      // service's return, load the result 1, return.
      out.push_back({g.name + " click area " + std::to_string(area), a.handler, {0, 0}, false, 0, 7});
    }
  }
  return out;
}

void BM_SandboxCall(benchmark::State &state) {
  auto box = ready_sandbox();
  const std::uint32_t routine = module().records.gauges.front().routines[0];
  for (auto _ : state) benchmark::DoNotOptimize(box->call(routine, {}));
}
BENCHMARK(BM_SandboxCall)->Unit(benchmark::kMicrosecond);

void BM_SandboxSetUp(benchmark::State &state) {
  const MappedImage image = module().pe.mapped_image();
  for (auto _ : state) benchmark::DoNotOptimize(Sandbox(image));
}
BENCHMARK(BM_SandboxSetUp)->Unit(benchmark::kMicrosecond);

void BM_RoutineInstructions(benchmark::State &state, Routine routine) {
  auto box = ready_sandbox();
  SandboxResult last;
  for (auto _ : state) {
    if (routine.value_address) box->write_u32(routine.value_address, 2);
    last = box->call(routine.address, routine.args, routine.want_double);
  }
  state.counters["instructions"] = static_cast<double>(last.instructions);
  state.counters["minimum"] = routine.minimum;
  state.counters["over_minimum"] = static_cast<double>(last.instructions) / routine.minimum;
}

}  // namespace

int main(int argc, char **argv) {
  for (const Routine &r : module_routines())
    benchmark::RegisterBenchmark(("BM_RoutineInstructions/" + r.name).c_str(), BM_RoutineInstructions, r)
        ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
