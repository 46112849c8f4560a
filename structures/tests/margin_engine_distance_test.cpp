// Growing and shrinking against an independent reference: the exact Euclidean distance
// transform of scipy on the filled stack, and the six sides of an anisotropic margin on a box.
// CTest label: margin-engine peer
#include "structures/margin_engine.h"
#include "structures/tests/margin_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using margin_test::Matrices;

constexpr int kSlices = 30, kCells = 56;
constexpr double kDz = 2.0, kCell = 0.5;

// A stack of 30 slices 2 mm apart holding a structure of radius r(angle, z) round (14, 14, 29).
template <class Radius>
margin_test::Study Shape(Radius r) {
  margin_test::Study s(kSlices, 0, kDz);
  for (int i = 0; i < kSlices; ++i) {
    const double z = i * kDz;
    if (r(0.0, z) < 0.75) continue;
    s.Curve(i, "S", margin_test::Polar(14, 14, 180, [&](double a) { return r(a, z); }));
  }
  return s;
}

double Sphere(double, double z) { return std::sqrt(std::max(0.0, 64 - (z - 29) * (z - 29))); }
double Blob(double a, double z) { return Sphere(a, z) * (1 + 0.25 * std::sin(3 * a + z / 5)); }

struct Outcome {
  std::vector<uint8_t> filled, result, band;
};

// Fills the structure with A on a background of B and grows or shrinks it by the margin.
Outcome Apply(margin_test::Study& s, int typ, const TDvojiceBodu3DR& m) {
  const double A = (typ == 1 || typ == 2) ? 1.0 : 0.8, B = (typ == 1 || typ == 2) ? 0.8 : 1.0;
  const auto list = s.List(0, kSlices - 1);
  auto work = Matrices(kSlices, {0, 0}, kCells, kCells, kCell, B);
  auto result = Matrices(kSlices, {0, 0}, kCells, kCells, kCell, 0.8);
  EXPECT_TRUE(s->PrepareMaticiProLem_ParallelLoop("S", A, list, work, nullptr, nullptr));
  Outcome o;
  for (const auto& M : work)
    for (double v : M->DoseField) o.filled.push_back(v == A);
  const T3DRect box = s->KvadrOpsany("S", -1);
  const auto w = margin_engine::CellWindows(typ, m, kCell);
  EXPECT_TRUE(s->PrepareMaticiProLem(typ, list, m, "S", box, w.lxi, w.hxi, w.lyi, w.hyi, result, work, nullptr, nullptr));
  for (const auto& M : work)
    for (double v : M->DoseField) o.result.push_back(std::fabs(v) == A);
  for (int i = 0; i < kSlices; ++i) {
    const double z = i * kDz;
    o.band.push_back(z < box.LB.z + std::fabs(m[0].z) - 0.1 || z > box.RT.z - std::fabs(m[1].z) + 0.1);
  }
  return o;
}

TDvojiceBodu3DR Uniform(double m) { return {T3DPointR{m, m, m}, T3DPointR{m, m, m}}; }

const char* kReference = R"(
import sys
import numpy as np
from scipy.ndimage import distance_transform_edt as edt
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    nz, ny, nx, shrink = (int(v) for v in np.frombuffer(raw[:16], '<i4'))
    margin = float(np.frombuffer(raw[16:24], '<f8')[0])
    at = 24
    band = np.frombuffer(raw[at:at + nz], 'u1').astype(bool)
    at += nz
    n = nz * ny * nx
    filled = np.frombuffer(raw[at:at + n], 'u1').reshape(nz, ny, nx).astype(bool)
    got = np.frombuffer(raw[at + n:at + 2 * n], 'u1').reshape(nz, ny, nx).astype(bool)
    if shrink:
        ref = edt(filled, sampling=(2, 0.5, 0.5)) > margin
        ref[band] = False
    else:
        ref = edt(~filled, sampling=(2, 0.5, 0.5)) <= margin
    print(int((ref != got).sum()), int(ref.sum()), int(filled.sum()))
)";

}  // namespace

TEST(MarginEngineDistance, GrowAndShrinkMatchTheExactDistanceTransform) {
  struct Case {
    const char* name;
    bool blob;
    int typ;
    double margin;
  };
  // 5.3 mm lies off every distance of this lattice, so no cell is a tie.
  const std::vector<Case> cases = {
      {"sphere grown, type 1", false, 1, 5.3},   {"sphere shrunk, type 2", false, 2, -5.3},
      {"blob grown, type 1", true, 1, 5.3},      {"blob shrunk, type 2", true, 2, -3.3},
      {"sphere grown, type 3", false, 3, 5.3},   {"blob shrunk, type 4", true, 4, -5.3},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<std::string> files;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    margin_test::Study s = c.blob ? Shape(Blob) : Shape(Sphere);
    const Outcome o = Apply(s, c.typ, Uniform(c.margin));
    const std::string path = dir.filePath(QString("case%1.bin").arg(k)).toStdString();
    std::ofstream f(path, std::ios::binary);
    const int32_t header[4] = {kSlices, kCells, kCells, (c.typ == 2 || c.typ == 4) ? 1 : 0};
    const double margin = std::fabs(c.margin);
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    f.write(reinterpret_cast<const char*>(&margin), sizeof margin);
    f.write(reinterpret_cast<const char*>(o.band.data()), std::streamsize(o.band.size()));
    f.write(reinterpret_cast<const char*>(o.filled.data()), std::streamsize(o.filled.size()));
    f.write(reinterpret_cast<const char*>(o.result.data()), std::streamsize(o.result.size()));
    files.push_back(path);
  }
  const std::string script = dir.filePath("reference.py").toStdString();
  std::ofstream(script) << kReference;
  std::string command = "/usr/bin/python3 " + script;
  for (const auto& f : files) command += " " + f;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(pclose(pipe), 0) << output;
  std::istringstream lines(output);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long wrong = -1, expected = -1, filled = -1;
    ASSERT_TRUE(lines >> wrong >> expected >> filled) << output;
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(filled, 1000);
    // The reference is not degenerate: growing adds, shrinking keeps something and removes some.
    if (c.margin > 0) {
      EXPECT_GT(expected, filled);
    } else {
      EXPECT_GT(expected, 0);
      EXPECT_LT(expected, filled);
    }
  }
}

TEST(MarginEngineDistance, AnisotropicMarginsOnABox) {
  margin_test::Study s(kSlices, 0, kDz);
  for (int i = 10; i <= 18; ++i) s.Curve(i, "S", margin_test::Rect(10.2, 11.2, 18.2, 17.2));
  // Point 0: toward -x, -y, -z; point 1: toward +x, +y, +z.
  const TDvojiceBodu3DR m{T3DPointR{2.3, 3.7, 4.1}, T3DPointR{5.2, 1.6, 6.3}};
  const Outcome o = Apply(s, 1, m);
  auto extent = [](const std::vector<uint8_t>& v) {
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (int k = 0; k < kSlices; ++k)
      for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j) {
          if (!v[size_t(j + kCells * (i + kCells * k))]) continue;
          const double p[3] = {j * kCell, i * kCell, k * kDz};
          for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        }
    return std::vector<double>{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
  };
  const auto before = extent(o.filled), after = extent(o.result);
  const double margins[6] = {m[0].x, m[0].y, m[0].z, m[1].x, m[1].y, m[1].z};
  const double cell[3] = {kCell, kCell, kDz};
  const char* side[6] = {"-x", "-y", "-z", "+x", "+y", "+z"};
  for (int a = 0; a < 6; ++a) {
    SCOPED_TRACE(side[a]);
    const double grown = a < 3 ? before[size_t(a)] - after[size_t(a)] : after[size_t(a)] - before[size_t(a)];
    // Oblique sources reach farther than the axis margin, as far as the search window lets them
    // (whole cells), so a side may pass its margin by less than a cell as well as fall short.
    EXPECT_LT(std::fabs(grown - margins[a]), cell[a % 3]);
  }
}
