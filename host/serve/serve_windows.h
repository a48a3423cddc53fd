// The live panel of a panel.cfg behind `gaugehost serve --panel`: its
// windows laid out as the pilot sees them, each gauge live from the module
// that holds it, and a gauge's new place saved into the file.
//
// A panel may take its gauges from several modules. Each module file the
// windows name gets a LivePanel of its own (serve_panel.h), so a gauge is
// addressed as (module index, gauge index in that module) and the one-module
// panel stays exactly as it is. The variables are the host's, one set: a
// value set, or changed by a click, reaches every module that shows it.
//
// Nothing the page sends names a file. The server reads and writes the one
// panel.cfg it was started with (and its .bak), and reads the bitmaps and
// modules that file names, found as `window` finds them.
//
// Every public member may be called from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw/panel_window.h"
#include "panel/panel_edits.h"
#include "panel/panel_file.h"
#include "serve/serve_panel.h"

namespace gaugehost {

// A save refused because the file changed on disk: the answer's JSON says
// which lines differ and which edits could still go onto it.
class SaveConflict : public std::runtime_error {
 public:
  SaveConflict(const std::string &what, std::shared_ptr<const nlohmann::json> answer)
      : std::runtime_error(what), answer(std::move(answer)) {}
  std::shared_ptr<const nlohmann::json> answer;
};

class LiveWindows {
 public:
  // Reads the panel.cfg (a PanelFileError when it cannot be) and opens
  // every module its windows name that can be found; a gauge whose module
  // cannot be opened, or that its module lacks, is shown as a placeholder
  // with the reason.
  LiveWindows(const std::string &panel_cfg, std::vector<std::filesystem::path> gauge_folders, VariableValues start);
  ~LiveWindows();
  LiveWindows(const LiveWindows &) = delete;
  LiveWindows &operator=(const LiveWindows &) = delete;

  // The file's name, for the page's title.
  std::string name() const;

  // The windows, their sizes in pixels and design units, where each gauge
  // is (in both), what module and gauge it shows; and every module's own
  // description. Made again after every save.
  nlohmann::json description() const;

  // Every module's state, as LivePanel::state gives it.
  nlohmann::json state() const;

  // The gauge `name` means, as require_gauge finds it in each module:
  // {"module", "gauge", "name"}. "MODULE!GAUGE" looks in that module alone;
  // a GAUGE alone in every module, and one that fits gauges of two is a
  // RequestError 404 naming them, as is one that fits none.
  nlohmann::json find_gauge(const std::string &name) const;

  // Sets a variable that some gauge of some module shows.
  void set_variable(std::uint32_t token, double value);

  // A click on face point (x, y) of gauge `gauge` of module `module`.
  nlohmann::json click(unsigned module, unsigned gauge, long long x, long long y);

  void update();

  // A module's live panel (RequestError 404 when there is no such module).
  LivePanel &module_panel(unsigned module);

  // Window `index`'s background (its bitmap or background_color) as PNG.
  std::shared_ptr<const std::string> background_png(unsigned index) const;
  // The same by night: its file_1024_night= bitmap where it names one that
  // can be read, else the day's (untinted: the page lays the Night colour
  // over both, as the screen verb does).
  std::shared_ptr<const std::string> night_background_png(unsigned index) const;

  // The pilot's screen of `size` pixels, by day or by night, as `gaugehost
  // screen --list --json` gives it (serve/screen_json.h), each window with
  // its index among description()'s and the address of the background it
  // is drawn with; the backdrop's address; and by night, the problems of
  // night bitmaps that could not be drawn.
  nlohmann::json screen(PixelSize size, bool night);

  // Moves (and, with W and H, resizes) gaugeNN of window `window` (its
  // number) through the same save the place verb uses. A RequestError 409
  // when the file changed on disk since it was read (nothing written), 404
  // for a window or gauge line the file lacks, 400 for numbers the file
  // cannot hold. Returns the new description.
  nlohmann::json save(int window, int gauge, const NewPlacement &place);

  // Every edit the page made since its last Save, written in one save
  // (panel_edits.h): one temporary file, one rename, one .bak holding the
  // file as it was before. `revision` is the description's the edits were
  // made on; another page's save or reload since is a RequestError 409.
  // A file changed on disk is a SaveConflict, with nothing written, unless
  // `merge` asks for the edits whose lines the other editor left alone.
  // An add names a gauge of catalogue(). Returns every line written, the
  // edits refused by name, and the new description.
  nlohmann::json save_edits(std::uint64_t revision, const std::vector<PanelEdit> &edits, bool merge);

  // Reads the panel.cfg again, as it now is on disk.
  nlohmann::json reload();

  // Every gauge of every module in the folders modules are looked in, by
  // module then gauge: {"module", "gauge", "name": "MODULE!GAUGE", "xml",
  // and "open_module", "open_gauge", "width", "height" where the panel
  // already shows that module}; and the modules that could not be read.
  // Listed once, at the first call.
  nlohmann::json catalogue();

  // The panel's problems as `window` prints them, one line each: the
  // file's, then each window's (its bitmap, its gauges drawn as
  // placeholders).
  std::vector<std::string> problems() const;

 private:
  void rebuild();  // from file_; mutex_ held
  nlohmann::json list_gauges() const;  // catalogue() made; mutex_ held

  std::vector<std::filesystem::path> folders_;
  VariableValues start_;
  mutable std::mutex mutex_;
  PanelFile file_;
  PanelModules modules_;
  std::vector<std::string> module_names_;               // lower case, by module index
  std::vector<std::unique_ptr<LivePanel>> panels_;      // by module index; never removed
  std::vector<std::shared_ptr<const std::string>> backgrounds_;  // by window index
  std::vector<std::shared_ptr<const std::string>> night_backgrounds_;  // by window index; null: the day's
  std::vector<std::string> night_problems_;  // night bitmaps that could not be drawn, as problems() says them
  std::unique_ptr<nlohmann::json> description_;
  std::unique_ptr<nlohmann::json> catalogue_;
  std::vector<std::string> problem_lines_;  // problems(), made with the description
  std::uint64_t revision_ = 0;  // of the layout: one more after each save or reload
};

}  // namespace gaugehost
