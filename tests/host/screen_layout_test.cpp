// The pilot's screen laid out (panel/screen_layout.h): where each window of
// a panel.cfg goes on a screen, in which order, and why one is left out,
// on small files read by the panel.cfg reader. Each window's own picture is
// given here as its size_mm in pixels, unless a case says otherwise.
#include <gtest/gtest.h>

#include <map>

#include "panel/screen_layout.h"

using namespace gaugehost;

namespace {

// [Window Titles] for windows 00 to `count` - 1, then `sections`.
std::string panel(int count, const std::string &sections) {
  std::string text = "[Window Titles]\n";
  for (int i = 0; i < count; ++i) text += "Window" + two_digits(i) + "=W" + std::to_string(i) + "\n";
  return text + "\n" + sections;
}

struct Laid {
  PanelConfig config;
  ScreenLayout layout;
  std::vector<std::string> asked;  // the sections whose picture was asked for

  const ScreenWindow &of(const std::string &section) const {
    for (const ScreenWindow &s : layout.windows)
      if (s.window->section == section) return s;
    throw std::runtime_error("no " + section + " in the layout");
  }
};

// Lays out `text` on a `w` x `h` screen; `pictures` overrides a window's
// picture by section (nullopt: it cannot be drawn).
Laid lay_out(const std::string &text, int w, int h, ScreenView view = ScreenView::visible,
             const std::map<std::string, std::optional<WindowPicture>> &pictures = {}) {
  auto laid = std::make_unique<Laid>();
  laid->config = parse_panel_cfg(text);
  laid->layout = lay_out_screen(laid->config, {w, h}, view, [&](const PanelWindow &win) {
    laid->asked.push_back(win.section);
    if (auto p = pictures.find(win.section); p != pictures.end()) return p->second;
    return std::optional<WindowPicture>(
        WindowPicture{{win.size_w.value_or(100), win.size_h.value_or(100)}, double(win.size_w.value_or(100))});
  });
  return std::move(*laid);
}

void expect_rect(const ScreenWindow &s, PixelRect want) {
  SCOPED_TRACE(s.window->section);
  ASSERT_TRUE(s.rect.has_value());
  EXPECT_EQ(s.rect->left, want.left);
  EXPECT_EQ(s.rect->top, want.top);
  EXPECT_EQ(s.rect->width, want.width);
  EXPECT_EQ(s.rect->height, want.height);
}

const std::string main_1000 = "[Window00]\nsize_mm=1000,250\nident=MAIN_PANEL\nvisible=1\n\n";

}  // namespace

TEST(ScreenLayout, PositionPutsAWindowInACornerAnEdgesMiddleOrTheCentre) {
  // On 1000 x 800 with a main window 1000 units wide, a unit is a pixel.
  struct Case {
    const char *position;  // "" for no position= line
    int left, top;
  };
  const Case cases[] = {
      {"0", 0, 0},     {"1", 400, 0},   {"2", 800, 0},   {"3", 0, 350}, {"4", 400, 350},
      {"5", 800, 350}, {"6", 0, 700},   {"7", 400, 700}, {"8", 800, 700}, {"", 400, 700},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("position=") + c.position);
    const std::string where = *c.position ? std::string("position=") + c.position + "\n" : "";
    const Laid l = lay_out(panel(2, main_1000 + "[Window01]\nsize_mm=200,100\nvisible=1\n" + where), 1000, 800);
    expect_rect(l.of("Window01"), {c.left, c.top, 200, 100});
  }
  // The main window itself: across the bottom, by default.
  const Laid l = lay_out(panel(1, main_1000), 1000, 800);
  expect_rect(l.of("Window00"), {0, 550, 1000, 250});
  EXPECT_EQ(l.of("Window00").placed_by, "position=7 (none given), the screen's width (main window)");
}

TEST(ScreenLayout, WindowPosAndWindowSizeAreFractionsOfTheScreen) {
  struct Case {
    const char *lines;
    PixelRect want;
  };
  const Case cases[] = {
      {"window_pos=0.1,0.2\nwindow_size=0.3,0.4\n", {100, 160, 300, 320}},
      // window_pos alone: the size by the main window's scale.
      {"window_pos=0.5, 0.25\n", {500, 200, 200, 100}},
      // window_size alone: placed by position=.
      {"window_size=0.5,0.5\nposition=8\n", {500, 400, 500, 400}},
      // Edges rounded each on its own: 0.3337 x 1000 = 333.7 to 0.6673 x 1000 = 667.3.
      {"window_pos=0.3337,0\nwindow_size=0.3336,0.1\n", {334, 0, 333, 80}},
      // Off the screen, and still placed.
      {"window_pos=-0.5,1.5\n", {-500, 1200, 200, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    const Laid l = lay_out(panel(2, main_1000 + "[Window01]\nsize_mm=200,100\nvisible=1\n" + c.lines), 1000, 800);
    expect_rect(l.of("Window01"), c.want);
  }
  const Laid off = lay_out(panel(2, main_1000 + "[Window01]\nsize_mm=200,100\nvisible=1\nwindow_pos=2,0\n"), 1000, 800);
  EXPECT_EQ(off.of("Window01").placed_by, "window_pos, size_mm scaled as the main window's (off the screen)");
  EXPECT_EQ(off.of("Window01").order, 2);
}

TEST(ScreenLayout, EveryWindowKeepsItsSizeInProportionToTheMainWindow) {
  // 500 units against a main window of 1000 is half the screen's width;
  // the height follows the window's own picture (100 x 50 pixels).
  const std::map<std::string, std::optional<WindowPicture>> pictures = {
      {"Window01", WindowPicture{{100, 50}, 500}}};
  for (const auto &[w, h] : {std::pair{1024, 768}, {1920, 1080}, {1280, 1024}}) {
    SCOPED_TRACE(w);
    const Laid l = lay_out(panel(2, main_1000 + "[Window01]\nsize_mm=500\nvisible=1\nposition=0\n"), w, h,
                           ScreenView::visible, pictures);
    expect_rect(l.of("Window00"), {0, h - w / 4, w, w / 4});
    expect_rect(l.of("Window01"), {0, 0, w / 2, w / 4});
    EXPECT_DOUBLE_EQ(l.layout.pixels_per_unit, w / 1000.0);
  }
  // A main window with window_size gives its own width: here half the screen.
  const Laid half = lay_out(panel(2, "[Window00]\nsize_mm=1000,250\nident=MAIN_PANEL\nvisible=1\n"
                                     "window_size=0.5,0.25\nwindow_pos=0,0\n\n"
                                     "[Window01]\nsize_mm=200,100\nvisible=1\nposition=2\n"),
                            1000, 800);
  expect_rect(half.of("Window00"), {0, 0, 500, 200});
  expect_rect(half.of("Window01"), {900, 0, 100, 50});
}

TEST(ScreenLayout, TheMainWindowIsMainPanelElseTheFirstOnTheScreen) {
  // MAIN_PANEL (any case) wins, listed second and hidden even.
  const std::string second = "[Window00]\nsize_mm=500,100\nvisible=1\nposition=0\n\n"
                             "[Window01]\nsize_mm=2000,500\nident=main_panel\nvisible=0\n";
  const Laid l = lay_out(panel(2, second), 1000, 800);
  ASSERT_NE(l.layout.main, nullptr);
  EXPECT_EQ(l.layout.main->section, "Window01");
  EXPECT_DOUBLE_EQ(l.layout.pixels_per_unit, 0.5);
  expect_rect(l.of("Window00"), {0, 0, 250, 50});

  // No MAIN_PANEL: the first window on the screen, not a hidden one before it.
  const std::string none = "[Window00]\nsize_mm=100,100\nvisible=0\n\n"
                           "[Window01]\nsize_mm=500,100\nvisible=1\nident=20\n\n"
                           "[Window02]\nsize_mm=250,50\nvisible=1\nposition=0\n";
  const Laid n = lay_out(panel(3, none), 1000, 800);
  ASSERT_NE(n.layout.main, nullptr);
  EXPECT_EQ(n.layout.main->section, "Window01");
  expect_rect(n.of("Window01"), {0, 600, 1000, 200});
  expect_rect(n.of("Window02"), {0, 0, 500, 100});
  // The hidden window still has the rectangle it would take.
  expect_rect(n.of("Window00"), {400, 600, 200, 200});

  // A main window that cannot be drawn: the others at a pixel a unit.
  const Laid u = lay_out(panel(2, main_1000 + "[Window01]\nsize_mm=300,100\nvisible=1\nposition=0\n"), 1000, 800,
                         ScreenView::visible, {{"Window00", std::nullopt}});
  EXPECT_FALSE(u.of("Window00").rect.has_value());
  EXPECT_EQ(u.of("Window00").left_out, std::vector<std::string>{"its picture cannot be drawn"});
  expect_rect(u.of("Window01"), {0, 0, 300, 100});
}

TEST(ScreenLayout, DrawnByZorderThenIdentThenFileOrder) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> windows;  // zorder= and ident= lines, "" for none
    std::vector<int> order;  // the windows' numbers, in drawing order
  };
  const Case cases[] = {
      {"file order", {{"", ""}, {"", ""}, {"", ""}}, {0, 1, 2}},
      {"zorder first", {{"2", ""}, {"", ""}, {"1", ""}}, {1, 2, 0}},
      {"a negative zorder under none", {{"", ""}, {"-1", ""}}, {1, 0}},
      {"ident next", {{"", "30"}, {"", "10"}, {"", "20"}}, {1, 2, 0}},
      {"names and none before numbers", {{"", "5"}, {"", "MAIN_PANEL"}, {"", ""}, {"", "GPS_PANEL"}}, {1, 2, 3, 0}},
      {"zorder before ident", {{"1", "5"}, {"", "50"}}, {1, 0}},
      {"equal idents in file order", {{"", "7"}, {"", "7"}}, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string sections;
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      sections += "[Window" + two_digits(int(i)) + "]\nsize_mm=100,100\nvisible=1\n";
      if (*c.windows[i].first) sections += std::string("zorder=") + c.windows[i].first + "\n";
      if (*c.windows[i].second) sections += std::string("ident=") + c.windows[i].second + "\n";
      sections += "\n";
    }
    const Laid l = lay_out(panel(int(c.windows.size()), sections), 800, 600);
    std::vector<int> drawn;
    for (const ScreenWindow *s : l.layout.drawn()) drawn.push_back(s->window->number);
    EXPECT_EQ(drawn, c.order);
    for (std::size_t n = 0; n < drawn.size(); ++n) EXPECT_EQ(l.layout.drawn()[n]->order, int(n) + 1);
  }
}

TEST(ScreenLayout, SaysWhyAWindowIsLeftOut) {
  const std::string text =
      "[Window Titles]\nWindow00=Main\nWindow01=Hidden\nWindow02=Unsaid\nWindow03=Radio\nWindow05=Late\n\n"
      "[Views]\nVIEW_FORWARD_WINDOWS=main_panel, 010\n\n"
      "[Window00]\nsize_mm=1000,250\nident=MAIN_PANEL\nvisible=1\n\n"
      "[Window01]\nsize_mm=100,100\nident=10\nvisible=0\n\n"
      "[Window02]\nsize_mm=100,100\nident=11\n\n"
      "[Window03]\nsize_mm=100,100\nident=12\nvisible=1\n\n"
      "[Window05]\nsize_mm=100,100\nident=10\nvisible=1\n\n"
      "[VCockpit01]\nsize_mm=512,512\ntexture=$VC01\n";
  using Why = std::vector<std::string>;
  struct Case {
    ScreenView view;
    std::map<std::string, Why> why;
  };
  const Why hidden = {"not visible at start (visible=0)"};
  const Why unsaid = {"not visible at start (no visible=1)"};
  const std::string late = "after the gap in [Window Titles] (no Window04): the simulator never reads its title";
  const std::string forward = "not in the forward view (VIEW_FORWARD_WINDOWS)";
  const Case cases[] = {
      {ScreenView::visible, {{"Window00", {}}, {"Window01", hidden}, {"Window02", unsaid}, {"Window03", {}},
                             {"Window05", {late}}}},
      // "010" names ident 10 (Window01 and Window05), main_panel names MAIN_PANEL.
      {ScreenView::forward, {{"Window00", {}}, {"Window01", hidden}, {"Window02", {unsaid[0], forward}},
                             {"Window03", {forward}}, {"Window05", {late}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.view == ScreenView::forward ? "forward" : "visible");
    const Laid l = lay_out(text, 1024, 768, c.view);
    for (const auto &[section, why] : c.why) {
      EXPECT_EQ(l.of(section).left_out, why) << section;
      EXPECT_EQ(l.of(section).order == 0, !why.empty()) << section;
      EXPECT_TRUE(l.of(section).rect.has_value()) << section;
    }
    const ScreenWindow &vc = l.of("VCockpit01");
    EXPECT_FALSE(vc.rect.has_value());
    ASSERT_EQ(vc.left_out.size(), 1u);
    EXPECT_NE(vc.left_out[0].find("virtual cockpit"), std::string::npos);
    // Those drawn first, then those left out in file order, the virtual cockpit last.
    std::vector<std::string> sections;
    for (const ScreenWindow &s : l.layout.windows) sections.push_back(s.window->section);
    const std::vector<std::string> want =
        c.view == ScreenView::forward
            ? std::vector<std::string>{"Window00", "Window01", "Window02", "Window03", "Window05", "VCockpit01"}
            : std::vector<std::string>{"Window00", "Window03", "Window01", "Window02", "Window05", "VCockpit01"};
    EXPECT_EQ(sections, want);
    // Every window's picture asked for once, a virtual cockpit's never.
    EXPECT_EQ(l.asked, (std::vector<std::string>{"Window00", "Window01", "Window02", "Window03", "Window05"}));
  }
  // A file without VIEW_FORWARD_WINDOWS: the forward view is every window visible at start.
  const Laid plain = lay_out(panel(2, main_1000 + "[Window01]\nsize_mm=100,100\nvisible=1\n"), 1024, 768,
                             ScreenView::forward);
  EXPECT_EQ(plain.layout.drawn().size(), 2u);
}

TEST(ScreenLayout, AFileWithNothingOnTheScreenStillLaysOutItsWindows) {
  const Laid l = lay_out(panel(2, "[Window00]\nsize_mm=500,100\nvisible=0\n\n[Window01]\nsize_mm=100,100\n"), 1000,
                         800);
  EXPECT_TRUE(l.layout.drawn().empty());
  ASSERT_NE(l.layout.main, nullptr);
  EXPECT_EQ(l.layout.main->section, "Window00");
  expect_rect(l.of("Window00"), {0, 600, 1000, 200});
  const Laid empty = lay_out("[Window Titles]\n", 1000, 800);
  EXPECT_EQ(empty.layout.main, nullptr);
  EXPECT_TRUE(empty.layout.windows.empty());
}

TEST(ScreenLayout, TheNightColourIsTheFilesOrGaugehostsOwn) {
  EXPECT_EQ(night_colour(parse_panel_cfg(main_1000)), (std::array<int, 3>{225, 117, 89}));
  EXPECT_EQ(night_colour(parse_panel_cfg("[color]\nnight = 200, 120, 60\n\n" + main_1000)),
            (std::array<int, 3>{200, 120, 60}));
}
