// The live panel's state between updates: the host's variables as the page
// sets them, every needle where the turn limit has got it so far, every
// icon's frame, the log of the events that clicks sent, and each gauge's
// revision with how its moving parts stood at the last few of them. One
// update moves each needle towards its value by at most its
// max_degrees_per_tick, as the host does between two frames; the server
// runs about 18 updates a second.
//
// Every public member may be called from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/compose.h"
#include "format/records.h"
#include "serve/request_error.h"
#include "sim/needle.h"
#include "sim/sandbox.h"
#include "sim/variables.h"

namespace gaugehost {

inline constexpr double updates_per_second = 18;

// A gauge's face as the pictures draw it: its size, and why it cannot be
// drawn when it cannot (it is then a placeholder; clicks still work).
struct FaceSize {
  int width = 251, height = 251;
  std::string missing;
};

// How a gauge's moving parts stood at one revision.
struct GaugeLook {
  std::uint64_t revision = 0;
  NeedleAngles angles;                            // needle element -> dial degrees
  std::map<std::uint32_t, std::uint32_t> frames;  // icon element -> frame
};

class LiveState {
 public:
  // Every needle starts settled on what `start` gives it; `faces` holds one
  // size per gauge of the module, in its order. The module must outlive the
  // state.
  LiveState(const Module &module, VariableValues start, std::vector<FaceSize> faces);
  ~LiveState();
  LiveState(const LiveState &) = delete;
  LiveState &operator=(const LiveState &) = delete;

  std::size_t gauge_count() const { return gauges_.size(); }
  const FaceSize &face(unsigned index) const { return gauges_[index].face; }

  // The frame icon `icon` would show at `value`, as its callback chooses it;
  // none once the callback has faulted, or when it faults now.
  std::optional<std::uint32_t> frame_at(const Element &icon, double value) const;

  // What one update left: the variables, every needle's angle and target,
  // every icon's frame, the event log.
  nlohmann::json state() const;

  // Sets a variable that some gauge shows (RequestError 404 otherwise).
  void set_variable(std::uint32_t token, double value);

  // Clicks face point (x, y) of gauge `index`: the click area there has its
  // handler run in the sandbox, and each event it sends is logged and done
  // as the simulator would. A point off the face is a RequestError; a point
  // on it but in no click area calls nothing and is not an error.
  nlohmann::json click(unsigned index, long long x, long long y);

  // One update of every needle and icon.
  void update();

  // The gauges the last update moved that can be drawn, each with the
  // revision it stood at before.
  std::vector<std::pair<unsigned, std::uint64_t>> last_moved() const;

  // The revision gauge `index` stands at (RequestError 404 for a gauge the
  // module lacks).
  std::uint64_t revision(unsigned index) const;

  // RequestError 404 for a gauge the module lacks or cannot draw.
  void require_drawable(unsigned index) const;

  // What a picture of gauge `index` is drawn from: the newest look, the look
  // at revision `from` when it is still remembered (never for 0 or the
  // newest), and the variables. RequestError 404 as require_drawable.
  struct Shown {
    GaugeLook newest;
    std::optional<GaugeLook> from;
    VariableValues values;
  };
  Shown shown(unsigned index, std::uint64_t from) const;

 private:
  struct Needle {
    unsigned gauge = 0;
    const Element *element = nullptr;
    std::vector<CalibrationStop> table;
    double shown = 0;  // unwrapped, where the turn limit has got it
    double target = 0;
    double step = 0;   // how far the last update turned it
  };
  struct Icon {
    unsigned gauge = 0;
    const Element *element = nullptr;
    std::uint32_t frame = 0;
    std::string fault;  // the value callback's failure, once it has failed
  };
  struct LoggedEvent {
    std::uint64_t seq = 0;
    std::uint64_t tick = 0;
    unsigned gauge = 0;
    std::size_t area = 0;
    std::uint32_t event = 0;
    std::uint32_t value = 0;
    std::string effect;
  };
  struct GaugeView {
    const Gauge *gauge = nullptr;
    FaceSize face;
    std::uint64_t revision = 1;
    std::deque<GaugeLook> looks;  // the last few revisions, the newest last
  };

  // RequestError 404 for a gauge the module lacks, or, `drawable`, cannot
  // draw; mutex_ held.
  void require_gauge(unsigned index, bool drawable = false) const;
  double target_of(const Needle &n) const;
  GaugeLook look_of(unsigned gauge) const;
  std::uint32_t frame_of(Icon &icon);
  std::string apply_event(std::uint32_t event, std::uint32_t value);

  const Module &module_;
  mutable std::mutex mutex_;  // everything below
  VariableValues values_;
  std::set<std::uint32_t> shown_tokens_;
  std::vector<GaugeView> gauges_;
  std::vector<Needle> needles_;
  std::vector<Icon> icons_;
  std::unique_ptr<IconFrameSource> frames_;
  std::unique_ptr<Sandbox> click_box_;
  std::uint64_t tick_ = 0;
  std::vector<std::pair<unsigned, std::uint64_t>> last_moved_;  // gauge, revision before, by the last update
  std::uint64_t events_sent_ = 0;
  std::deque<LoggedEvent> events_;
};

}  // namespace gaugehost
