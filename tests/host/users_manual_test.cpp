// The manual: every verb's --help ends with an example that runs as given
// on the built module (and on a copy of the sample panel.cfg), the README's
// gaugehost section shows every verb, and the preview gallery `make` writes
// holds every gauge with its name, tokens and tooltip id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "draw/gif_writer.h"
#include "draw/png_io.h"
#include "users_support.h"

using nlohmann::json;

namespace {

std::vector<std::string> verbs() {
  const HostRun r = run_host({"--help"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> names;
  std::istringstream lines(r.out.substr(r.out.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string verb;
    if (line.rfind("  ", 0) == 0 && words >> verb) names.push_back(verb);
  }
  return names;
}

// A command line split as the shell would split these simple ones: words
// apart by spaces, "double quotes" around words with spaces.
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted, any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out.push_back(word);
      word.clear(), any = false;
    } else {
      word += c, any = true;
    }
  }
  if (any) out.push_back(word);
  return out;
}

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(Manual, EveryVerbHasAnExampleThatRunsAsGiven) {
  const std::vector<std::string> names = verbs();
  ASSERT_GE(names.size(), 9u);
  users::Scratch dir;
  for (const std::string &verb : names) {
    SCOPED_TRACE(verb);
    const HostRun help = run_host({verb, "--help"});
    ASSERT_EQ(help.status, 0);
    const auto at = help.out.find("Example:\n  gaugehost " + verb + " ");
    ASSERT_NE(at, std::string::npos) << help.out;
    const std::string line = help.out.substr(at + 11, help.out.find('\n', at + 11) - (at + 11));
    std::vector<std::string> args = words_of(line);
    args.erase(args.begin());  // "gaugehost"
    // Run on the built module, writing into the scratch folder; a
    // redirection of the output is left to the shell and dropped here.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "build/KVL_TUREN.GAU") args[i] = module_path();
      // The sample panel.cfg is copied first: `place` edits the file it is given.
      if (args[i] == "dist/panel.cfg") {
        std::filesystem::copy_file(KVL_SOURCE_DIR "/dist/panel.cfg", dir.path("panel.cfg"),
                                   std::filesystem::copy_options::overwrite_existing);
        args[i] = dir.path("panel.cfg");
      }
      if (args[i] == "build" && i > 0 && args[i - 1] == "--gauges")
        args[i] = std::filesystem::path(module_path()).parent_path().string();
      if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) args[i + 1] = dir.path(args[i + 1]);
      if (args[i] == ">") {
        args.resize(i);
        break;
      }
    }
    if (verb == "serve") continue;  // runs until stopped
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
  }
}

TEST(Manual, TheReadmeShowsEveryVerbAndThePanel) {
  const std::string readme = read_text(KVL_SOURCE_DIR "/README.md");
  const auto section = readme.find("\n## gaugehost");
  ASSERT_NE(section, std::string::npos) << "README.md has no gaugehost section";
  const std::string manual = readme.substr(section, readme.find("\n## ", section + 1) - section);
  for (const std::string &verb : verbs())
    EXPECT_NE(manual.find("gaugehost " + verb + " "), std::string::npos) << "no example of " << verb;
  EXPECT_NE(readme.find("](docs/panel.png)"), std::string::npos);
  const gaugehost::RgbaImage panel = gaugehost::read_png(KVL_SOURCE_DIR "/docs/panel.png");
  EXPECT_GT(panel.width, 4 * 251);
}

TEST(Gallery, HoldsEveryGaugeWithItsNameTokensAndTooltip) {
  users::Scratch dir;
  const std::string out = dir.path("preview");
  const std::string command = "'" KVL_SOURCE_DIR "/tools/make-preview' '" + host_path() + "' '" +
                              module_path() + "' '" + out + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string page = read_text(out + "/index.html");
  ASSERT_FALSE(page.empty());

  // Every file the page shows is there and is what it claims to be.
  std::set<std::string> shown;
  const std::regex source(R"re(<img src="([^"]+)")re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), source); it != std::sregex_iterator(); ++it)
    shown.insert((*it)[1]);
  for (const std::string &file : shown) {
    SCOPED_TRACE(file);
    if (file.ends_with(".gif"))
      EXPECT_GE(gaugehost::read_animated_gif(out + "/" + file).frames.size(), 2u);
    else
      EXPECT_GT(gaugehost::read_png(out + "/" + file).width, 0);
  }
  EXPECT_TRUE(shown.count("panel.png"));
  // The sample panel.cfg as its window: 1024 design units wide without a
  // bitmap, as tall as its lowest gauge reaches plus the margin above the top row.
  ASSERT_TRUE(shown.count("window.png"));
  const gaugehost::RgbaImage window = gaugehost::read_png(out + "/window.png");
  EXPECT_EQ(window.width, 1024);
  EXPECT_EQ(window.height, 480);

  int sheets = 0, sweeps = 0, stills = 0;
  for (const std::string &f : shown) {
    sheets += f.ends_with("-sheet.png");
    sweeps += f.ends_with("-sweep.gif");
    stills += f.ends_with(".png") && !f.ends_with("-sheet.png") && f != "panel.png" && f != "window.png";
  }
  EXPECT_EQ(stills, 12);
  EXPECT_EQ(sweeps, 12);
  EXPECT_EQ(sheets, 10);  // the two controls have no needles

  for (const json &g : users::module_dump()["gauges"]) {
    const std::string name = g["name"];
    SCOPED_TRACE(name);
    const auto at = page.find("<h2>" + std::to_string(int(g["index"]) + 1) + ". " + name + "</h2>");
    ASSERT_NE(at, std::string::npos);
    const std::string section = page.substr(at, page.find("</section>", at) - at);
    std::set<int> tokens;
    for (const json &e : g["elements"])
      if (e.contains("variable") && e["variable"]["token"] != 0) tokens.insert(e["variable"]["token"].get<int>());
    std::string token_text;
    for (int t : tokens) token_text += (token_text.empty() ? "" : ", ") + std::to_string(t);
    EXPECT_NE(section.find("<dt>variable tokens</dt><dd>" + token_text + "</dd>"), std::string::npos) << section;
    const int tooltip = g["mouse_areas"]["entries"][0]["help_id"];
    EXPECT_NE(section.find("<dt>tooltip text id</dt><dd>" + (tooltip ? std::to_string(tooltip) : "none") + "</dd>"),
              std::string::npos)
        << section;
    EXPECT_NE(section.find("KVL_TUREN!" + name), std::string::npos);
  }
}
