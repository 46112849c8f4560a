// The DRR against an independent sampling of the same rays: a numpy script, written from the
// definition of the pixel (the mean density x 1000 of the body samples among 300 samples 2 mm
// apart next to the image plane, with the contrast), builds its own image plane from the gantry
// and couch angles and samples every ray itself.
// CTest label: drr peer slow
#include "beam/drr_calculation.h"
#include "beam/tests/view_drr_support.h"
#include "core/parallel_for.h"
#include "ct/beam_images.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

namespace {

using view_drr::AxisBeam;
using view_drr::kDeg;
using view_drr::ModelStudy;

// The Python oracle reads the binary file in exactly the order the test writes it, all
// little-endian. It expects the CT header, then the voxels plane by plane, then for each case the
// angles, contrast, SFD, focus, CT box, image extent, size, outlines and our pixels. For each
// distinct geometry it steps 300 points 2 mm apart from each pixel centre towards the focus. It
// interpolates between planes, averages the nonzero samples and prints wrong, doubtful, total and
// body-pixel counts per case.
constexpr const char* kReference = R"(
import math, struct, sys
import numpy as np

data = open(sys.argv[1], 'rb').read()
off = 0
def rd(fmt):
    global off
    v = struct.unpack_from('<' + fmt, data, off)
    off += struct.calcsize('<' + fmt)
    return v

ox, oy, oz, dx, dy, dz = rd('6d')
X, Y, Z = rd('3i')
vox = np.frombuffer(data, dtype='<u2', count=X * Y * Z, offset=off).reshape(Z, Y, X).astype(np.float64)
off += 2 * X * Y * Z
tissue = np.where(vox >= 20000, 0.0, vox)      # marked material reads as nothing
zmin, zmax = oz, oz + (Z - 1) * dz
E = 1e-6

def near_grid(c, o, d):
    f = (c - o) / d
    return np.abs(f - np.round(f)) * d < E

def inside(px, py, poly):
    # even-odd crossings of a ray towards +x
    res = np.zeros(px.shape, dtype=bool)
    n = len(poly)
    for a in range(n):
        x1, y1 = poly[a]; x2, y2 = poly[(a + 1) % n]
        if y1 == y2: continue
        cross = ((y1 > py) != (y2 > py))
        xs = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
        res ^= cross & (px < xs)
    return res

def edge_distance(px, py, poly):
    best = np.full(px.shape, np.inf)
    n = len(poly)
    for a in range(n):
        x1, y1 = poly[a]; x2, y2 = poly[(a + 1) % n]
        ex, ey = x2 - x1, y2 - y1
        t = np.clip(((px - x1) * ex + (py - y1) * ey) / (ex * ex + ey * ey), 0, 1)
        best = np.minimum(best, np.hypot(px - x1 - t * ex, py - y1 - t * ey))
    return best

ncases, = rd('i')
cases = []
for case in range(ncases):
    G, S, ertg, SFD = rd('4d')
    F = rd('3d')
    box = rd('4d')
    extent = rd('4d')
    rows, cols = rd('2i')
    nout, = rd('i')
    outlines = []
    for o in range(nout):
        n, = rd('i')
        outlines.append(rd('%dd' % (2 * n)))
    ours = np.frombuffer(data, dtype='<u2', count=rows * cols, offset=off).reshape(rows, cols).astype(np.int64)
    off += 2 * rows * cols
    # The cases that differ only in their contrast share their rays: sampled once for all of them.
    geometry = (G, S, SFD, F, box, extent, rows, cols, tuple(outlines))
    cases.append((geometry, ertg, ours))

results = [None] * ncases
for geometry in dict.fromkeys(g for g, _, _ in cases):
    G, S, SFD, F, (L, R, B, T), (left, bottom, psx, psy), rows, cols, outlines = geometry
    F = np.array(F)
    outlines = [np.array(o).reshape(len(o) // 2, 2) for o in outlines]
    members = [c for c in range(ncases) if cases[c][0] == geometry]
    contrasts = [cases[c][1] for c in members]

    # The image plane: u points from the plane to the source, e1 across the gantry's plane of
    # rotation, e2 along the couch-turned patient axis.
    u = np.array([math.sin(G) * math.cos(S), math.cos(G), -math.sin(G) * math.sin(S)])
    e1 = np.array([math.cos(G) * math.cos(S), -math.sin(G), -math.cos(G) * math.sin(S)])
    e2 = np.array([math.sin(S), 0.0, math.cos(S)])
    M = np.array([e1, u, e2])
    assert np.allclose(M @ M.T, np.eye(3), atol=1e-12)
    O = F - SFD * u

    jj, ii = np.meshgrid(np.arange(cols), np.arange(rows))
    x = left + (jj + 0.5) * psx
    y = bottom + (ii + 0.5) * psy
    ins = np.zeros(x.shape, dtype=bool)
    for poly in outlines:
        closed = poly[:-1] if np.array_equal(poly[0], poly[-1]) else poly
        assert edge_distance(x, y, closed).min() > E, 'a pixel centre lies on an outline'
        ins |= inside(x, y, closed)

    Q = O[None, None, :] + x[..., None] * e1 + y[..., None] * e2
    D = F[None, None, :] - Q
    Ln = np.sqrt((D ** 2).sum(axis=2))
    step = D * (2.0 / Ln)[..., None]
    totals = [np.zeros(x.shape) for _ in contrasts]
    count = np.zeros(x.shape, dtype=np.int64)
    doubtful = np.zeros(x.shape, dtype=bool)
    for k in range(1, 301):
        P = Q + k * step
        px, py, pz = P[..., 0], P[..., 1], P[..., 2]
        inbox = (L < px) & (px < R) & (B < py) & (py < T)
        i = np.floor((px - ox) / dx); j = np.floor((py - oy) / dy); kk = np.floor((pz - oz) / dz)
        ok = inbox & (i >= 0) & (i < X) & (j >= 0) & (j < Y) & (pz >= zmin) & (pz <= zmax) & (kk >= 0) & (kk < Z)
        doubtful |= near_grid(px, ox, dx) | near_grid(py, oy, dy)
        doubtful |= (np.abs(px - L) < E) | (np.abs(px - R) < E) | (np.abs(py - B) < E) | (np.abs(py - T) < E)
        doubtful |= (np.abs(pz - zmin) < E) | (np.abs(pz - zmax) < E)
        ic = np.where(ok, i, 0).astype(np.int64); jc = np.where(ok, j, 0).astype(np.int64)
        kc = np.where(ok, kk, 0).astype(np.int64); k2 = np.minimum(kc + 1, Z - 1)
        a = tissue[kc, jc, ic]; b = tissue[k2, jc, ic]
        dens = np.where(kc == k2, a, a + (b - a) / dz * (pz - (oz + kc * dz))) * 0.001
        v = np.where(ok, dens * 1000, 0.0)
        hit = v > 0
        count += hit
        for ertg, total in zip(contrasts, totals):
            scale = ((ertg > 1) & (v > 1100)) | ((ertg < 1) & (v < 700))
            total += np.where(hit, np.where(scale, v * ertg, v), 0.0)
    considered = ~(doubtful & ins)
    for c, total in zip(members, totals):
        ours = cases[c][2]
        mean = np.where(count > 0, total / np.maximum(count, 1), 0.0)
        ref = np.where(ins, np.maximum(np.rint(mean), 1), 0).astype(np.int64)
        tie = np.abs(mean - np.floor(mean) - 0.5) <= E
        wrong = considered & (ours != ref) & ~(tie & (np.abs(ours - ref) <= 1))
        results[c] = (int(wrong.sum()), int((~considered).sum()), rows * cols, int((ins & (ref > 1)).sum()))
for r in results:
    print(*r)
)";

// Which body Build makes: a smooth density field or water with a bone and a lung insert.
enum class Phantom { smooth, inserts };

// The grid spans x -201.37 .. 218.63, y -161.61 .. 159.39 and z -100.23 .. 99.77, enough to hold
// the ellipse of x -187.7 .. 212.3 and y -157.9 .. 142.1 about the centre below.
constexpr T3DPointR kOrigin{-201.37, -161.61, -100.23};
constexpr T3DPointR kVoxel{1.5, 1.5, 2};
constexpr T3Dim kDims{280, 214, 101};
constexpr double kCx = 12.3, kCy = -7.9;  // the body's centre, off the origin

// An elliptic body of 400 x 300 mm: gently varying density 0.9 .. 1.1, or water with a bone
// insert (1.8) and a lung insert (0.3).
std::unique_ptr<TCTStudy> Build(Phantom p) {
  // Each voxel's value is taken at its x-y centre but at its plane's own z, the same place where
  // the script's interpolation puts plane k: oz + k * dz.
  return ModelStudy(kOrigin, kVoxel, kDims, [p](int i, int j, int k) -> uint16_t {
    const double x = kOrigin.x + (i + 0.5) * kVoxel.x, y = kOrigin.y + (j + 0.5) * kVoxel.y;
    const double z = kOrigin.z + k * kVoxel.z;
    const double ex = (x - kCx) / 200, ey = (y - kCy) / 150;
    // Outside the ellipse with semi-axes 200 and 150 mm about (kCx, kCy) the voxel is 0, which
    // both sides treat as no body and do not count.
    if (ex * ex + ey * ey > 1) return 0;
    // The sine terms add at most 60 + 40, so values stay within 900 .. 1100.
    if (p == Phantom::smooth)
      return uint16_t(std::lround(1000 + 60 * std::sin(x / 37) * std::cos(y / 53) + 40 * std::sin(z / 29)));
    // A cylinder of radius 40 mm about (70, 30), cut off at |z| < 60, so rays at couch 15 cross
    // its ends.
    if (std::hypot(x - 70, y - 30) < 40 && std::fabs(z) < 60) return 1800;
    // An ellipse with semi-axes 60 and 45 mm about (-80, -20) through every plane.
    if (std::hypot((x + 80) / 60, (y + 20) / 45) < 1) return 300;
    return 1000;
  });
}

// Writes the value's raw bytes, so the layout the script unpacks with '<' is the host's.
template <class T>
void Put(std::ofstream& f, const T& v) {
  f.write(reinterpret_cast<const char*>(&v), sizeof v);
}

TEST(BeamImagesDrrOracle, EveryPixelMatchesAnIndependentSamplingOfItsRay) {
  // The oracle needs numpy under that interpreter; without python3 the test is skipped rather than
  // failed.
  if (!QFile::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not available";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string script = dir.filePath("reference.py").toStdString();
  std::ofstream(script) << kReference;
  // A bounding box that is not whole millimetres, so that no pixel centre lies on an outline.
  ArrayOfRPoints outline;
  // A 24-sided polygon of radius 63.8 mm about (-3.71, 2.93), its angles shifted by 0.0137 rad.
  // The script asserts that no pixel centre lies within 1e-6 mm of it.
  for (int a = 0; a < 24; ++a) {
    const double t = a * std::numbers::pi / 12 + 0.0137;
    outline.push_back({-3.71 + 63.8 * std::cos(t), 2.93 + 63.8 * std::sin(t)});
  }
  // The closing point repeats the first; the script drops such a duplicate before its even-odd
  // test.
  outline.push_back(outline.front());
  // 3 gantries x 2 couches x 3 contrasts give 18 cases per phantom. Those that differ only in
  // contrast share their rays, so the script samples 6 geometries.
  const double gantries[] = {0, 30, 90}, couches[] = {0, 15};
  const int32_t contrasts[] = {1000, 1500, 500};
  for (Phantom p : {Phantom::smooth, Phantom::inserts}) {
    SCOPED_TRACE(p == Phantom::smooth ? "smooth body" : "body with inserts");
    auto study = Build(p);
    const TModelTela& model = *study->ModelTela_p();
    // The same file is rewritten for the second phantom after the script has read the first.
    const std::string data = dir.filePath("rays.bin").toStdString();
    std::vector<std::string> names;
    {
      std::ofstream f(data, std::ios::binary);
      // Origin and voxel size go out as six doubles, matching rd('6d').
      Put(f, model.Pocatek_p());
      Put(f, model.RozVoxelu_p());
      const int32_t dims[3] = {int32_t(kDims.X), int32_t(kDims.Y), int32_t(kDims.Z)};
      Put(f, dims);
      // Planes then rows, so the script's reshape(Z, Y, X) indexes [k][j][i].
      for (const auto& plane : model.MaticeRelElHust_p())
        for (const auto& row : plane) f.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * 2));
      // The case count must equal the number of iterations below, or the script's reads run out of
      // step.
      Put(f, int32_t(std::size(gantries) * std::size(couches) * std::size(contrasts)));
      for (double g : gantries)
        for (double c : couches)
          for (int32_t irtg : contrasts) {
            // Names are pushed in writing order, so the script's n-th output line belongs to
            // names[n].
            names.push_back("gantry " + std::to_string(int(g)) + " couch " + std::to_string(int(c)) + " IRTG " +
                            std::to_string(irtg));
            // The source 1000 mm from the body's centre, the image plane 300 mm beyond it.
            const double G = g * kDeg, S = c * kDeg;
            // The same unit vector from image plane towards the source as the script's u.
            const T3DPointR u{std::sin(G) * std::cos(S), std::cos(G), -std::sin(G) * std::sin(S)};
            const T3DPointR E{kCx + 250 * u.x, kCy + 250 * u.y, 250 * u.z};
            auto beam = AxisBeam(E, 750, g, c);
            TDRR drr(D2ArrayOfRPoints{outline}, 1300, 0);
            // Three workers for the calculation, reset afterwards so later tests run with the
            // setting 0.
            SetWorkerCount(3);
            drr.Vypocet(study.get(), beam.get(), irtg, 0, nullptr);
            SetWorkerCount(0);
            const TCTMaticeObjekt& m = *drr.CTMatice;
            ASSERT_EQ(m.Rows(), 128);
            ASSERT_EQ(m.Columns(), 128);
            // The script feeds G and S straight into math.sin and cos as radians. It takes the
            // contrast from drr.ERTG rather than from irtg.
            const double head[4] = {beam->PocG_p(), beam->PocStul_p(), double(drr.ERTG), double(drr.SFD)};
            Put(f, head);
            // The script builds the image plane's origin as this point minus SFD * u, so it must
            // be the source on the beam axis.
            Put(f, PointOnBeamAxis(*beam));
            const T3DRect& box = study->p_3DRect();
            // Only x and y of the CT box, in the order L, R, B, T; samples outside it read
            // nothing.
            const double ct[4] = {box.LB.x, box.RT.x, box.LB.y, box.RT.y};
            Put(f, ct);
            // The script puts pixel (i, j) at left + (j + 0.5) * psx, bottom + (i + 0.5) * psy.
            const double extent[4] = {m.RectMM().Left, m.RectMM().Bottom, m.PixelSize_p().X, m.PixelSize_p().Y};
            Put(f, extent);
            const int32_t size[2] = {m.Rows(), m.Columns()};
            Put(f, size);
            Put(f, int32_t(drr.ObrTela.size()));
            for (const ArrayOfRPoints& o : drr.ObrTela) {
              Put(f, int32_t(o.size()));
              for (const TPointR& q : o) {
                Put(f, q.X);
                Put(f, q.Y);
              }
            }
            // 128 rows of 128 uint16 values, row 0 at the bottom of the extent.
            for (const auto& row : m.Matice_p()) f.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * 2));
          }
    }
    // Stderr is merged into the pipe, so a Python traceback shows in the failure message.
    FILE* pipe = popen(("/usr/bin/python3 " + script + " " + data + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // A failed assertion or exception in the script gives a nonzero exit and fails here with its
    // output.
    ASSERT_EQ(pclose(pipe), 0) << output;
    std::istringstream lines(output);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      long wrong = -1, doubtful = -1, pixels = -1, body = -1;
      // Values start at -1 so that a short or garbled line fails the read check instead of passing
      // with zeros.
      ASSERT_TRUE(lines >> wrong >> doubtful >> pixels >> body) << output;
      EXPECT_EQ(wrong, 0);
      // With 128 x 128 = 16384 pixels, at most 163 rays may be left out.
      EXPECT_LE(doubtful, pixels / 100);  // rays left out for a sample on a voxel boundary
      // More than 8192 pixels must lie inside the outline with a value above 1.
      EXPECT_GT(body, pixels / 2);        // the comparison is not of empty images
      std::printf("[ oracle ] %s: %ld of %ld rays left out\n", name.c_str(), doubtful, pixels);
    }
  }
}

}  // namespace
