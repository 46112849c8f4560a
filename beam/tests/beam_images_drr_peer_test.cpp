// The DRR beside a dedicated DRR program's exact ray integrals (plastimatch, CPU, no HU
// conversion): the program integrates the density and a body mask along the same rays; their
// ratio is the path-weighted mean density that our pixel / 1000 estimates with 2 mm samples.
//
// The body model ends at its first and last planes: a sample beyond them reads nothing and is
// not counted. The program's voxels are boxes centred on their planes, which would reach half a
// plane gap further at each end; a ray leaving through an end at a shallow angle would then
// gather tens of millimetres more path. So the program is given what the DRR reads: one box
// between each two neighbouring planes, holding the mean of their values (the integral of the
// density interpolated between them), from the first plane to the last.
// CTest label: drr peer slow
#include "beam/drr_calculation.h"
#include "beam/tests/view_drr_support.h"
#include "core/numeric.h"
#include "ct/beam_images.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using view_drr::AxisBeam;
using view_drr::kDeg;
using view_drr::ModelStudy;

// z from -90 to 90: the rays of a 128 mm image about z = 0 keep within +-64 mm, so none leaves
// through the ends; about z = +-60 the rows beyond some +-40 mm at the isocentre do.
constexpr T3DPointR kOrigin{-211.37, -171.61, -90.23};
constexpr T3DPointR kVoxel{1, 1, 2};
constexpr T3Dim kDims{440, 340, 91};
constexpr double kCx = 12.3, kCy = -7.9;

enum class Body { smooth, inserts };

uint16_t Density(Body b, double x, double y, double z) {
  const double ex = (x - kCx) / 200, ey = (y - kCy) / 150;
  if (ex * ex + ey * ey > 1) return 0;
  if (b == Body::smooth) return uint16_t(std::lround(1000 + 60 * std::sin(x / 37) * std::cos(y / 53) + 40 * std::sin(z / 29)));
  if (std::hypot(x - 70, y - 30) < 40 && z > 0 && z < 50) return 1800;  // asymmetric in every direction
  if (std::hypot((x + 80) / 60, (y + 20) / 45) < 1) return 300;
  return 1000;
}

// The volume as a MetaImage of floats: one box between each two neighbouring planes, centred
// between them, with the mean of their densities (the mask: body in either plane).
void WriteVolume(const std::string& path, const TModelTela& m, bool mask) {
  std::ofstream f(path, std::ios::binary);
  f << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
    << "TransformMatrix = 1 0 0 0 1 0 0 0 1\n"
    << "Offset = " << m.Pocatek_p().x + 0.5 * kVoxel.x << " " << m.Pocatek_p().y + 0.5 * kVoxel.y << " "
    << m.Pocatek_p().z + 0.5 * kVoxel.z << "\nElementSpacing = " << kVoxel.x << " " << kVoxel.y << " " << kVoxel.z
    << "\nDimSize = " << kDims.X << " " << kDims.Y << " " << kDims.Z - 1
    << "\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  const auto& planes = m.MaticeRelElHust_p();
  std::vector<float> box;
  for (size_t k = 0; k + 1 < planes.size(); ++k) {
    box.clear();
    for (size_t j = 0; j < planes[k].size(); ++j)
      for (size_t i = 0; i < planes[k][j].size(); ++i) {
        const uint16_t a = planes[k][j][i], b = planes[k + 1][j][i];
        box.push_back(mask ? (a > 0 || b > 0 ? 1.0f : 0.0f) : float(a + b) / 2000.0f);
      }
    f.write(reinterpret_cast<const char*>(box.data()), std::streamsize(box.size() * sizeof(float)));
  }
}

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "cannot run";
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int rc = pclose(pipe);
  return rc == 0 ? std::string() : "failed: " + command + "\n" + out;
}

constexpr const char* kCompare = R"(
import sys, numpy as np
def pfm(path):
    with open(path, 'rb') as f:
        assert f.readline().strip() == b'Pf'
        w, h = map(int, f.readline().split())
        scale = float(f.readline())
        a = np.fromfile(f, dtype='<f4' if scale < 0 else '>f4', count=w * h).reshape(h, w)
    return a.astype(np.float64)
def compare(ours_path, dens_path, mask_path):
    ours = np.fromfile(ours_path, dtype='<u2').reshape(128, 128).astype(np.float64) / 1000
    dens, mask = pfm(dens_path), pfm(mask_path)
    unit = 10.0 if mask.max() < 100 else 1.0          # cm or mm of path
    best = None
    for flip in range(4):                              # the program's row and column directions
        d, m = dens, mask
        if flip & 1: d, m = d[::-1, :], m[::-1, :]
        if flip & 2: d, m = d[:, ::-1], m[:, ::-1]
        ok = m * unit >= 50
        good = ok.copy()
        for dy in range(-3, 4):
            for dx in range(-3, 4):
                good &= np.roll(np.roll(ok, dy, 0), dx, 1)
        good[:3, :] = good[-3:, :] = good[:, :3] = good[:, -3:] = False
        ref = np.where(good, d / np.where(m > 0, m, 1), 0)
        c = np.corrcoef(ours[good], ref[good])[0, 1]
        if best is None or c > best[0]:
            best = (c, flip, good, ref)
    c, flip, good, ref = best
    rel = np.abs(ours[good] - ref[good]) / ref[good]
    diff = ours[good] - ref[good]
    # Insert edges along two image rows (1 mm pixels), 25 mm above and below the centre at the
    # isocentre: a step of the exact profile's mean density by 0.05 or more over 6 pixels, largest
    # among its neighbours, is an edge; both profiles are cut at the exact profile's level halfway
    # between 4 pixels before and after it, and the two cuts compared.
    edges, worst_edge = 0, 0.0
    for row in (32, 96):
        po, pr, g = ours[row], ref[row], good[row]
        steps = np.zeros(128)
        steps[3:125] = pr[6:] - pr[:-6]
        for j in range(5, 123):
            if not g[j - 5:j + 6].all() or abs(steps[j]) < 0.05:
                continue
            if np.abs(steps[j - 3:j + 4]).max() > abs(steps[j]):
                continue
            level = 0.5 * (pr[j - 4] + pr[j + 4])
            def cut(p):
                for k in range(j - 5, j + 5):
                    a, b = p[k] - level, p[k + 1] - level
                    if a == 0:
                        return float(k)
                    if a * b < 0:
                        return k + a / (a - b)
                return None
            xr, xo = cut(pr), cut(po)
            edges += 1
            worst_edge = max(worst_edge, 99.0 if xr is None or xo is None else abs(xr - xo))
    return (flip, int(good.sum()), c, rel.max(), np.median(np.abs(diff)) * 1000, np.percentile(np.abs(diff), 95) * 1000,
            edges, worst_edge)

# One line of figures per case; the list file holds one case a line: ours, density, mask.
for line in open(sys.argv[1]):
    print(*compare(*line.split()))
)";

// One case: a body, the gantry angle and the height of the beam's axis.
struct Case {
  Body body;
  double g, z;
  std::string name;
};

// The program's projections of `volume` for the cases of `body`, one run per isocentre (the
// names: Projection). About z = 0 one run gives every gantry angle: the program's own angle a
// puts its source along (cos a, -sin a, 0) from the isocentre, so its angles 0, -30, -60 and -90
// are our gantries 90, 60, 30 and 0, its images 0 to 3. Elsewhere the detector's normal is given.
std::string Project(const std::vector<Case>& cases, Body body, const std::string& volume, const std::string& prefix) {
  const std::string common = " -t pfm -i exact -P none -r \"128 128\" -z \"128 128\" -c \"63.5 63.5\" --sad 1000 --sid 1300";
  bool axial = false;
  for (size_t c = 0; c < cases.size(); ++c) {
    const Case& at = cases[c];
    if (at.body != body) continue;
    const double G = at.g * kDeg;
    const T3DPointR u{std::sin(G), std::cos(G), 0};
    // The program's isocentre: 1000 mm from the focus towards our image plane, on our axis.
    std::ostringstream geometry;
    geometry.precision(17);
    geometry << common << " -o \"" << kCx << " " << kCy << " " << at.z << "\"";
    std::string out = prefix + "run_" + std::to_string(c) + "_";
    if (at.z == 0) {
      if (axial) continue;
      axial = true;
      geometry << " -a 4 --gantry-angle-spacing=-30";
      out = prefix + "axial_";
    } else {
      geometry << " -n \"" << u.x << " " << u.y << " " << u.z << "\" --vup \"0 0 1\"";
    }
    const std::string error = RunCommand("plastimatch drr" + geometry.str() + " -O " + out + " " + volume);
    if (!error.empty()) return error;
  }
  return {};
}

// The program's image of case c, written by Project.
std::string Projection(const std::vector<Case>& cases, size_t c, const std::string& prefix) {
  if (cases[c].z != 0) return prefix + "run_" + std::to_string(c) + "_0000.pfm";
  const int n = int(std::lround((90 - cases[c].g) / 30));
  return prefix + "axial_000" + std::to_string(n) + ".pfm";
}

TEST(BeamImagesDrrPeer, MeanDensityAlongTheRayAgreesWithExactIntegrals) {
  if (std::system("command -v plastimatch >/dev/null 2>&1") != 0) GTEST_SKIP() << "plastimatch is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string d = dir.path().toStdString() + "/";
  std::ofstream(d + "compare.py") << kCompare;
  // Gantry angle and the height of the beam's axis: about z = 0 no ray leaves through an end;
  // about z = +-60 mm the upper or lower rows leave through the last or first plane. The smooth
  // body's tight bound shows a misplaced end, so only it meets the ends.
  std::vector<Case> cases;
  for (Body body : {Body::smooth, Body::inserts})
    for (const auto& [g, z] : {std::pair{0.0, 0.0}, {30.0, 0.0}, {90.0, 0.0}, {30.0, 60.0}, {30.0, -60.0}}) {
      if (z != 0 && body != Body::smooth) continue;
      cases.push_back({body, g, z,
                       std::string(body == Body::smooth ? "smooth body" : "body with inserts") + ", gantry " +
                           std::to_string(g) + ", axis at z = " + std::to_string(z)});
    }
  std::ofstream list(d + "cases.txt");
  for (Body body : {Body::smooth, Body::inserts}) {
    auto study = ModelStudy(kOrigin, kVoxel, kDims, [body](int i, int j, int k) {
      return Density(body, kOrigin.x + i + 0.5, kOrigin.y + j + 0.5, kOrigin.z + 2 * k);
    });
    const std::string density = d + (body == Body::smooth ? "smooth" : "inserts");
    WriteVolume(density + ".mha", *study->ModelTela_p(), false);
    std::string error = Project(cases, body, density + ".mha", density + "_");
    ASSERT_TRUE(error.empty()) << error;
    if (body == Body::smooth) {
      // Both bodies share one outline: the mask's integrals are made once per geometry.
      WriteVolume(d + "mask.mha", *study->ModelTela_p(), true);
      error = Project(cases, body, d + "mask.mha", d + "mask_");
      ASSERT_TRUE(error.empty()) << error;
    }
    for (size_t c = 0; c < cases.size(); ++c) {
      const Case& at = cases[c];
      if (at.body != body) continue;
      SCOPED_TRACE(at.name);
      const double G = at.g * kDeg;
      const T3DPointR u{std::sin(G), std::cos(G), 0};
      // The focus 1000 mm from the isocentre (the body's centre at the axis's height); the beam
      // places its focus whole millimetres from the entry point, which takes up the fraction.
      const T3DPointR focus{kCx + 1000 * u.x, kCy + 1000 * u.y, at.z};
      auto beam = AxisBeam({focus.x - Round(750 * u.x), focus.y - Round(750 * u.y), at.z}, 750, at.g, 0);
      TDRR drr(D2ArrayOfRPoints{{{-64, -64}, {64, -64}, {64, 64}, {-64, 64}}}, 1300, 0);
      drr.Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
      ASSERT_EQ(drr.CTMatice->Rows(), 128);
      // The program's isocentre is where Project puts it: 1000 mm from our focus on our axis.
      const T3DPointR F = PointOnBeamAxis(*beam);
      ASSERT_NEAR(F.x - 1000 * u.x, kCx, 1e-9);
      ASSERT_NEAR(F.y - 1000 * u.y, kCy, 1e-9);
      ASSERT_NEAR(F.z, at.z, 1e-9);
      const std::string ours = d + "ours_" + std::to_string(c) + ".raw";
      std::ofstream f(ours, std::ios::binary);
      for (const auto& row : drr.CTMatice->Matice_p()) f.write(reinterpret_cast<const char*>(row.data()), 256);
      // Where the smooth body's mask lies for the case of the same geometry.
      size_t outline = 0;
      while (cases[outline].body != Body::smooth || cases[outline].g != at.g || cases[outline].z != at.z) ++outline;
      list << ours << " " << Projection(cases, c, density + "_") << " " << Projection(cases, outline, d + "mask_") << "\n";
    }
  }
  list.close();
  // One comparison run for every case.
  const std::string out = RunCommand("/usr/bin/python3 " + d + "compare.py " + d + "cases.txt > " + d + "result.txt");
  ASSERT_TRUE(out.empty()) << out;
  std::ifstream result(d + "result.txt");
  int flipSeen = -1;
  for (const Case& at : cases) {
    SCOPED_TRACE(at.name);
    int flip = -1, pixels = 0;
    double correlation = 0, worst = 1, median = 0, p95 = 0, edgeDistance = 99;
    int edges = 0;
    ASSERT_TRUE(result >> flip >> pixels >> correlation >> worst >> median >> p95 >> edges >> edgeDistance);
    std::printf("[ peer ] %s gantry %g axis z %g: %d pixels, orientation %d, correlation %.5f, largest %.4f %%, |diff| median %.2f, 95th %.2f (x 1000), %d insert edges at most %.2f mm apart\n",
                at.body == Body::smooth ? "smooth" : "inserts", at.g, at.z, pixels, flip, correlation, 100 * worst, median,
                p95, edges, edgeDistance);
    EXPECT_GT(pixels, 2000);
    if (flipSeen < 0) flipSeen = flip;
    EXPECT_EQ(flip, flipSeen);  // one orientation for every geometry
    if (at.body == Body::smooth) {
      EXPECT_LT(worst, 0.003);
      EXPECT_EQ(edges, 0);
    } else {
      EXPECT_GE(correlation, 0.99);
      // Each row crosses the lung insert's edge at least; 1 mm pixels, so 1 mm is one pixel.
      EXPECT_GE(edges, 2);
      EXPECT_LE(edgeDistance, 1.0);
    }
  }
}

}  // namespace
