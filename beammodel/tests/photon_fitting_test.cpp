// The fluence-profile fitting step: its first approximation, its geometry, and corrections of
// M0's fluence against profiles computed from M0 itself with the fluence maps and dose functions.
// CTest label: fitting
#include "beammodel/field_fluence_maps.h"
#include "beammodel/photon_fitting.h"
#include "beammodel/tests/commissioning_test_model.h"
#include "core/error_output.h"
#include "core/numeric.h"
#include "core/parallel_for.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace commissioning_test;

namespace {

const std::string kLine = "Class: TModelzareniX, function: PFS; Error: ";

struct Result {
  TFunkceR profile;
  double maxGamma = 0, avGamma = 0;
  int lines = 0;
  std::string first;
};

// One call of the step with the gamma statistics reset, as the callers do before an iteration.
Result Step(TModelzareniX& m, TPointR field, TOsa axis, double h, uint8_t kind, const TFunkceR& measured, int iter,
            const TKlFiltr* wedge = nullptr) {
  auto& st = PhotonFittingAccess::State(m);
  st.MaxGamaPFS = 0;
  st.AvGPFS = 0;
  error_output::Capture cap;
  Result r;
  r.profile = PhotonFittingAccess::PFS(m, field, wedge, axis, h, kind, measured, iter, nullptr);
  r.maxGamma = st.MaxGamaPFS;
  r.avGamma = st.AvGPFS;
  r.lines = cap.count();
  if (r.lines > 0) r.first = cap.line(0);
  return r;
}

// The point at x along the axis, in the measurement plane.
TPointR Along(TOsa axis, double x) {
  if (axis == OsaX) return {x, 0};
  if (axis == OsaY) return {0, x};
  return {x / std::numbers::sqrt2, x / std::numbers::sqrt2};
}

// A profile measured at depth h of M0's open field, computed with M0's fluence map and dose
// functions: the primary with its spectral factor at the slant depth, the scatter, and the
// inverse square to the measurement plane, relative to the axis. phi holds the map's fluence at
// each point carried to the reference distance, inside the map's rectangle.
struct Computed {
  TFunkceR dose;
  std::vector<double> phi;
  std::vector<bool> inside;
};

Computed ComputedProfile(const TModelzareniX& m, TPointR field, TOsa axis, double h, const std::vector<double>& xs) {
  const double F = double(kSsd) / (kSsd + h);
  const double D = kSsd + h;
  auto map = VytvorFluencniMapu(m, TRozmeryPole{-field.X / 2, field.X / 2, field.Y / 2, -field.Y / 2}, nullptr, nullptr,
                                nullptr, 2);
  if (!map) throw std::runtime_error("no map");
  auto dose = [&](double x) {
    const TPointR p = Along(axis, x), Fp{F * p.X, F * p.Y};
    const double t = h * std::sqrt(1 + (x / D) * (x / D));
    const double P = m.VypocetPrimarnihoZareni(*map, Fp, Round(t)) *
                     std::exp(std::abs(t - m.Hm) * m.SpekD.SpktrDif(GetIdenKl(nullptr), Fp));
    const double S = m.ScrRad(Round(t), p, F, *map, 10);
    if (S < 0) throw std::runtime_error("no scatter");
    return D * D / (x * x + D * D) * (P + S);
  };
  const double T0 = dose(0);
  Computed c;
  for (double x : xs) {
    const TPointR p = Along(axis, x), Fp{F * p.X, F * p.Y};
    const bool in = map->MMRect.Contains(Fp);
    c.inside.push_back(in);
    c.dose.push_back({x, in ? dose(x) / T0 : 0});
    c.phi.push_back(in ? map->NactiHodnotu(Fp, 0) : 0);
  }
  return c;
}

std::vector<double> Positions(double from, double to, double step) {
  std::vector<double> xs;
  for (int i = 0; from + i * step <= to + 1e-9; ++i) xs.push_back(from + i * step);
  return xs;
}

double Bump(double x) { return std::exp(-std::pow((x - 50) / 15, 2)); }

}  // namespace

// --- First approximation and geometry ----------------------------------------------------------

TEST(PhotonFitting, FirstApproximation) {
  const TFunkceR measured = {{-100, 0.5}, {0, 1}, {100, 0.8}};
  struct Case {
    const char* name;
    bool ssd;       // M0 (fixed SSD) or the test model at a fixed SAD
    double h;
    bool doseProfiles;
    double F;
    std::vector<double> factor;  // on the measured values
    double avGamma;
  };
  const std::vector<Case> cases = {
      {"dose profile, SSD set-up", true, 100, true, 1000.0 / 1100, {1, 1, 1}, 3},
      {"fluence profile, SSD set-up", true, 100, false, 1000.0 / 1100, {1.01, 1, 1.01}, 0},
      {"dose profile, SAD set-up at the reference depth", false, 100, true, 1, {1, 1, 1}, 3},
      {"dose profile, SAD set-up at 50 mm", false, 50, true, 1000.0 / 950, {1, 1, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const M0 m0 = MakeM0();
    const photon_dose_test::TestBeam sad = photon_dose_test::MakeBeam();
    TModelzareniX& m = c.ssd ? m0.model() : sad.model();
    PhotonFittingAccess::State(m).DavkovePrfPFS = c.doseProfiles;
    PhotonFittingAccess::State(m).MaxGamaPFS = 7;
    const Result r = Step(m, {200, 200}, OsaX, c.h, 0, measured, 1);
    EXPECT_EQ(r.lines, 0) << r.first;
    ASSERT_EQ(r.profile.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(r.profile[i].x, c.F * measured[i].x);
      EXPECT_DOUBLE_EQ(r.profile[i].f, c.factor[i] * measured[i].f);
    }
    EXPECT_EQ(PhotonFittingAccess::State(m).MaxGamaPFS, 0);
    EXPECT_EQ(PhotonFittingAccess::State(m).AvGPFS, c.avGamma);
  }
}

TEST(PhotonFitting, GeometryOfTheMeasurement) {
  const M0 m0 = MakeM0();
  const photon_dose_test::TestBeam sad = photon_dose_test::MakeBeam();
  struct Case {
    const TModelzareniX* m;
    double h, F;
    int32_t D;
  };
  for (const Case& c : {Case{&m0.model(), 100, 1000.0 / 1100, 1100}, Case{&m0.model(), 0, 1, 1000},
                        Case{&sad.model(), 100, 1, 1000}, Case{&sad.model(), 50.4, 1000.0 / 950.4, 950},
                        Case{&sad.model(), 250, 1000.0 / 1150, 1150}}) {
    SCOPED_TRACE(c.h);
    const TProfileFitGeometry g = ProfileFitGeometry(*c.m, c.h);
    EXPECT_DOUBLE_EQ(g.F, c.F);
    EXPECT_EQ(g.D, c.D);
  }
  EXPECT_THROW(ProfileFitGeometry(m0.model(), -1000), EVemraError);
}

TEST(PhotonFitting, NormalisationPositionAndGammaRange) {
  const double F = 0.8;
  const TKlFiltr wedge;
  // A profile from -150 mm with 50 % crossings at -+50 (width 100).
  const TFunkceR wide = {{-150, 0}, {-60, 0}, {-40, 1}, {40, 1}, {60, 0}, {150, 0}};
  const TFunkceR narrow = {{-60, 0}, {-40, 1}, {40, 1}, {60, 0}};
  const TFunkceR wider = {{-300, 0}, {-250, 0}, {-230, 1}, {230, 1}, {250, 0}, {300, 0}};
  struct Case {
    const char* name;
    uint8_t kind;
    TOsa axis;
    bool wedged;
    const TFunkceR* profile;
    double x0, L;
  };
  const TPointR field{200, 120};
  const std::vector<Case> cases = {
      {"block half field", 1, OsaX, false, &wide, -40, 40 / F},
      {"MLC half field", 2, OsaY, true, &wide, -40, 40 / F},
      {"MLC field edges", 4, OsaX, false, &wide, 0, 120.0 / 2 + 30},
      {"open X, limited by the field", 0, OsaX, false, &wide, 0, (100 + 30) / F},
      {"open X, limited by the profile", 0, OsaX, false, &narrow, 0, (60 - 10) / F},
      {"wedged X", 0, OsaX, true, &narrow, 0, 100 / F},
      {"open Y", 3, OsaY, false, &wide, 0, (60 + 30) / F},
      {"wedged Y", 0, OsaY, true, &wide, 0, 60 / F},
      {"diagonal, limited by the profile", 0, Uhlopricka, false, &wide, 0,
       50 / F - std::numbers::sqrt2 * 40 / F},
      {"diagonal, limited by the field", 3, Uhlopricka, true, &wider, 0, std::hypot(200.0, 120.0) / 2 / F - std::numbers::sqrt2 * 40 / F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TProfileFitRange r = ProfileFitRange(c.kind, c.axis, field, c.wedged ? &wedge : nullptr, *c.profile, F);
    EXPECT_EQ(r.x0, c.x0);
    EXPECT_NEAR(r.L, c.L, 1e-5);  // the diagonal's width comes from single-precision crossings
  }
  EXPECT_THROW(ProfileFitRange(5, OsaX, field, nullptr, wide, F), EVemraError);
  EXPECT_THROW(ProfileFitRange(0, OsaZ, field, nullptr, wide, F), EVemraError);
}

// --- Corrections on M0 -----------------------------------------------------------------------

TEST(PhotonFitting, ProfileOfTheModelLeavesItsFluence) {
  for (TOsa axis : {OsaX, OsaY, Uhlopricka}) {
    SCOPED_TRACE(int(axis));
    const M0 m0 = MakeM0();
    TModelzareniX& m = m0.model();
    const double h = 100;
    const Computed c = ComputedProfile(m, {200, 200}, axis, h, Positions(-150, 150, 0.5));
    const Result r = Step(m, {200, 200}, axis, h, 0, c.dose, 2);
    EXPECT_EQ(r.lines, 0) << r.first;
    ASSERT_EQ(r.profile.size(), c.dose.size());
    const double phi0 = c.phi[c.phi.size() / 2];
    for (size_t i = 0; i < c.dose.size(); ++i) {
      ASSERT_TRUE(c.inside[i]);
      EXPECT_DOUBLE_EQ(r.profile[i].x, c.dose[i].x * 1000 / 1100);
      ASSERT_NEAR(r.profile[i].f, c.phi[i] / phi0, 1e-9) << "at " << c.dose[i].x;
    }
    // The measured profile agrees to the last bits: every gamma 0 but for rounding.
    EXPECT_LT(r.maxGamma, 1e-12);
    EXPECT_LT(r.avGamma, 1e-12);
  }
}

TEST(PhotonFitting, BumpRaisesTheFluenceByItsPower) {
  for (TOsa axis : {OsaX, Uhlopricka}) {
    SCOPED_TRACE(int(axis));
    const M0 m0 = MakeM0();
    TModelzareniX& m = m0.model();
    const double h = 50;
    Computed c = ComputedProfile(m, {200, 200}, axis, h, Positions(-150, 150, 0.5));
    for (auto& e : c.dose) e.f *= 1 + 0.05 * Bump(e.x);
    const Result r = Step(m, {200, 200}, axis, h, 0, c.dose, 3);
    EXPECT_EQ(r.lines, 0) << r.first;
    ASSERT_EQ(r.profile.size(), c.dose.size());
    const double phi0 = c.phi[c.phi.size() / 2], b0 = std::pow(1 + 0.05 * Bump(0), 1.6);
    for (size_t i = 0; i < c.dose.size(); ++i) {
      if (!c.inside[i]) continue;  // beyond the map: the nearest value, tested below
      const double x = c.dose[i].x;
      const double expected = c.phi[i] / phi0 * std::pow(1 + 0.05 * Bump(x), 1.6) / b0;
      ASSERT_NEAR(r.profile[i].f / expected, 1, 1e-3) << "at " << x;
    }
    // The bump's 5 % (4.8 % of the measurement) is the largest difference: 2.38 units of 2 %.
    EXPECT_GT(r.maxGamma, 1);
    EXPECT_LE(r.maxGamma, (1 - 1 / 1.05) / 0.02 + 1e-9);
    EXPECT_GT(r.avGamma, 0);
  }
}

TEST(PhotonFitting, PointsOutsideTheMapTakeTheNearestValue) {
  const M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  // The map of a 100 mm field reaches 90 mm at the reference distance, 99 mm at 100 mm depth.
  const Computed c = ComputedProfile(m, {100, 100}, OsaX, 100, Positions(-120, 120, 1));
  const Result r = Step(m, {100, 100}, OsaX, 100, 0, c.dose, 2);
  EXPECT_EQ(r.lines, 0) << r.first;
  size_t first = c.inside.size(), last = 0;
  for (size_t i = 0; i < c.inside.size(); ++i) {
    if (c.inside[i]) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_EQ(c.dose[first].x, -99);
  ASSERT_EQ(c.dose[last].x, 99);
  for (size_t i = 0; i < first; ++i) EXPECT_EQ(r.profile[i].f, r.profile[first].f);
  for (size_t i = last + 1; i < r.profile.size(); ++i) EXPECT_EQ(r.profile[i].f, r.profile[last].f);
  EXPECT_GT(r.profile[first].f, 0);
}

TEST(PhotonFitting, GammaCounting) {
  {
    SCOPED_TRACE("within 1 %: the dose difference alone");
    const M0 m0 = MakeM0();
    Computed c = ComputedProfile(m0.model(), {200, 200}, OsaX, 100, Positions(-150, 150, 1));
    for (auto& e : c.dose) e.f *= 1.008;
    const Result r = Step(m0.model(), {200, 200}, OsaX, 100, 0, c.dose, 2);
    const double g = (1 - 1 / 1.008) / 0.02;
    EXPECT_NEAR(r.maxGamma, g, 1e-12);
    // A distance search would have lowered the gamma of the points in the penumbrae.
    EXPECT_NEAR(r.avGamma, g, 1e-12);
  }
  {
    SCOPED_TRACE("a single crossing");
    // Half a profile: every level is crossed once, in the left penumbra.
    const M0 m0 = MakeM0();
    Computed c = ComputedProfile(m0.model(), {200, 200}, OsaX, 100, Positions(-150, 20, 1));
    for (auto& e : c.dose) e.f *= 1.5;
    const Result open = Step(m0.model(), {200, 200}, OsaX, 100, 0, c.dose, 2);
    EXPECT_EQ(open.lines, 0) << open.first;
    EXPECT_EQ(open.maxGamma, 0);  // kind 0: no distance, gamma 0
    const Result edge = Step(m0.model(), {200, 200}, OsaX, 100, 3, c.dose, 2);
    EXPECT_EQ(edge.lines, 0) << edge.first;
    EXPECT_NEAR(edge.maxGamma, (1 - 1 / 1.5) / 0.02, 1e-9);  // far from the edge: the dose difference
  }
}

TEST(PhotonFitting, BadInput) {
  const M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  m.MFBloku.reset();  // M0 has a block-edge profile; this model has none
  Computed c = ComputedProfile(m, {200, 200}, OsaX, 100, Positions(-150, 150, 1));
  TFunkceR negative = c.dose;
  negative[170].f = -0.5;  // at x = 20 mm
  struct Case {
    const char* name;
    TFunkceR profile;
    uint8_t kind;
    int iter;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty, first approximation", {}, 0, 1, "Dose profile is empty"},
      {"empty, correction", {}, 0, 2, "Dose profile is empty"},
      {"unknown kind, first approximation", c.dose, 5, 1, "Unknown profile kind 5"},
      {"unknown kind, correction", c.dose, 255, 2, "Unknown profile kind 255"},
      {"negative measured value", negative, 0, 2, "Negative measured value -0.5 at x = 20 mm"},
      {"block profile without a block", c.dose, 1, 2, "No fluence profile for block"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Result r = Step(m, {200, 200}, OsaX, 100, k.kind, k.profile, k.iter);
    EXPECT_TRUE(r.profile.empty());
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(r.first, kLine + k.message);
    EXPECT_TRUE(std::isfinite(r.maxGamma));
    EXPECT_TRUE(std::isfinite(r.avGamma));
  }
  // A model that cannot make the field's map.
  m.OpModF.clear();
  const Result r = Step(m, {200, 200}, OsaX, 100, 0, c.dose, 2);
  EXPECT_TRUE(r.profile.empty());
  EXPECT_EQ(r.first, kLine + "Error at function \"VytvorFluencniMapu\" 1");
}

TEST(PhotonFitting, OneAndEightWorkersAgreeBitForBit) {
  const M0 m0 = MakeM0();
  TModelzareniX& m = m0.model();
  for (TOsa axis : {OsaX, OsaY, Uhlopricka}) {
    SCOPED_TRACE(int(axis));
    Computed c = ComputedProfile(m, {300, 200}, axis, 100, Positions(-200, 200, 0.5));
    for (auto& e : c.dose) e.f *= 1 + 0.05 * Bump(e.x) - 0.03 * Bump(-e.x - 20);
    SetWorkerCount(1);
    const Result one = Step(m, {300, 200}, axis, 100, 0, c.dose, 2);
    SetWorkerCount(8);
    const Result eight = Step(m, {300, 200}, axis, 100, 0, c.dose, 2);
    SetWorkerCount(0);
    ASSERT_EQ(one.lines, 0) << one.first;
    ASSERT_EQ(eight.lines, 0) << eight.first;
    ASSERT_EQ(one.profile.size(), eight.profile.size());
    EXPECT_EQ(std::memcmp(one.profile.data(), eight.profile.data(), one.profile.size() * sizeof(THFunkceR)), 0);
    EXPECT_EQ(std::memcmp(&one.maxGamma, &eight.maxGamma, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&one.avGamma, &eight.avGamma, sizeof(double)), 0);
    EXPECT_GT(one.maxGamma, 0);
  }
}
