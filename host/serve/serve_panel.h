// The live panel behind `gaugehost serve`: the host's variables as the page
// sets them, every needle where the turn limit has got it so far, every
// icon's frame, and the log of the events that clicks sent. One update moves
// each needle towards its value by at most its max_degrees_per_tick, as the
// host does between two frames; the server runs about 18 updates a second.
//
// The HTTP handlers and the update thread share one LivePanel; every public
// member may be called from any thread.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw/compose.h"
#include "sim/needle.h"
#include "format/records.h"
#include "sim/sandbox.h"
#include "sim/variables.h"

namespace gaugehost {

// Input the page sent that cannot be acted on: the HTTP status to answer
// with (4xx) and a one-line reason.
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string &reason) : std::runtime_error(reason), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

inline constexpr double updates_per_second = 18;

class LivePanel {
 public:
  // Every needle starts settled on what `start` gives it. The module must
  // outlive the panel.
  LivePanel(const Module &module, VariableValues start);
  ~LivePanel();
  LivePanel(const LivePanel &) = delete;
  LivePanel &operator=(const LivePanel &) = delete;

  // What never changes: the gauges, their sizes, click areas, tooltips,
  // needles and icons, and one control per variable they show.
  const nlohmann::json &description() const;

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

  // The gauge as the last update left it, as PNG bytes, and the revision
  // they show (RequestError 404 for a gauge the module lacks). Each revision
  // is drawn and encoded once, whoever asks and however many at once; the
  // bytes are shared by every answer that sends them.
  struct Picture {
    std::shared_ptr<const std::string> png;
    std::uint64_t revision = 0;
  };
  Picture gauge_png(unsigned index);

  // The revision the last update left gauge `index` at (RequestError 404
  // as above): a client holding that one need not be sent it again.
  std::uint64_t gauge_revision(unsigned index) const;

  // What a client showing revision `from` of gauge `index` must draw over
  // it to show the last update's: only the parts of the face that the
  // needles and icons moved between the two covered. The PNG holds those
  // regions one under another, each at its left edge, in the order of
  // `regions` (which never overlap). A revision the panel no longer
  // remembers (or none) gets the whole face, with `from` 0. Each step is
  // drawn and encoded once and shared like the pictures; the pixels are
  // those of gauge_png's picture of that revision.
  struct Patch {
    std::shared_ptr<const std::string> png;
    std::uint64_t revision = 0;
    std::uint64_t from = 0;        // 0: the whole face
    std::uint64_t asked_from = 0;  // what the client said it shows
    std::vector<FaceRegion> regions;
  };
  Patch gauge_patch(unsigned index, std::uint64_t from);

  // The patches the last update made: for each gauge it moved, the step
  // from the revision before to the new one, as gauge_patch gives it (so a
  // client asking for the same step later is sent these bytes). Called by
  // the thread that calls update(), and only by it.
  std::vector<std::pair<unsigned, Patch>> last_steps();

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
  // How a gauge's moving parts stood at one revision.
  struct Look {
    std::uint64_t revision = 0;
    NeedleAngles angles;                            // needle element -> dial degrees
    std::map<std::uint32_t, std::uint32_t> frames;  // icon element -> frame
  };
  struct GaugeView {
    const Gauge *gauge = nullptr;
    int width = 251, height = 251;
    std::string missing;  // why it cannot be drawn, if it cannot
    std::uint64_t revision = 1;
    std::deque<Look> looks;  // the last few revisions, the newest last
  };
  struct RenderCache {
    std::mutex mutex;  // held while this gauge is drawn and encoded
    std::uint64_t revision = 0;
    std::shared_ptr<const std::string> png;
    std::vector<Patch> patches;  // to the newest revision, from each revision asked
  };

  // RequestError 404 for a gauge the module lacks or cannot draw.
  void require_drawable(unsigned index) const;
  double target_of(const Needle &n) const;
  Look look_of(unsigned gauge) const;
  std::vector<FaceRegion> moved_regions(const Gauge &gauge, const Look &from, const Look &to);
  std::uint32_t frame_of(Icon &icon);
  std::string apply_event(std::uint32_t event, std::uint32_t value);
  void describe();

  const Module &module_;
  mutable std::mutex mutex_;  // everything below but the render members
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
  std::unique_ptr<nlohmann::json> description_;

  // Gauges are drawn one beside another, from any thread.
  std::unique_ptr<ModuleBitmaps> bitmaps_;
  std::mutex inked_mutex_;
  std::map<std::uint32_t, FaceRegion> inked_;  // by bitmap id, as inked_part finds it
  // Draws the steps of an update side by side (last_steps).
  std::unique_ptr<boost::asio::thread_pool> step_drawers_;
  const FaceRegion &inked(std::uint32_t resource_id, const IndexedImage &image);
  std::vector<std::unique_ptr<RenderCache>> rendered_;  // one per gauge
};

}  // namespace gaugehost
