// The point-dose kernel and the inhomogeneity corrections: the edge cases of the photon and the
// electron kernel, the path-length, Batho and voxel corrections, and the physics on the water
// block against numpy's evaluation of the analytic model (depth dose, inverse square, field size,
// symmetry, normalisation, heterogeneities); and the kernel called from many threads at once.
// CTest label: calculation-beam peer
#include "beammodel/photon_model.h"
#include "core/error_output.h"
#include "ct/body_model.h"
#include "dosecalc/tests/calc_beam_support.h"
#include "machines/fluence_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace calc_beam_test;
using water_block::Slab;

namespace {

using Correction = TKorekceNaNehomogenity;

T3DPointR Axis(double depth, double x = 0) { return T3DPointR{x, -depth, 0}; }

// numpy evaluates the analytic TAR of the test model at (depth, radius) pairs, in one run.
std::vector<double> NumpyTAR(const std::vector<std::pair<double, double>>& q) {
  const std::string in = ::testing::TempDir() + "calc_beam_tar_in.txt";
  {
    std::ofstream f(in);
    f.precision(17);
    for (const auto& [d, r] : q) f << d << ' ' << r << '\n';
  }
  const std::string cmd =
      "/usr/bin/python3 -c \"\n"
      "import numpy as np\n"
      "q = np.loadtxt('" + in + "', ndmin=2)\n"
      "d, r = q[:, 0], q[:, 1]\n"
      "att = np.exp(-0.005 * (d - 15))\n"
      "t0 = np.where(d >= 15, att, att * (0.3 + 0.7 * d / 15))\n"
      "sar = 0.6 * d / (d + 50) * np.exp(-0.002 * d) * (1 - np.exp(-r / 70))\n"
      "print('\\n'.join(repr(float(v)) for v in t0 + sar))\n\"";
  std::vector<double> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[128];
  while (fgets(line, sizeof line, p)) out.push_back(std::atof(line));
  pclose(p);
  return out;
}

class CalcBeamKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rig_ = new Rig(water_block::Build()); }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static TCalBeamPtr Build(const TBeam& b, Correction kn, bool rozVyp = false) {
    rig_->plan->TypKorNaNeh = kn;
    rig_->plan->RozVyp = rozVyp;
    TCalBeamPtr cb = TCalBeam::Create(const_cast<TBeam&>(b), 0, 0);
    rig_->plan->TypKorNaNeh = Correction::none;
    rig_->plan->RozVyp = false;
    return cb;
  }
  static Rig* rig_;
};
Rig* CalcBeamKernel::rig_ = nullptr;

// --- Edge cases of the photon kernel ---

TEST_F(CalcBeamKernel, PointsBeyondTheMapGiveZeroUnlessExtended) {
  auto b = rig_->Square(100);
  auto cb = Build(*b, Correction::none);
  ASSERT_TRUE(cb->inicializovan);
  const TRectR& R = cb->FM->MMRect;
  // At depth 100 mm the projection to the reference plane shrinks lengths by 1000 / 1100.
  const double s = 1000.0 / 1100.0;
  const T3DPointR inside = Axis(100, (R.Right - 0.5) / s);
  const T3DPointR outside = Axis(100, (R.Right + 0.5) / s);
  EXPECT_GT(cb->DoseInPoint(inside), 0);
  EXPECT_EQ(cb->DoseInPoint(outside), 0);
  auto ext = Build(*b, Correction::none, true);
  ASSERT_TRUE(ext->inicializovan);
  EXPECT_DOUBLE_EQ(ext->_Rmax, 300);
  EXPECT_GT(ext->DoseInPoint(outside), 0);
  EXPECT_GT(ext->DoseInPoint(Axis(100, (ext->_Rmax - 0.5) / s)), 0);
  EXPECT_EQ(ext->DoseInPoint(Axis(100, (ext->_Rmax + 0.5) / s)), 0);
  // A point whose projection is outside the body model's box follows the same rules.
  EXPECT_EQ(cb->DoseInPoint(T3DPointR{0, -100, 300}), 0);
  EXPECT_GE(ext->DoseInPoint(T3DPointR{0, -100, 250}), 0);
}

TEST_F(CalcBeamKernel, DeepShadowIsFlooredAt1e10) {
  auto b = rig_->Square(100);
  auto cb = Build(*b, Correction::none);
  ASSERT_TRUE(cb->inicializovan);
  for (auto& row : cb->FM->Mapa) std::fill(row.begin(), row.end(), 0.0);
  EXPECT_EQ(cb->DoseInPoint(Axis(200)), 1e-10);
}

// With no correction the dose is exactly primary plus scatter times the inverse square and the
// normalisation product.
TEST_F(CalcBeamKernel, UncorrectedDoseIsPrimaryPlusScatterTimesInverseSquare) {
  auto b = rig_->Square(100);
  auto cb = Build(*b, Correction::none);
  ASSERT_TRUE(cb->inicializovan);
  const TModelzareniX& m = *cb->MZX;
  for (double depth : {5.0, 50.0, 150.0}) {
    SCOPED_TRACE(depth);
    const T3DPointR P = Axis(depth, 20);
    const T3DPointR Pl = ToLocalCoordinates(cb->A1.get(), cb->A2.get(), cb->BodCP, P);
    const double s = 1000.0 / std::fabs(cb->OhniskoB.y - Pl.y);
    const int32_t h = cb->Telo->HloubkaBodu(P, cb->Ohnisko, cb->OC);
    const double pr = m.PrRad(nullptr, h, TPointR{Pl.x * s, Pl.z * s}, *cb->FM);
    const double sc = m.ScrRad(h, TPointR{Pl.x, Pl.z}, s, *cb->FM, cb->Dth);
    const double q = cb->PP / std::pow(cb->Ohnisko.DistanceFrom(P), 2);
    EXPECT_DOUBLE_EQ(cb->DoseInPoint(P), (pr + sc) * q);
  }
}

// Above the depth of maximum the correction is taken at Hm: in water it is 1, so the corrected
// dose equals the uncorrected one, which keeps the point's own depth.
TEST_F(CalcBeamKernel, ShallowPointsTakeTheCorrectionAtTheDepthOfMaximum) {
  auto b = rig_->Square(100);
  auto none = Build(*b, Correction::none);
  for (Correction kn : {Correction::PBC, Correction::GBPL}) {
    auto cb = Build(*b, kn);
    ASSERT_TRUE(cb->inicializovan);
    for (double depth : {3.0, 8.0, 12.0}) {
      SCOPED_TRACE(depth);
      EXPECT_DOUBLE_EQ(cb->DoseInPoint(Axis(depth)), none->DoseInPoint(Axis(depth)));
    }
  }
}

TEST_F(CalcBeamKernel, BathoIsOneNearTheSurfaceAndThroughWater) {
  auto b = rig_->Square(100);
  auto cb = Build(*b, Correction::GBPL);
  for (double depth : {0.5, 1.5, 2.0, 40.0, 150.0, 290.0}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(cb->BPL(Axis(depth, 10), 56), 1.0);
  }
}

TEST_F(CalcBeamKernel, PathLengthBeyondTheTableUsesItsLastColumn) {
  Rig lung(water_block::Build(Slab::lung));
  lung.plan->TypKorNaNeh = Correction::PBC;
  auto b = lung.Square(100);
  TCalBeam cb(*b, 0, 0);
  ASSERT_TRUE(cb.inicializovan);
  const T3DPointR P = Axis(150);
  const T3DPointR Pl = ToLocalCoordinates(cb.A1.get(), cb.A2.get(), cb.BodCP, P);
  const int32_t h = cb.Telo->HloubkaBodu(P, cb.Ohnisko, cb.OC);
  const int32_t d = cb.Telo->RadHloubkaBodu(P, cb.Ohnisko, cb.OC);
  const auto& T = cb.MZX->TAR;
  const size_t last = T[0].size() - 1;
  for (double ectv : {600.0, 2000.0}) {
    cb.Ectv = ectv;
    EXPECT_DOUBLE_EQ(cb.InhomogeneityCorrection(Pl, P, h, 0), T[size_t(d)][last] / T[size_t(h)][last]);
  }
}

// --- The electron kernel ---

TEST_F(CalcBeamKernel, ElectronDoseStopsBeyondOneAndAHalfPracticalRanges) {
  auto b = rig_->Electron();
  auto cb = Build(*b, Correction::none);
  ASSERT_TRUE(cb->inicializovan);
  const double rp = electron_test::kRp;
  EXPECT_GT(cb->DoseInPoint(Axis(20)), 0);
  EXPECT_EQ(cb->DoseInPoint(Axis(1.5 * rp + 2)), 0);
  EXPECT_EQ(cb->DoseInPoint(Axis(200)), 0);
  // Far outside the field and its pencil-beam margin.
  EXPECT_EQ(cb->DoseInPoint(Axis(20, 120)), 0);
}

// --- Physics on the water block ---

class CalcBeamKernelPhysics : public CalcBeamKernel {};

double Side(double side, double ssd, double depth) { return side * (ssd + depth) / 1000; }
double Radius(double side) { return 0.564 * side; }

TEST_F(CalcBeamKernelPhysics, DepthDoseInverseSquareAndFieldSize) {
  // Every dose of this test, then one numpy run for every expectation.
  std::vector<std::pair<double, double>> q;
  std::map<double, std::unique_ptr<TBeam>> beams;
  std::map<std::pair<double, double>, TCalBeamPtr> cbs;  // (side, ssd)
  for (auto [side, ssd] : {std::pair{100.0, 1000.0}, {100.0, 900.0}, {40.0, 1000.0}, {200.0, 1000.0}}) {
    auto b = rig_->Square(side, ssd);
    TCalBeamPtr cb = Build(*b, Correction::none);
    ASSERT_TRUE(cb->inicializovan);
    cbs[std::pair{side, ssd}] = std::move(cb);
    beams[side * 10000 + ssd] = std::move(b);
  }
  const auto dose = [&](double side, double ssd, double depth) { return cbs[std::pair{side, ssd}]->DoseInPoint(Axis(depth)); };
  std::vector<double> depths;
  for (double d = 20; d <= 300; d += 10) depths.push_back(d);
  for (double d : depths) {
    q.push_back({d, Radius(Side(100, 1000, d))});
    q.push_back({d, Radius(Side(100, 900, d))});
  }
  q.push_back({100, Radius(Side(100, 1000, 100))});
  for (double side : {40.0, 100.0, 200.0}) {
    q.push_back({100, Radius(Side(side, 1000, 100))});
    q.push_back({200, Radius(Side(side, 1000, 200))});
  }
  const std::vector<double> tar = NumpyTAR(q);
  ASSERT_EQ(tar.size(), q.size());
  size_t k = 0;

  // Depth dose: a build-up to one maximum, then a monotonic fall.
  std::vector<double> dd;
  for (int d = 0; d <= 300; ++d) dd.push_back(dose(100, 1000, d));
  const size_t peak = size_t(std::max_element(dd.begin(), dd.end()) - dd.begin());
  EXPECT_GE(peak, 5u);
  EXPECT_LE(peak, 30u);
  // Depths are measured from the surface itself, so the build-up rises at every millimetre.
  for (size_t d = 1; d <= peak; ++d) EXPECT_GT(dd[d], dd[d - 1]) << d;
  for (size_t d = peak + 1; d < dd.size(); ++d) EXPECT_LE(dd[d], dd[d - 1] + 1e-12) << d;

  const double d100 = dose(100, 1000, 100);
  const double tar100 = tar[2 * depths.size()];
  for (double d : depths) {
    SCOPED_TRACE(d);
    const double tar1000 = tar[k++], tar900 = tar[k++];
    const double expected = std::pow(1100 / (1000 + d), 2) * tar1000 / tar100;
    EXPECT_NEAR(dose(100, 1000, d) / d100, expected, 0.01 * expected);
    // Inverse square between SSD 900 and 1000 with the TARs of the two projected fields.
    const double isq = std::pow((1000 + d) / (900 + d), 2) * tar900 / tar1000;
    EXPECT_NEAR(dose(100, 900, d) / dose(100, 1000, d), isq, 0.01 * isq);
  }
  ++k;
  double previous = 0;
  for (double side : {40.0, 100.0, 200.0}) {
    SCOPED_TRACE(side);
    const double t100 = tar[k++], t200 = tar[k++];
    const double ratio = dose(side, 1000, 200) / dose(side, 1000, 100);
    const double expected = std::pow(1100.0 / 1200.0, 2) * t200 / t100;
    EXPECT_NEAR(ratio, expected, 0.02 * expected);
    EXPECT_GT(ratio, previous);
    previous = ratio;
  }
}

TEST_F(CalcBeamKernelPhysics, SymmetryAndCollimatorRotation) {
  auto b = rig_->Square(100);
  auto cb = Build(*b, Correction::none);
  for (double x : {10.0, 30.0, 45.0}) {
    for (double depth : {30.0, 100.0}) {
      SCOPED_TRACE(x + depth / 1000);
      const double l = cb->DoseInPoint(Axis(depth, -x)), r = cb->DoseInPoint(Axis(depth, x));
      EXPECT_NEAR(l / r, 1, 0.005);
      const double f = cb->DoseInPoint(T3DPointR{0, -depth, -x}), k = cb->DoseInPoint(T3DPointR{0, -depth, x});
      EXPECT_NEAR(f / k, 1, 0.005);
    }
  }
  auto turned = rig_->Square(100, 1000, 90 * kDeg);
  auto ct = Build(*turned, Correction::none);
  ASSERT_TRUE(ct->inicializovan);
  for (double depth : {20.0, 100.0, 200.0}) EXPECT_NEAR(ct->DoseInPoint(Axis(depth)) / cb->DoseInPoint(Axis(depth)), 1, 0.001);
}

TEST_F(CalcBeamKernelPhysics, NormalisationAtTheReferenceDepth) {
  // The model was measured isocentrically: the isocentre at 100 mm depth, SSD 900.
  for (double side : {50.0, 100.0, 200.0}) {
    SCOPED_TRACE(side);
    auto b = rig_->Square(side, 900);
    auto cb = Build(*b, Correction::none);
    ASSERT_TRUE(cb->inicializovan);
    EXPECT_NEAR(cb->DoseInPoint(T3DPointR{0, cb->BodVstCP.y - 100, 0}), 1.0, 0.01);
  }
  auto e = rig_->Electron();
  auto ce = Build(*e, Correction::none);
  ASSERT_TRUE(ce->inicializovan);
  // At the depth of maximum as the body model gives it (the beam's entry point is its first 1 mm
  // sample in the body, up to a millimetre below the surface, and the synthetic build-up rises
  // 1.7 % per millimetre).
  T3DPointR P = ce->BodVstCP;
  while (ce->Telo->HloubkaBodu(P, ce->Ohnisko, ce->OC) < ce->Hm) P.y -= 0.25;
  ASSERT_EQ(ce->Telo->RadHloubkaBodu(P, ce->Ohnisko, ce->OC), ce->Hm);
  EXPECT_NEAR(ce->DoseInPoint(P), 1.0, 0.01);
}

// Beyond a slab of lung the dose rises, beyond bone it falls, for every correction; the path
// length and the Batho factors agree with their closed forms from the same table.
TEST_F(CalcBeamKernelPhysics, HeterogeneitiesAgainstTheirClosedForms) {
  const double depth = 150, a = 50, t = 50;
  for (Slab slab : {Slab::lung, Slab::bone}) {
    const double rho = water_block::SlabDensity(slab);
    SCOPED_TRACE(rho);
    Rig het(water_block::Build(slab));
    auto b = het.Square(100);
    het.plan->TypKorNaNeh = Correction::none;
    TCalBeam plain(*b, 0, 0);
    ASSERT_TRUE(plain.inicializovan);
    const double water = plain.DoseInPoint(Axis(depth));
    for (Correction kn : {Correction::PBC, Correction::GBPL, Correction::ETAR, Correction::MCKC}) {
      SCOPED_TRACE(int(kn));
      het.plan->TypKorNaNeh = kn;
      TCalBeam cb(*b, 0, 0);
      ASSERT_TRUE(cb.inicializovan);
      const double D = cb.DoseInPoint(Axis(depth));
      ASSERT_GT(D, 0);
      if (slab == Slab::lung) {
        EXPECT_GT(D, water);
      } else {
        EXPECT_LT(D, water);
      }
      const double cf = D / water;
      const double s = 1000 / (1000 + depth);
      const double Rekv = cb.Ectv / (s * std::sqrt(std::numbers::pi));
      const auto& T = cb.MZX->TAR;
      if (kn == Correction::PBC) {
        const size_t c = size_t(std::max(Round(std::min(Rekv, double(cb.RmaxF)) / 10) - 1, 0));
        const double drad = depth - (1 - rho) * t;
        const double lo = T[size_t(std::floor(drad)) - 1][c] / T[size_t(depth)][c];
        const double hi = T[size_t(std::ceil(drad)) + 1][c] / T[size_t(depth)][c];
        EXPECT_GE(cf, std::min(lo, hi));
        EXPECT_LE(cf, std::max(lo, hi));
      }
      if (kn == Correction::GBPL) {
        const size_t c = size_t(std::clamp(Round(Rekv / 10), 0, int32_t(T[0].size()) - 1));
        const auto closed = [&](double shift) {
          const double T0 = T[size_t(cb.Hm)][c];
          const double below = T[size_t(depth - (a + t) + cb.Hm + shift)][c] / T0;
          const double above = T[size_t(depth - a + cb.Hm + shift)][c] / T0;
          return std::pow(below, 1 - rho) * std::pow(above, rho - 1);
        };
        const double c0 = closed(0), c2 = closed(2), cm = closed(-2);
        EXPECT_GE(cf, std::min({c0, c2, cm}) - 1e-9);
        EXPECT_LE(cf, std::max({c0, c2, cm}) + 1e-9);
      }
    }
  }
}

// --- Voxel corrections ---

TEST(CalcBeamKernelVoxels, FixedTablesAtAndBetweenTheirNodes) {
  const struct {
    double tpr, mc, kk;
  } cases[] = {{0.67, 0.584, 0.04},
               {0.732, 0.366, 0.1},
               {0.78, 0.249, 0.2},
               {0.701, (0.584 + 0.366) / 2, (0.04 + 0.1) / 2},
               {0.756, (0.366 + 0.249) / 2, 0.15},
               {0.80, 0.249 + (0.249 - 0.366) * 0.02 / 0.048, 0.2 + 0.1 * 0.02 / 0.048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tpr);
    EXPECT_NEAR(MCkoefAt(c.tpr), c.mc, 1e-12);
    EXPECT_NEAR(K_kostAt(c.tpr), c.kk, 1e-12);
  }
  EXPECT_NEAR(K_kostAt(0.571), 0.0, 1e-12);
  EXPECT_NEAR(K_kostAt(0.6205), 0.02, 1e-12);
  const struct {
    TUncertainty u;
    double size;
  } sizes[] = {{UNCERTAINTY_EXTRA_FAST, 20}, {UNCERTAINTY_FAST, 15}, {UNCERTAINTY_FINE, 10},
               {UNCERTAINTY_EXTRA_FINE, 5},  {UNCERTAINTY_COMMISSIONING, 5}, {UNCERTAINTY_ULTIMATE, 5}};
  for (const auto& s : sizes) EXPECT_EQ(VoxelSizeFor(s.u), s.size);
}

class CalcBeamKernelVoxelWater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rig_ = new Rig(water_block::Build(Slab::none, true)); }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static Rig* rig_;
};
Rig* CalcBeamKernelVoxelWater::rig_ = nullptr;

// In a body model of water to its faces the voxel corrections give 1 where the radiological and
// the geometric depth agree.
TEST_F(CalcBeamKernelVoxelWater, WaterToTheFacesGivesOne) {
  auto b = rig_->Square(100);
  rig_->plan->TypKorNaNeh = Correction::none;
  TCalBeam plain(*b, 0, 0);
  for (Correction kn : {Correction::ETAR, Correction::MCKC}) {
    rig_->plan->TypKorNaNeh = kn;
    rig_->plan->MCparam.MCperform = UNCERTAINTY_FAST;
    TCalBeam cb(*b, 0, 0);
    ASSERT_TRUE(cb.inicializovan);
    EXPECT_EQ(cb.VoxSize, 15);
    EXPECT_TRUE(cb.GETAR);
    EXPECT_EQ(cb.Lem, 40);
    ASSERT_FALSE(cb.VoxelsForIC.empty());
    int checked = 0;
    for (double depth = 20; depth <= 200; depth += 9) {
      for (double x : {0.0, 30.0}) {
        const T3DPointR P = Axis(depth, x);
        if (cb.Telo->RadHloubkaBodu(P, cb.Ohnisko, cb.OC) != cb.Telo->HloubkaBodu(P, cb.Ohnisko, cb.OC)) continue;
        ++checked;
        EXPECT_NEAR(cb.DoseInPoint(P) / plain.DoseInPoint(P), 1, 1e-6) << depth << " " << x;
      }
    }
    EXPECT_GE(checked, 10);
  }
  rig_->plan->TypKorNaNeh = Correction::none;
  rig_->plan->MCparam.MCperform = UNCERTAINTY_EXTRA_FAST;
}

// The voxel list is made only when the calculation beam is built for ETAR or MCKC.
TEST_F(CalcBeamKernelVoxelWater, SwitchingToEtarNeedsNewCalculationBeams) {
  auto b = rig_->Square(100);
  rig_->plan->TypKorNaNeh = Correction::PBC;
  TCalBeam cb(*b, 0, 0);
  ASSERT_TRUE(cb.inicializovan);
  EXPECT_TRUE(cb.VoxelsForIC.empty());
  EXPECT_GT(cb.DoseInPoint(Axis(100)), 0);
  CalBeamSetKN(cb, Correction::ETAR);
  EXPECT_EQ(cb.DoseInPoint(Axis(100)), -1);
  rig_->plan->TypKorNaNeh = Correction::ETAR;
  TCalBeam fresh(*b, 0, 0);
  EXPECT_GT(fresh.DoseInPoint(Axis(100)), 0);
  rig_->plan->TypKorNaNeh = Correction::none;
}

// A point inside a prepared voxel takes that voxel's density into the primary blend and gets no
// scatter weight from it; with no weight at all the scatter density is 1.
TEST_F(CalcBeamKernelVoxelWater, PointInsideAVoxelAndVoxelsWithoutWeight) {
  auto b = rig_->Square(100);
  rig_->plan->TypKorNaNeh = Correction::ETAR;
  TCalBeam cb(*b, 0, 0);
  rig_->plan->TypKorNaNeh = Correction::none;
  ASSERT_TRUE(cb.inicializovan);
  const T3DPointR P = Axis(100);
  const T3DPointR Pl = ToLocalCoordinates(cb.A1.get(), cb.A2.get(), cb.BodCP, P);
  const int32_t h = cb.Telo->HloubkaBodu(P, cb.Ohnisko, cb.OC);
  const double s = 1000 / (cb.OhniskoB.y - Pl.y);
  const TPointR X{Pl.x * s, Pl.z * s};
  const double Sh = 0.3;
  const int32_t d = std::max(cb.Telo->RadHloubkaBodu(P, cb.Ohnisko, cb.OC), cb.Hm);
  const double Rekv = cb.Ectv / (s * std::sqrt(std::numbers::pi));
  const double Sc = Sh * cb.MZX->SAR(Rekv, d) / cb.MZX->SAR(Rekv, h);
  const auto box = [&](const T3DPointR& c) {
    const double e = cb.VoxSize / 2;
    return T3DRect{{c.x - e, c.y - e, c.z - e}, {c.x + e, c.y + e, c.z + e}};
  };
  TVoxelForIC here{Pl, box(Pl), 0, 0.5f, 1, 1};
  const T3DPointR side{Pl.x + 20, Pl.y, Pl.z};
  TVoxelForIC near{side, box(side), 0, 1.0f, 1, 1};
  cb.VoxelsForIC = {here, near};
  const double expected = (cb.TransportedPrimary(*cb.FM, X, d, 0.4 * 1 + 0.6 * 0.5) + Sc) /
                          (cb.TransportedPrimary(*cb.FM, X, h, 1.0) + Sh);
  EXPECT_NEAR(cb.InhomogeneityCorrection(Pl, P, h, Sh), expected, 1e-12);
  // Only weightless voxels: the scatter density is 1 and the primary density that of the point.
  near.hom_1 = near.hom_2 = 0;
  cb.VoxelsForIC = {near};
  EXPECT_NEAR(cb.InhomogeneityCorrection(Pl, P, h, Sh),
              (cb.TransportedPrimary(*cb.FM, X, d, 1.0) + Sc) / (cb.TransportedPrimary(*cb.FM, X, h, 1.0) + Sh), 1e-12);
}

// Co-60 (and Cs-137) beams correct only the scatter and take the plain primary.
TEST_F(CalcBeamKernelVoxelWater, CobaltUsesThePlainPrimary) {
  auto b = rig_->Square(100);
  rig_->plan->TypKorNaNeh = Correction::ETAR;
  TCalBeam cb(*b, 0, 0);
  rig_->plan->TypKorNaNeh = Correction::none;
  cb.Zareni = Co60;
  cb.PrepareVoxelsForIC();
  EXPECT_FALSE(cb.GETAR);
  EXPECT_EQ(cb.Lem, 0);
  ASSERT_FALSE(cb.VoxelsForIC.empty());
  const T3DPointR P = Axis(100);
  const T3DPointR Pl = ToLocalCoordinates(cb.A1.get(), cb.A2.get(), cb.BodCP, P);
  const int32_t h = cb.Telo->HloubkaBodu(P, cb.Ohnisko, cb.OC);
  const int32_t d = std::max(cb.Telo->RadHloubkaBodu(P, cb.Ohnisko, cb.OC), cb.Hm);
  const double s = 1000 / (cb.OhniskoB.y - Pl.y);
  const double Rekv = cb.Ectv / (s * std::sqrt(std::numbers::pi));
  const double N = cb.FM->BeamLetValue(TPointR{Pl.x * s, Pl.z * s});
  const double expected = (cb.MZX->TAR_0[size_t(d)] * N + 0.3 * cb.MZX->SAR(Rekv, d) / cb.MZX->SAR(Rekv, h)) /
                          (cb.MZX->TAR_0[size_t(h)] * N + 0.3);
  EXPECT_NEAR(cb.InhomogeneityCorrection(Pl, P, h, 0.3), expected, 1e-12);
  // The primary blend plays no part: a voxel around the point of another density changes nothing.
  const double e = cb.VoxSize / 2;
  cb.VoxelsForIC.push_back(TVoxelForIC{Pl, T3DRect{{Pl.x - e, Pl.y - e, Pl.z - e}, {Pl.x + e, Pl.y + e, Pl.z + e}}, 0, 0.2f, 1, 1});
  EXPECT_NEAR(cb.InhomogeneityCorrection(Pl, P, h, 0.3), expected, 1e-12);
}

// --- Threads ---

TEST_F(CalcBeamKernel, ManyThreadsGiveTheSerialDoses) {
  Rig lung(water_block::Build(Slab::lung));
  auto b = lung.Square(100);
  auto e = lung.Electron();
  std::vector<TCalBeamPtr> cbs;
  for (Correction kn : {Correction::none, Correction::PBC, Correction::GBPL, Correction::ETAR, Correction::MCKC}) {
    lung.plan->TypKorNaNeh = kn;
    cbs.push_back(TCalBeam::Create(*b, 0, 0));
    ASSERT_TRUE(cbs.back()->inicializovan);
  }
  cbs.push_back(TCalBeam::Create(*e, 0, 0));
  ASSERT_TRUE(cbs.back()->inicializovan);
  std::vector<T3DPointR> points;
  for (double d = 0; d <= 200; d += 25) {
    for (double x = -60; x <= 60; x += 30) points.push_back(Axis(d, x));
  }
  std::vector<double> serial;
  for (const auto& cb : cbs) {
    for (const auto& p : points) serial.push_back(cb->DoseInPoint(p));
  }
  constexpr int kThreads = 8;
  std::vector<std::vector<double>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int pass = 0; pass < 2; ++pass) {
        results[size_t(t)].clear();
        for (size_t c = 0; c < cbs.size(); ++c) {
          // Each thread walks the beams in its own order, so different beams meet.
          const auto& cb = cbs[(c + size_t(t)) % cbs.size()];
          for (const auto& p : points) results[size_t(t)].push_back(cb->DoseInPoint(p));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  const size_t n = points.size();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t c = 0; c < cbs.size(); ++c) {
      const size_t beam = (c + size_t(t)) % cbs.size();
      for (size_t k = 0; k < n; ++k) EXPECT_EQ(results[size_t(t)][c * n + k], serial[beam * n + k]);
    }
  }
}

}  // namespace
