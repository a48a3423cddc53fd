// A simulator's folder laid out as aircraft packages install into it, for
// the tests that read real-world panel.cfg files: the fixtures of
// tests/fixtures/panel, each in its aircraft's panel folder, the built
// module where those files look for it, bitmaps painted here, and a
// cabinet of XML gauges packed with gcab.
//
//   SIM/Gauges/KVL_TUREN.GAU                 the module, for plain names
//   SIM/Gauges/Turen/KVL_TUREN.GAU           ... for Turen\KVL_TUREN
//   SIM/Gauges/LVLD/B767ped/Radio.xml        a folder of XML gauges
//   SIM/Gauges/Old_Clock.gau                 a module file that is not one
//   SIM/Aircraft/B767/panel/panel.cfg        airliner.cfg
//   SIM/Aircraft/B767/panel.common/          its bitmaps, named as ..\panel.common\*
//   SIM/Aircraft/C172/panel/panel.cfg        light.cfg, with panel_background.bmp
//                                            (1024 x 768, 8 bits), 172Things.CAB and
//                                            panel_16bit.bmp (of a depth not read)
//   SIM/Aircraft/C172_Floats/panel/panel.cfg alias.cfg: alias=C172\panel
//   SIM/Aircraft/VC_Only/panel/panel.cfg     vc_only.cfg
//   SIM/Aircraft/Schweizer/panel/panel.cfg   fs98.cfg, with panel.bmp and Turen.gau
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bmp_file.h"
#include "test_files.h"

namespace sim_tree {

namespace fs = std::filesystem;

inline const fs::path fixtures = fs::path(KVL_SOURCE_DIR) / "tests" / "fixtures" / "panel";

// The painted panels' colours: index 0 is pure black, the see-through
// windscreen; 1 the panel's paint; 2 a lighter trim.
inline const std::vector<std::array<std::uint8_t, 3>> panel_palette = {{0, 0, 0}, {62, 68, 64}, {120, 126, 118}};

// A panel bitmap `width` x `height`: black above `windscreen` rows, paint
// below with a trim line across.
inline void paint_panel(const fs::path &file, int width, int height, int windscreen) {
  const bmp_file::Bytes b = bmp_file::make(
      width, height, 8,
      [&](int, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(y < windscreen ? 0 : (y == windscreen + 4 ? 2 : 1)), 0, 0};
      },
      panel_palette);
  testfiles::spill(file, std::string(b.begin(), b.end()));
}

struct Tree {
  fs::path root;
  // The panel.cfg of aircraft folder `aircraft` ("B767").
  fs::path panel(const std::string &aircraft) const { return root / "Aircraft" / aircraft / "panel" / "panel.cfg"; }
};

inline void copy_fixture(const std::string &name, const fs::path &to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(fixtures / name, to, fs::copy_options::overwrite_existing);
}

// The tree in `where` (an empty folder), with `module` the built module.
inline Tree make(const fs::path &where, const std::string &module) {
  Tree t{where / "SIM"};
  const fs::path gauges = t.root / "Gauges";
  fs::create_directories(gauges / "Turen");
  fs::create_directories(gauges / "LVLD" / "B767ped");
  fs::copy_file(module, gauges / "KVL_TUREN.GAU");
  fs::copy_file(module, gauges / "Turen" / "KVL_TUREN.GAU");
  testfiles::spill(gauges / "LVLD" / "B767ped" / "Radio.xml", "<Gauge Name=\"Radio\" Version=\"1.0\"/>\r\n");
  testfiles::spill(gauges / "Old_Clock.gau", "MZ and then nothing a module holds");

  const fs::path aircraft = t.root / "Aircraft";
  copy_fixture("airliner.cfg", t.panel("B767"));
  const fs::path common = aircraft / "B767" / "panel.common";
  fs::create_directories(common);
  paint_panel(common / "Main_640.bmp", 640, 480, 120);
  paint_panel(common / "Main_1024.bmp", 1024, 768, 190);
  paint_panel(common / "Overhead.bmp", 512, 400, 0);
  paint_panel(common / "Mini.bmp", 300, 160, 0);

  copy_fixture("light.cfg", t.panel("C172"));
  const fs::path c172 = t.panel("C172").parent_path();
  paint_panel(c172 / "panel_background.bmp", 1024, 768, 300);
  bmp_file::Bytes deep = bmp_file::make(64, 48, 24, [](int, int) { return std::array<std::uint8_t, 3>{90, 90, 90}; });
  bmp_file::put(deep, 28, 16, 2);  // 16 bits a pixel, as old paint programs saved
  testfiles::spill(c172 / "panel_16bit.bmp", std::string(deep.begin(), deep.end()));
  const fs::path xml = where / "172Things";
  fs::create_directories(xml);
  for (const char *gauge : {"Clock", "Attitude", "GPS"})
    testfiles::spill(xml / (std::string(gauge) + ".xml"), "<Gauge Name=\"" + std::string(gauge) + "\" Version=\"1.0\"/>\r\n");
  testfiles::spill(xml / "clock_face.bmp", "BM");
  const std::string pack = "cd '" + xml.string() + "' && gcab -c -n '" + (c172 / "172Things.CAB").string() +
                           "' Clock.xml Attitude.xml GPS.xml clock_face.bmp";
  if (std::system(pack.c_str()) != 0) throw std::runtime_error("gcab could not pack " + xml.string());

  copy_fixture("alias.cfg", t.panel("C172_Floats"));
  copy_fixture("vc_only.cfg", t.panel("VC_Only"));

  copy_fixture("fs98.cfg", t.panel("Schweizer"));
  const fs::path schweizer = t.panel("Schweizer").parent_path();
  paint_panel(schweizer / "panel.bmp", 640, 200, 0);
  fs::copy_file(module, schweizer / "Turen.gau");
  return t;
}

// The tree made once a test process, in a folder of its own under `suite`,
// removed as the process ends: its bitmaps are a few megabytes.
inline const Tree &shared(const std::string &suite, const std::string &module) {
  static const Tree t = [&] {
    const fs::path where = testfiles::fresh_folder(suite, "tree");
    static const fs::path mine = where.parent_path();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(mine, ec);
    });
    return make(where, module);
  }();
  return t;
}

// The lines of what a program printed, without their endings.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace sim_tree
