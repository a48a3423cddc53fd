#include "serve/serve_panel.h"

#include <pthread.h>
#include <signal.h>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <latch>
#include <optional>

#include "serve/live_description.h"

namespace gaugehost {

namespace {

// An update's steps drawn side by side; a fourth is under a millisecond.
constexpr std::size_t step_drawing_threads = 4;

}  // namespace

LivePanel::LivePanel(const Module &module, VariableValues start)
    : module_(module),
      bitmaps_(std::make_unique<ModuleBitmaps>(module.pe)),
      state_(module, start, face_sizes(module, *bitmaps_, start)),
      steps_(*bitmaps_),
      pictures_(module, state_, steps_),
      description_(std::make_unique<nlohmann::json>(describe_live_panel(module, state_))) {
  // The drawers take no signals: a stop signal is the server's to take.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  step_drawers_ = std::make_unique<boost::asio::thread_pool>(step_drawing_threads);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

LivePanel::~LivePanel() = default;

const nlohmann::json &LivePanel::description() const { return *description_; }

nlohmann::json LivePanel::state() const { return state_.state(); }

void LivePanel::set_variable(std::uint32_t token, double value) { state_.set_variable(token, value); }

nlohmann::json LivePanel::click(unsigned index, long long x, long long y) { return state_.click(index, x, y); }

void LivePanel::update() { state_.update(); }

std::uint64_t LivePanel::gauge_revision(unsigned index) const { return state_.revision(index); }

// The whole face is the step from no revision at all, drawn and shared the
// same way.
LivePanel::Picture LivePanel::gauge_png(unsigned index) {
  const Patch whole = pictures_.patch(index, 0);
  return {whole.png, whole.revision};
}

LivePanel::Patch LivePanel::gauge_patch(unsigned index, std::uint64_t from) { return pictures_.patch(index, from); }

std::vector<std::pair<unsigned, LivePanel::Patch>> LivePanel::last_steps() {
  const std::vector<std::pair<unsigned, std::uint64_t>> moved = state_.last_moved();
  // Side by side, so the update goes out when the slowest is drawn.
  std::vector<std::optional<Patch>> drawn(moved.size());
  std::latch done(static_cast<std::ptrdiff_t>(moved.size()));
  for (std::size_t i = 0; i < moved.size(); ++i)
    boost::asio::post(*step_drawers_, [&, i] {
      try {
        drawn[i] = pictures_.patch(moved[i].first, moved[i].second);
      } catch (const std::exception &) {
        // Not drawn this time: the page asks for it, and that answer says why.
      }
      done.count_down();
    });
  done.wait();
  std::vector<std::pair<unsigned, Patch>> steps;
  for (std::size_t i = 0; i < moved.size(); ++i)
    if (drawn[i]) steps.emplace_back(moved[i].first, std::move(*drawn[i]));
  return steps;
}

}  // namespace gaugehost
