// gaugehost vars MODULE [GAUGE] [--json]
//
// The variables the module's gauges (or the one gauge) show, one a line in
// the order the gauges first show them: token, short name, the range the
// gauges cover, the cruise value, unit and meaning, and the gauges that
// show it. The range is what the records say: the lowest and highest value
// of the needles' calibration tables, or 0 to the last frame for a variable
// only icons show. Name, unit, meaning and cruise come from the simulator's
// table and are empty (null in JSON) for a token it does not know.
//
// With --json, a list of objects with the keys token, name, meaning, unit,
// low, high, range_from ("calibration tables" or "icon frames"), cruise and
// gauges (the names), in the same order.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/cli.h"
#include "format/text.h"

namespace gaugehost {

namespace {

struct VarsOptions {
  std::string module, gauge;
  bool json = false;
};

struct ShownVariable {
  std::uint32_t token = 0;
  std::optional<double> table_low, table_high;  // over every needle table on it
  std::uint32_t frames = 0;                      // most frames of an icon on it
  std::vector<std::string> gauges;
};

std::vector<ShownVariable> shown_variables(const std::vector<const Gauge *> &gauges) {
  std::vector<ShownVariable> out;
  for (const Gauge *g : gauges) {
    for (const Element &e : g->elements_in_order) {
      if (e.kind == ElementKind::static_image || e.variable.token == 0) continue;
      auto it = std::find_if(out.begin(), out.end(), [&](const ShownVariable &v) { return v.token == e.variable.token; });
      if (it == out.end()) it = out.insert(out.end(), ShownVariable{.token = e.variable.token});
      ShownVariable &v = *it;
      if (std::find(v.gauges.begin(), v.gauges.end(), g->name) == v.gauges.end()) v.gauges.push_back(g->name);
      if (e.kind == ElementKind::icon) v.frames = std::max(v.frames, e.frame_count);
      if (e.kind == ElementKind::needle)
        for (const CalibrationEntry &c : e.calibration_table) {
          v.table_low = std::min(v.table_low.value_or(c.value), c.value);
          v.table_high = std::max(v.table_high.value_or(c.value), c.value);
        }
    }
  }
  return out;
}

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &n : names) text += (text.empty() ? "" : ", ") + printable(n);
  return text;
}

}  // namespace

void add_vars_verb(CLI::App &app) {
  auto *verb = app.add_subcommand(
      "vars", "List the variables the module's gauges show: token, short name for --set, range, "
              "cruise value, unit and meaning");
  auto o = std::make_shared<VarsOptions>();
  verb->add_option("MODULE", o->module, "the gauge module file")->required();
  CLI::Option *gauge = verb->add_option("GAUGE", o->gauge, std::string(gauge_help) + "; without it, every gauge");
  verb->add_flag("--json", o->json,
                 "print a JSON list of {token, name, meaning, unit, low, high, range_from, cruise, gauges}");
  verb->callback([o, gauge] {
    const Module m = open_module(o->module, Reading::on_demand);
    std::vector<const Gauge *> gauges;
    if (gauge->count() > 0) {  // an empty name given is a gauge asked for, and an error
      gauges.push_back(&require_gauge(m, o->gauge));
    } else {
      for (const Gauge &g : m.records.gauges) gauges.push_back(&g);
    }

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::vector<std::vector<std::string>> rows = {{"token", "name", "range", "cruise", "unit", "meaning", "gauges"}};
    for (const ShownVariable &v : shown_variables(gauges)) {
      const SimulatorVariable *known = find_variable(v.token);
      const bool from_tables = v.table_low.has_value();
      // A variable only icons show runs over their frames: 0 is the first.
      const double low = from_tables ? *v.table_low : 0;
      const double high = from_tables ? *v.table_high : std::max<std::uint32_t>(v.frames, 1) - 1;
      if (o->json) {
        nlohmann::ordered_json j = {{"token", v.token}};
        j["name"] = known ? nlohmann::ordered_json(known->name) : nullptr;
        j["meaning"] = known ? nlohmann::ordered_json(known->meaning) : nullptr;
        j["unit"] = known ? nlohmann::ordered_json(known->unit) : nullptr;
        j["low"] = low;
        j["high"] = high;
        j["range_from"] = from_tables ? "calibration tables" : "icon frames";
        j["cruise"] = known ? nlohmann::ordered_json(known->cruise) : nullptr;
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const std::string &g : v.gauges) names.push_back(printable(g));
        j["gauges"] = names;
        list.push_back(j);
      } else {
        rows.push_back({std::to_string(v.token), known ? known->name : "-",
                        number_text(low) + " to " + number_text(high) + (from_tables ? "" : " (frames)"),
                        known ? number_text(known->cruise) : "-", known ? known->unit : "-",
                        known ? known->meaning : "-", joined(v.gauges)});
      }
    }
    if (o->json) {
      // A gauge name that is not UTF-8 is written with U+FFFD, not refused.
      std::cout << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
      return;
    }
    // Aligned columns, the gauges unpadded at the end. A column is as wide
    // as its widest cell in characters, not bytes: the meanings hold a
    // degree sign.
    auto characters = [](const std::string &text) {
      return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }));
    };
    std::vector<std::size_t> width(rows.front().size(), 0);
    for (const auto &row : rows)
      for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], characters(row[i]));
    for (const auto &row : rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i)
        line += i + 1 < row.size() ? row[i] + std::string(width[i] - characters(row[i]) + 2, ' ') : row[i];
      std::cout << line << '\n';
    }
  });
}

}  // namespace gaugehost
