// Routines: every gauge routine, click handler and value callback run in the
// sandbox, as the host would call it. The sandbox itself refuses a routine
// that runs away, faults, calls an import, writes outside its data or comes
// back with its stack or x87 stack wrong; on top of that a routine may not
// change the records (they are constant; the host owns what is written into
// them), and a value callback must answer with one of its icon's frames.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "check/rules.h"
#include "format/record_layout.h"
#include "format/errors.h"
#include "format/text.h"
#include "sim/icon_callback.h"
#include "sim/sandbox.h"

namespace gaugehost {

namespace {

struct RecordRange {
  std::uint32_t address = 0, size = 0;
  std::string what;
};

// Every record the decoder read, as address ranges, with a name for messages.
std::vector<RecordRange> record_ranges(const ModuleRecords &m) {
  std::vector<RecordRange> out;
  auto add = [&](std::uint64_t address, std::uint64_t size, std::string what) {
    if (address != 0 && size != 0 && size < 0x100000)
      out.push_back({static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size), std::move(what)});
  };
  add(m.linkage_address, sizeof(layout::Linkage) + 4ull * (m.gauge_addresses.size() + 1), "Linkage");
  add(m.import_table_address, sizeof(layout::ImportEntry) * (m.import_table.size() + 1), "ImportTable");
  for (const Gauge &g : m.gauges) {
    const std::string of = " of gauge " + std::to_string(g.index);
    add(g.address, sizeof(layout::GaugeHeader), "the header" + of);
    add(g.elements, 4ull * (g.root_elements.size() + 1), "the element list" + of);
    if (g.mouse_areas_address)
      add(g.mouse_areas_address, sizeof(layout::MouseArea) * (g.mouse_areas.entries.size() + 1),
          "the mouse-area list" + of);
    for (std::size_t i = 0; i < g.elements_in_order.size(); ++i) {
      const Element &e = g.elements_in_order[i];
      const std::string el = "element " + std::to_string(i) + of;
      add(e.address, element_record_size(e.kind), el);
      if (e.children) add(e.children, 4ull * (e.child_elements.size() + 1), "the children list of " + el);
      if (e.failures)
        add(e.failures, sizeof(layout::Failure) * (e.failure_list.size() + 1), "the failure list of " + el);
      if (e.kind == ElementKind::needle)
        add(e.calibration, sizeof(layout::CalibrationEntry) * e.calibration_table.size(),
            "the calibration table of " + el);
    }
  }
  return out;
}

std::string without_prefix(const std::string &text) {
  const std::string prefix = "sandbox: ";
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

class RoutineRunner {
 public:
  RoutineRunner(std::unique_ptr<Sandbox> box, std::vector<RecordRange> ranges) : box_(std::move(box)) {
    // Only ranges the sandbox has mapped can be watched; one that lies in
    // a gap of the image is never reached by a routine either.
    for (RecordRange &r : ranges) {
      try {
        (void)box_->read_bytes(r.address, r.size);
        ranges_.push_back(std::move(r));
      } catch (const SandboxError &) {
      }
    }
  }

  Sandbox &box() { return *box_; }

  // Runs the routine: nothing when it behaved, else what it did wrong. A
  // result it hands back is in `result`.
  std::optional<std::string> run(std::uint32_t routine, const std::vector<std::uint32_t> &args, bool want_double,
                                 SandboxResult *result = nullptr) {
    std::vector<std::vector<std::uint8_t>> before;
    for (const RecordRange &r : ranges_) before.push_back(box_->read_bytes(r.address, r.size));
    std::optional<std::string> wrong;
    try {
      SandboxResult got = box_->call(routine, args, want_double);
      if (result) *result = std::move(got);
    } catch (const SandboxError &e) {
      wrong = without_prefix(e.what());
    }
    // Put back whatever it changed, so that the next routine meets the
    // records as the module holds them.
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
      const std::vector<std::uint8_t> now = box_->read_bytes(ranges_[i].address, ranges_[i].size);
      if (now == before[i]) continue;
      std::size_t at = 0;
      while (now[at] == before[i][at]) ++at;
      box_->write_bytes(ranges_[i].address, before[i]);
      if (!wrong)
        wrong = "routine at " + hex_word(routine) + " wrote into " + ranges_[i].what + " at " +
                hex(ranges_[i].address + at) + "; the records are constant and the host's to write into";
    }
    return wrong;
  }

 private:
  std::unique_ptr<Sandbox> box_;
  std::vector<RecordRange> ranges_;
};

}  // namespace

void check_routines(Checker &c) {
  const ModuleRecords &m = c.records();
  if (!has_panel_services_entry(m)) return;  // Boundary has said so

  std::unique_ptr<Sandbox> box;
  try {
    box = open_module_sandbox(c.module());
  } catch (const ModuleError &e) {
    c.module_finding(Severity::error, Rule::routines, "", "", 0, e.what());
    return;
  }
  RoutineRunner runner(std::move(box), record_ranges(m));

  // One gauge's routines are often every gauge's: each is run once per
  // argument list, and said at every header that names it.
  std::map<std::pair<std::uint32_t, std::vector<std::uint32_t>>, std::optional<std::string>> seen;
  auto run_once = [&](std::uint32_t routine, const std::vector<std::uint32_t> &args) {
    const auto key = std::make_pair(routine, args);
    auto it = seen.find(key);
    if (it == seen.end()) it = seen.emplace(key, runner.run(routine, args, false)).first;
    return it->second;
  };

  for (const Gauge &g : m.gauges) {
    for (unsigned r = 0; r < gauge_routine_count; ++r) {
      const std::uint32_t routine = g.routines[r];
      if (routine == 0 || !c.in_code(routine)) continue;  // Headers has said so
      // Routines 2 and 5 take one word.
      const std::vector<std::uint32_t> args = (r == 1 || r == 4) ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{};
      if (const auto wrong = run_once(routine, args))
        c.gauge_finding(Severity::error, Rule::routines, g, "header", "routines[" + std::to_string(r) + "]", g.address,
                        "routine " + std::to_string(r + 1) + ": " + *wrong);
    }

    if (g.mouse_areas_address != 0 && !c.has_problem(DecodePart::mouse_area_list, static_cast<int>(g.index))) {
      for (std::size_t k = 0; k < g.mouse_areas.entries.size(); ++k) {
        const MouseAreaEntry &a = g.mouse_areas.entries[k];
        if (a.kind != 2 || a.handler == 0 || !c.in_code(a.handler)) continue;
        // Clicked in the middle of its box, as the host passes the point.
        const auto x = static_cast<std::uint32_t>(a.box[0] + a.box[2] / 2);
        const auto y = static_cast<std::uint32_t>(a.box[1] + a.box[3] / 2);
        if (const auto wrong = run_once(a.handler, {x, y}))
          c.gauge_finding(Severity::error, Rule::routines, g, "", "mouse_areas[" + std::to_string(k) + "].handler",
                          a.address, "click handler: " + *wrong);
      }
    }

    for (std::size_t i = 0; i < g.elements_in_order.size(); ++i) {
      const Element &e = g.elements_in_order[i];
      // An icon without frames is the Bitmaps rule's; there is no frame to answer with.
      if (e.kind != ElementKind::icon || e.value_callback == 0 || e.frame_count == 0) continue;
      auto finding = [&](const std::string &message) {
        c.element_finding(Severity::error, Rule::routines, g, i, "value_callback", e.address, message);
      };
      if (!c.in_code(e.value_callback)) {
        finding("the value callback at " + hex(e.value_callback) + " lies in " + c.where(e.value_callback) +
                ", not in executable code");
        continue;
      }
      // Every frame's value, one past the last, and a few that no selector
      // holds; without a token the host never writes the value, so once.
      std::vector<double> values;
      if (e.variable.token != 0) {
        for (std::uint32_t v = 0; v <= e.frame_count && v <= 256; ++v) values.push_back(v);
        for (double v : {-1.0, double(e.frame_count) + 1, 1000.0, -1000.0}) values.push_back(v);
      } else {
        values.push_back(0);
      }
      for (double value : values) {
        if (e.variable.token != 0) write_icon_value(runner.box(), e, value);
        SandboxResult result;
        const std::string for_value = e.variable.token != 0 ? " for the value " + number_text(value) : "";
        if (const auto wrong = runner.run(e.value_callback, {e.address}, true, &result)) {
          finding("value callback" + for_value + ": " + *wrong);
          break;
        }
        const double frame = *result.st0;
        if (!std::isfinite(frame) || frame != std::floor(frame) || frame < 0 || frame >= e.frame_count) {
          finding("the value callback" + for_value + " answered " + number_text(frame) +
                  ", not a whole frame index from 0 to " + std::to_string(e.frame_count - 1));
          break;
        }
      }
    }
  }
}

}  // namespace gaugehost
