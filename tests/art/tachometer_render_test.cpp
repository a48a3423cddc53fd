// The Tachometer as gaugehost draws it from the built module: at 0, 500 and
// 2600 revolutions each hand lies on the mark of the face that reading names.
// This joins the art (marks, hand images, pivots) with the records'
// calibration; a hand painted off its pivot or a mark off its angle shows.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "art_support.h"

using namespace arttest;

namespace {

constexpr double pivot = 126;

struct Render {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Render render_tachometer(int rpm) {
  namespace fs = std::filesystem;
  const fs::path png = fs::temp_directory_path() /
                       ("tachometer-" + std::to_string(rpm) + "-" + std::to_string(getpid()) + ".png");
  run(std::string("'") + KVL_HOST + "' render '" + KVL_MODULE + "' Tachometer --set 390=" +
      std::to_string(rpm) + " -o '" + png.string() + "'");
  cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
  fs::remove(png);
  Render r;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw std::runtime_error("cannot read the rendered PNG");
  }
  r.width = cairo_image_surface_get_width(s);
  r.height = cairo_image_surface_get_height(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const std::uint32_t p = reinterpret_cast<const std::uint32_t *>(data + y * stride)[x];
      r.pixels.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                          static_cast<int>(p & 0xFF)});
    }
  cairo_surface_destroy(s);
  return r;
}

const Bitmap &face() {
  static const Bitmap bm = painted(manifest_entry(5888)->name);
  return bm;
}

std::pair<int, int> along(double angle, double radius) {
  const double a = angle * M_PI / 180.0;
  return {static_cast<int>(std::lround(pivot + radius * std::sin(a))),
          static_cast<int>(std::lround(pivot - radius * std::cos(a)))};
}

// The middles of the runs of angles at which the render differs from the
// bare face on the circle of `radius`: one per hand crossing that circle.
std::vector<double> hands_crossing(const Render &r, double radius) {
  const double step = 0.25;
  std::vector<bool> changed;
  for (double a = 0; a < 360; a += step) {
    auto [x, y] = along(a, radius);
    const Rgb got = r.at(x, y), bare = face().colour(x, y);
    changed.push_back(std::abs(got.r - bare.r) + std::abs(got.g - bare.g) + std::abs(got.b - bare.b) > 30);
  }
  // Walk the circle once from an unchanged angle, so no run is split.
  const std::size_t n = changed.size();
  std::size_t start = 0;
  while (start < n && changed[start]) ++start;
  std::vector<double> middles;
  if (start == n) return middles;
  std::size_t run_begin = 0, run_length = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    const std::size_t k = start + i;
    if (i < n && changed[k % n]) {
      if (run_length++ == 0) run_begin = k;
    } else if (run_length) {
      middles.push_back(std::fmod((run_begin + (run_length - 1) / 2.0) * step, 360.0));
      run_length = 0;
    }
  }
  return middles;
}

double angle_gap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360 - d);
}

struct Reading {
  int rpm;
  double long_hand;   // the mark (or the place between marks) it should cover
  double short_hand;
  double tolerance;
};

// Long hand: 0 at the 0 mark; 500 on the long mark at the bottom, 180; 2600
// just short of the 6, at 214.7. Short hand: 0 at the 0 mark; 500 half-way
// between the second and third short marks, 18; 2600 three tenths of the way
// from the 2 to the 4, 93.6.
const Reading readings[] = {
    {0, 0.0, 0.0, 1.0},
    {500, 180.0, 18.0, 1.0},
    {2600, 214.7, 93.6, 1.0},
};

TEST(TachometerRendered, HandsLieOnTheirMarks) {
  for (const Reading &want : readings) {
    SCOPED_TRACE(std::to_string(want.rpm) + " rpm");
    const Render r = render_tachometer(want.rpm);
    ASSERT_EQ(r.width, 251);
    ASSERT_EQ(r.height, 251);
    // Only the long hand reaches r 85; both cross r 50.
    const std::vector<double> outer = hands_crossing(r, 85);
    ASSERT_EQ(outer.size(), 1u) << "hands crossing r 85";
    EXPECT_LT(angle_gap(outer[0], want.long_hand), want.tolerance) << "long hand at " << outer[0];

    const std::vector<double> inner = hands_crossing(r, 50);
    ASSERT_FALSE(inner.empty());
    double short_hand = inner[0];
    for (double a : inner)
      if (angle_gap(a, outer[0]) > angle_gap(short_hand, outer[0])) short_hand = a;
    EXPECT_LT(angle_gap(short_hand, want.short_hand), want.tolerance)
        << "short hand at " << short_hand;
  }
}

// The Tachometer's rows of the shared angle table (tests/host/readings.tsv):
// the angle the host gives a hand for a reading.
struct TableRow {
  int rpm;
  int needle;  // 0 short hand, 1 long hand
  double angle;
  std::string note;
};

std::vector<TableRow> tachometer_rows() {
  std::ifstream in(std::string(KVL_SOURCE_DIR) + "/tests/host/readings.tsv");
  if (!in) throw std::runtime_error("cannot read tests/host/readings.tsv");
  std::vector<TableRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t from = 0, tab;
    while ((tab = line.find('\t', from)) != std::string::npos) {
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    fields.push_back(line.substr(from));
    if (fields.size() < 6 || fields[0] != "Tachometer" || fields[1].rfind("390=", 0) != 0) continue;
    rows.push_back({std::stoi(fields[1].substr(4)), std::stoi(fields[2]), std::stod(fields[3]),
                    fields[5]});
  }
  return rows;
}

TEST(TachometerRendered, HandsDrawnAtTheSharedTablesAngles) {
  const std::vector<TableRow> rows = tachometer_rows();
  ASSERT_FALSE(rows.empty());
  for (const Reading &want : readings) {
    const Render r = render_tachometer(want.rpm);
    const std::vector<double> outer = hands_crossing(r, 85);
    ASSERT_EQ(outer.size(), 1u);
    for (const TableRow &row : rows) {
      if (row.rpm != want.rpm || row.needle != 1) continue;
      EXPECT_LT(angle_gap(outer[0], row.angle), 1.0)
          << want.rpm << " rpm: long hand drawn at " << outer[0] << ", the table has " << row.angle;
    }
  }
}

// Where the table says a hand stands on a mark, the face has that mark there.
TEST(TachometerRendered, FaceHasAMarkWhereTheTableSaysAHandIsOnOne) {
  int checked = 0;
  for (const TableRow &row : tachometer_rows()) {
    if (row.note.find(" on the ") == std::string::npos || row.note.find("mark") == std::string::npos)
      continue;
    ++checked;
    auto [x, y] = along(row.angle, 100);
    EXPECT_GE(face().luminance(x, y), 150)
        << "no mark at " << row.angle << " degrees (" << row.note << ")";
  }
  EXPECT_GT(checked, 0) << "the shared table names no hand on a mark";
}

TEST(TachometerRendered, LongHandPointReachesIntoTheMarksAndShortHandStopsShortOfThem) {
  // At 500 the long hand covers the bottom long mark into the ring of marks
  // (its point at r 103); the short hand's point, at r 71, reaches the
  // numerals' ring but not the marks.
  const Render r = render_tachometer(500);
  EXPECT_EQ(hands_crossing(r, 100).size(), 1u);
  auto [x, y] = along(180, 100);
  EXPECT_GE(r.at(x, y).luminance(), 150);
  EXPECT_EQ(hands_crossing(r, 68).size(), 2u) << "both hands cross the numerals' ring";
  EXPECT_EQ(hands_crossing(r, 76).size(), 1u) << "only the long hand goes past r 71";
}

}  // namespace
