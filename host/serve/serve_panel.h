// The live panel behind `gaugehost serve`: one module's gauges as the host
// would show them, update after update. The state and its revisions
// (live_state.h), what moved and the pictures of it (live_steps.h) and the
// pictures' cache (live_pictures.h) are its parts; this puts them together
// and draws each update's steps.
//
// The HTTP handlers and the update thread share one LivePanel; every public
// member may be called from any thread.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "draw/compose.h"
#include "format/records.h"
#include "serve/live_pictures.h"
#include "serve/live_state.h"
#include "serve/live_steps.h"
#include "serve/request_error.h"
#include "sim/variables.h"

namespace gaugehost {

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

  // The module it shows.
  const Module &module() const { return module_; }

  // What one update left, as LiveState::state gives it.
  nlohmann::json state() const;

  // As LiveState::set_variable and LiveState::click.
  void set_variable(std::uint32_t token, double value);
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
  // it to show the last update's, as PictureCache::patch gives it; the
  // pixels are those of gauge_png's picture of that revision.
  using Patch = GaugePatch;
  Patch gauge_patch(unsigned index, std::uint64_t from);

  // The patches the last update made: for each gauge it moved, the step
  // from the revision before to the new one, as gauge_patch gives it (so a
  // client asking for the same step later is sent these bytes). Called by
  // the thread that calls update(), and only by it.
  std::vector<std::pair<unsigned, Patch>> last_steps();

 private:
  const Module &module_;
  std::unique_ptr<ModuleBitmaps> bitmaps_;
  LiveState state_;
  FaceSteps steps_;
  PictureCache pictures_;
  std::unique_ptr<nlohmann::json> description_;
  // Draws the steps of an update side by side (last_steps).
  std::unique_ptr<boost::asio::thread_pool> step_drawers_;
};

}  // namespace gaugehost
