// `gaugehost sheet` on the built module: a sheet for every needle gauge, the
// face on it at twice its size, each calibration entry's ray where its
// direction says and nothing in the gaps between; on copies of the module
// with a table that is no scale, a clear error and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/png_io.h"
#include "format/records.h"
#include "draw/sheet.h"
#include "users_support.h"

using gaugehost::Rgb;
using gaugehost::RgbaImage;
using nlohmann::json;

namespace {

constexpr Rgb paper{43, 48, 46};

// The gauge as the sheet draws it: every layer but the needles, icons at 0.
RgbaImage face_without_needles(const std::string &name) {
  static const gaugehost::Module module = gaugehost::open_module(module_path());
  gaugehost::Gauge face = *module.records.find_gauge(name);
  std::erase_if(face.elements_in_order,
                [](const gaugehost::Element &e) { return e.kind == gaugehost::ElementKind::needle; });
  gaugehost::ModuleBitmaps bitmaps(module.pe);
  gaugehost::VariableFrameSource frames;
  return users::over_background(compose_gauge(face, bitmaps, {}, frames).image, paper);
}

const std::uint8_t *pixel(const RgbaImage &image, int x, int y) {
  return &image.rgba[image.offset(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1))];
}

int colour_distance(const std::uint8_t *p, Rgb c) {
  return std::max({std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
}

// The sheet pixel `radius` face pixels out from the pivot along `direction`.
struct SheetPoint {
  int x, y;
};
SheetPoint along_ray(const json &needle, double direction, double radius) {
  const double a = direction * std::numbers::pi / 180.0;
  const double px = needle["position"][0], py = needle["position"][1];
  const double z = gaugehost::sheet_face_zoom;
  return {int(std::floor(gaugehost::sheet_face_left + z * px + z / 2 + 0.5 + z * radius * std::sin(a))),
          int(std::floor(gaugehost::sheet_face_top + z * py + z / 2 + 0.5 - z * radius * std::cos(a)))};
}

std::vector<std::string> needle_gauges() {
  std::vector<std::string> names;
  for (const json &g : users::module_dump()["gauges"])
    if (!users::dumped_needles(g["name"]).empty()) names.push_back(g["name"]);
  return names;
}

HostRun draw_sheet(const users::Scratch &dir, const std::string &gauge, const std::string &file,
                   const std::string &module = module_path(), std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"sheet", module, gauge, "-o", dir.path(file)};
  args.insert(args.end(), more.begin(), more.end());
  return run_host(args);
}

}  // namespace

TEST(Sheet, EveryNeedleGaugeHasItsFaceAtTwiceItsSizeBesideTheTable) {
  const std::vector<std::string> gauges = needle_gauges();
  ASSERT_EQ(gauges.size(), 10u);  // all but the two controls
  users::Scratch dir;
  for (const std::string &name : gauges) {
    SCOPED_TRACE(name);
    const HostRun r = draw_sheet(dir, name, "sheet.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const RgbaImage sheet = gaugehost::read_png(dir.path("sheet.png"));
    const RgbaImage face = face_without_needles(name);
    const int z = gaugehost::sheet_face_zoom;
    // Room for the face, the labels round it and a table to its right.
    EXPECT_GE(sheet.width, gaugehost::sheet_face_left + z * face.width + 300);
    EXPECT_GE(sheet.height, gaugehost::sheet_face_top + z * face.height);
    // The face's pixels, each a 2 x 2 block where the sheet says; the rays
    // and labels over it cover only a little of it.
    RgbaImage region(z * face.width, z * face.height);
    for (int y = 0; y < region.height; ++y)
      for (int x = 0; x < region.width; ++x)
        std::copy_n(pixel(sheet, gaugehost::sheet_face_left + x, gaugehost::sheet_face_top + y), 4,
                    &region.rgba[region.offset(x, y)]);
    EXPECT_LT(users::mean_difference(region, gaugehost::scale_up(face, z)), 4.0);
  }
}

TEST(Sheet, EachEntryIsARayAlongItsDirectionAndTheGapsStayBare) {
  users::Scratch dir;
  for (const std::string &name : needle_gauges()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(draw_sheet(dir, name, "sheet.png").status, 0);
    const RgbaImage sheet = gaugehost::read_png(dir.path("sheet.png"));
    const RgbaImage face = gaugehost::scale_up(face_without_needles(name), gaugehost::sheet_face_zoom);
    const std::vector<json> needles = users::dumped_needles(name);
    for (std::size_t i = 0; i < needles.size(); ++i) {
      const json &n = needles[i];
      auto same_pivot = [&](const json &other) { return other["position"] == n["position"]; };
      std::vector<double> directions;  // of every needle on this pivot
      for (const json &other : needles)
        if (same_pivot(other))
          for (const json &e : other["calibration_table"]) directions.push_back(e["direction"]);
      for (const json &e : n["calibration_table"]) {
        const double d = e["direction"];
        // A later needle on the same pivot and direction draws over this one.
        std::size_t top = i;
        for (std::size_t k = i + 1; k < needles.size(); ++k)
          if (same_pivot(needles[k]))
            for (const json &f : needles[k]["calibration_table"])
              if (std::fabs(double(f["direction"]) - d) < 1.0) top = k;
        const Rgb colour = gaugehost::sheet_needle_colour(top);
        const SheetPoint p = along_ray(n, d, 40);
        int nearest = 255;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) nearest = std::min(nearest, colour_distance(pixel(sheet, p.x + dx, p.y + dy), colour));
        EXPECT_LE(nearest, 60) << "needle " << i + 1 << ", entry of value " << e["value"]
                               << ": no ray at " << d << " degrees";
      }
      // Half-way across the widest gap between this pivot's entries, the
      // face shows through untouched.
      std::sort(directions.begin(), directions.end());
      double widest = 0, middle = 0;
      for (std::size_t k = 0; k < directions.size(); ++k) {
        const double from = directions[k];
        const double to = k + 1 < directions.size() ? directions[k + 1] : directions[0] + 360;
        if (to - from > widest) widest = to - from, middle = from + (to - from) / 2;
      }
      if (widest < 20) continue;  // a scale all the way round
      const SheetPoint p = along_ray(n, middle, 40);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::uint8_t *s = pixel(sheet, p.x + dx, p.y + dy);
          const std::uint8_t *f = pixel(face, p.x + dx - gaugehost::sheet_face_left, p.y + dy - gaugehost::sheet_face_top);
          EXPECT_LE(colour_distance(s, {f[0], f[1], f[2]}), 3)
              << "needle " << i + 1 << ": something drawn at " << middle << " degrees, where no entry points";
        }
    }
  }
}

TEST(Sheet, ScaleDrawsEveryPixelLarger) {
  users::Scratch dir;
  ASSERT_EQ(draw_sheet(dir, "Airspeed", "one.png").status, 0);
  ASSERT_EQ(draw_sheet(dir, "Airspeed", "two.png", module_path(), {"--scale", "2"}).status, 0);
  const RgbaImage one = gaugehost::read_png(dir.path("one.png"));
  const RgbaImage two = gaugehost::read_png(dir.path("two.png"));
  EXPECT_EQ(two.width, 2 * one.width);
  EXPECT_EQ(two.height, 2 * one.height);
  EXPECT_EQ(users::mean_difference(gaugehost::scale_up(one, 2), two), 0.0);
}

TEST(Sheet, AGaugeWithoutNeedlesOrAnUnknownNameIsAUsageError) {
  users::Scratch dir;
  for (const std::string name : {"Landing Gear", "Fuel-Selector", "Fuel Selector"}) {
    SCOPED_TRACE(name);
    const HostRun r = draw_sheet(dir, name, "sheet.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(name == std::string("Fuel Selector") ? "no gauge named" : "has no needles"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(users::file_exists(dir.path("sheet.png")));
  }
}

// A needle table that is no scale, made by changing the built module in
// place: what gaugehost must refuse before it divides by a span of zero.
struct BrokenTable {
  const char *what;
  std::function<std::vector<users::Patch>(const json &needle)> patches;
  const char *message;
};
void PrintTo(const BrokenTable &c, std::ostream *os) { *os << c.what; }

class BrokenTables : public testing::TestWithParam<BrokenTable> {};

TEST_P(BrokenTables, SheetAndSweepSayWhatIsWrongAndWriteNothing) {
  const BrokenTable &c = GetParam();
  users::Scratch dir;
  const json needle = users::dumped_needles("Manifold Pressure").at(0);
  users::write_patched_module(dir.path("broken.gau"), c.patches(needle));
  const std::vector<std::vector<std::string>> runs = {
      {"sheet", dir.path("broken.gau"), "Manifold Pressure", "-o", dir.path("out.png")},
      {"sweep", dir.path("broken.gau"), "Manifold Pressure", "--set", "391=0:5000", "-o", dir.path("out.gif")},
      {"sweep", dir.path("broken.gau"), "Manifold Pressure", "-o", dir.path("out.gif")},
      {"sweep", dir.path("broken.gau"), "Manifold Pressure", "--ticks", "auto", "-o", dir.path("out.gif")}};
  for (const std::vector<std::string> &args : runs) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 3]);
    const HostRun r = run_host(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(users::file_exists(dir.path("out.png")));
    EXPECT_FALSE(users::file_exists(dir.path("out.gif")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ManifoldNeedle, BrokenTables,
    testing::Values(
        BrokenTable{"a single entry",
                    [](const json &n) { return std::vector{users::patch_u32(n["address"].get<std::uint64_t>() + 0x74, 1)}; },
                    "a single calibration entry"},
        BrokenTable{"no entry",
                    [](const json &n) { return std::vector{users::patch_u32(n["address"].get<std::uint64_t>() + 0x74, 0)}; },
                    "calibration"},
        // Entries 2 and 3 (823 at the lower-left stop, 4410 at the other
        // end) on one value: a turn of 334 degrees over no span at all.
        BrokenTable{"a zero-length span",
                    [](const json &n) {
                      const json &table = n["calibration_table"];
                      return std::vector{users::patch_f64(table[2]["address"].get<std::uint64_t>() + 8,
                                                          table[1]["value"].get<double>())};
                    },
                    "span of zero length"},
        BrokenTable{"a value that is not a number",
                    [](const json &n) {
                      return std::vector{users::patch_f64(n["calibration_table"][2]["address"].get<std::uint64_t>() + 8,
                                                          std::nan(""))};
                    },
                    "not a finite value"}),
    [](const testing::TestParamInfo<BrokenTable> &info) {
      std::string name = info.param.what;
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

TEST(Sheet, ATableRunningOnPastItsRecordsEndsInAnErrorNotAHang) {
  users::Scratch dir;
  const json needle = users::dumped_needles("Manifold Pressure").at(0);
  // Two hundred entries: the table runs on over the records that follow it.
  users::write_patched_module(dir.path("long.gau"), {users::patch_u32(needle["address"].get<std::uint64_t>() + 0x74, 200)});
  const HostRun sheet = run_host({"sheet", dir.path("long.gau"), "Manifold Pressure", "-o", dir.path("out.png")});
  EXPECT_EQ(sheet.status, 2) << sheet.err;
  EXPECT_NE(sheet.err.find("has 200 calibration entries; a sheet draws at most 64"), std::string::npos) << sheet.err;
  EXPECT_FALSE(users::file_exists(dir.path("out.png")));
  // Whatever the records beyond hold, a sweep either draws them or says
  // which entry is no scale; it never dies of it.
  const HostRun sweep = run_host({"sweep", dir.path("long.gau"), "Manifold Pressure", "--frames", "1000", "--ticks", "2000",
                                  "-o", dir.path("out.gif")});
  EXPECT_TRUE(sweep.status == 1 || sweep.status == 2) << sweep.status << " " << sweep.err;
  EXPECT_EQ(std::count(sweep.err.begin(), sweep.err.end(), '\n'), 1) << sweep.err;
}
