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

#include "beam/tests/view_drr_support.h"
#include "ct/beam_images.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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
  for (size_t k = 0; k + 1 < planes.size(); ++k)
    for (size_t j = 0; j < planes[k].size(); ++j)
      for (size_t i = 0; i < planes[k][j].size(); ++i) {
        const uint16_t a = planes[k][j][i], b = planes[k + 1][j][i];
        const float d = mask ? (a > 0 || b > 0 ? 1.0f : 0.0f) : float(a + b) / 2000.0f;
        f.write(reinterpret_cast<const char*>(&d), sizeof d);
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
ours = np.fromfile(sys.argv[1], dtype='<u2').reshape(128, 128).astype(np.float64) / 1000
dens, mask = pfm(sys.argv[2]), pfm(sys.argv[3])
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
print(flip, int(good.sum()), c, rel.max(), np.median(np.abs(diff)) * 1000, np.percentile(np.abs(diff), 95) * 1000,
      edges, worst_edge)
)";

TEST(ViewDrrPeer, MeanDensityAlongTheRayAgreesWithExactIntegrals) {
  if (std::system("command -v plastimatch >/dev/null 2>&1") != 0) GTEST_SKIP() << "plastimatch is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string d = dir.path().toStdString() + "/";
  std::ofstream(d + "compare.py") << kCompare;
  int flipSeen = -1;
  for (Body body : {Body::smooth, Body::inserts}) {
    SCOPED_TRACE(body == Body::smooth ? "smooth body" : "body with inserts");
    auto study = ModelStudy(kOrigin, kVoxel, kDims, [body](int i, int j, int k) {
      return Density(body, kOrigin.x + i + 0.5, kOrigin.y + j + 0.5, kOrigin.z + 2 * k);
    });
    WriteVolume(d + "density.mha", *study->ModelTela_p(), false);
    if (body == Body::smooth) WriteVolume(d + "mask.mha", *study->ModelTela_p(), true);  // one outline
    // Gantry angle and the height of the beam's axis: about z = 0 no ray leaves through an end;
    // about z = +-60 mm the upper or lower rows leave through the last or first plane.
    struct Geometry {
      double g, z;
    };
    for (const Geometry& at : {Geometry{0, 0}, Geometry{30, 0}, Geometry{90, 0}, Geometry{30, 60}, Geometry{30, -60}}) {
      const double g = at.g, z = at.z;
      const bool ends = z != 0;
      if (ends && body != Body::smooth) continue;  // the smooth body's tight bound shows a misplaced end
      SCOPED_TRACE("gantry " + std::to_string(g) + ", axis at z = " + std::to_string(z));
      const double G = g * kDeg;
      const T3DPointR u{std::sin(G), std::cos(G), 0};
      auto beam = AxisBeam({kCx + 250 * u.x, kCy + 250 * u.y, z}, 750, g, 0);
      TDRR drr(D2ArrayOfRPoints{{{-64, -64}, {64, -64}, {64, 64}, {-64, 64}}}, 1300, 0);
      drr.Vypocet(study.get(), beam.get(), 1000, 0, nullptr);
      ASSERT_EQ(drr.CTMatice->Rows(), 128);
      {
        std::ofstream f(d + "ours.raw", std::ios::binary);
        for (const auto& row : drr.CTMatice->Matice_p()) f.write(reinterpret_cast<const char*>(row.data()), 256);
      }
      // The program's source is our focus: isocentre 1000 mm from it on our axis, the detector
      // centre at our image plane's origin.
      const T3DPointR F = TDRR::PointOnBeamAxis(*beam);
      std::ostringstream geometry;
      geometry.precision(17);
      geometry << " -t pfm -i exact -P none -r \"128 128\" -z \"128 128\" -c \"63.5 63.5\" --sad 1000 --sid 1300"
               << " -o \"" << F.x - 1000 * u.x << " " << F.y - 1000 * u.y << " " << F.z << "\""
               << " -n \"" << u.x << " " << u.y << " " << u.z << "\" --vup \"0 0 1\"";
      // Both bodies share one outline: the mask's integrals are made once per geometry.
      const std::string maskPrefix = d + "mask_" + std::to_string(int(g)) + "_" + std::to_string(int(z + 100)) + "_";
      std::string error = RunCommand("plastimatch drr" + geometry.str() + " -O " + d + "density_ " + d + "density.mha");
      ASSERT_TRUE(error.empty()) << error;
      if (body == Body::smooth) {
        error = RunCommand("plastimatch drr" + geometry.str() + " -O " + maskPrefix + " " + d + "mask.mha");
        ASSERT_TRUE(error.empty()) << error;
      }
      const std::string out = RunCommand("/usr/bin/python3 " + d + "compare.py " + d + "ours.raw " + d + "density_0000.pfm " +
                                  maskPrefix + "0000.pfm > " + d + "result.txt");
      ASSERT_TRUE(out.empty()) << out;
      std::ifstream result(d + "result.txt");
      int flip = -1, pixels = 0;
      double correlation = 0, worst = 1, median = 0, p95 = 0, edgeDistance = 99;
      int edges = 0;
      ASSERT_TRUE(result >> flip >> pixels >> correlation >> worst >> median >> p95 >> edges >> edgeDistance);
      std::printf("[ peer ] %s gantry %g axis z %g: %d pixels, orientation %d, correlation %.5f, largest %.4f %%, |diff| median %.2f, 95th %.2f (x 1000), %d insert edges at most %.2f mm apart\n",
                  body == Body::smooth ? "smooth" : "inserts", g, z, pixels, flip, correlation, 100 * worst, median, p95,
                  edges, edgeDistance);
      EXPECT_GT(pixels, 2000);
      if (flipSeen < 0) flipSeen = flip;
      EXPECT_EQ(flip, flipSeen);  // one orientation for every geometry
      if (body == Body::smooth) {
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
}

}  // namespace
