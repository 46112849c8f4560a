// Primary, scatter and beamlet dose of the photon model at single points of hand-made maps.
// CTest label: photon-dose
#include "beammodel/tests/photon_dose_test_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

using namespace photon_dose_test;

namespace {

// Open-field and wedge attenuation matrices of constant coefficients: the spectral difference is
// Mi0 - mu everywhere, 0.001 per mm for the open field and 0.002 per mm under the wedge "W60".
void AddConstantAttenuation(TModelzareniX& m) {
  m.SpekD.Mi0 = 0.005;
  for (auto [code, mu] : {std::pair{"None", 0.004}, std::pair{"W60", 0.003}}) {
    auto mat = std::make_unique<TMatMi>();
    mat->WID = code;
    mat->MMI.fill(mu);
    m.SpekD.AddDataSpktDistr(std::move(mat));
  }
}

TKlFiltr Wedge(double TF) {
  TKlFiltr w;
  w.Kod = "W60";
  w.TF = TF;
  return w;
}

double Relative(double a, double b) { return std::abs(a / b - 1); }

}  // namespace

// --- Primary ---------------------------------------------------------------------------------

TEST(PhotonDosePointPrimary, UniformMapGivesTheZeroFieldTAR) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const TFluencniMapa map = UniformMap(-100, 100, 100, -100, 2, 1.0);
  for (int h : {0, 13, 15, 100, 300, 550}) {
    for (TPointR P : {TPointR{0, 0}, TPointR{30.3, -12.7}, TPointR{-85, 85}}) {
      SCOPED_TRACE(testing::Message() << "h " << h << " at (" << P.X << ", " << P.Y << ")");
      EXPECT_LT(Relative(m.VypocetPrimarnihoZareni(map, P, h), AnalyticTAR0(h)), 1e-12);
      // Without attenuation matrices the spectral correction is 1.
      EXPECT_LT(Relative(m.PrRad(nullptr, h, P, map), AnalyticTAR0(h)), 1e-12);
    }
  }
}

TEST(PhotonDosePointPrimary, KernelAveragesTheFluenceAroundThePoint) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  ASSERT_EQ(m.Tab_dPR.size(), 11u);  // the kernel reaches 10.5 mm
  // Cells left of x = 0 hold 1, cells right of it 0.
  TFluencniMapa map = UniformMap(-50, 50, 50, -50, 1, 0);
  for (size_t i = 0; i < map.Mapa.size(); ++i) {
    for (size_t j = 0; j < map.Mapa[i].size(); ++j) map.Mapa[i][j] = map.GetPoint(int32_t(i), int32_t(j)).X < 0 ? 1 : 0;
  }
  const int h = 100;
  // On the edge the point reads 0.5 and six of the twelve rays run over zeros, which still weigh.
  EXPECT_LT(Relative(m.VypocetPrimarnihoZareni(map, {0, 0.3}, h), AnalyticTAR0(h) / 2), 1e-12);
  // Deeper inside than the kernel reaches, the point sees the open beam.
  EXPECT_LT(Relative(m.VypocetPrimarnihoZareni(map, {-11, 0}, h), AnalyticTAR0(h)), 1e-12);
  // Near the edge some samples fall outside the field.
  const double nearEdge = m.VypocetPrimarnihoZareni(map, {-3, 0}, h);
  EXPECT_GT(nearEdge, AnalyticTAR0(h) / 2);
  EXPECT_LT(nearEdge, AnalyticTAR0(h) * 0.999);
}

TEST(PhotonDosePointPrimary, KernelReachFollowsTheBeamQuality) {
  // TPR20/10 of the TAR is the value at 200 mm when the 100 mm row holds 1.
  struct Case {
    double tpr;
    size_t length;  // Trunc(-ln 0.005 / mu) + 1, mu 0.584, 0.366, 0.249
  };
  TFluencniMapa map = UniformMap(-50, 50, 50, -50, 1, 0);
  for (size_t i = 0; i < map.Mapa.size(); ++i) {
    for (size_t j = 0; j < map.Mapa[i].size(); ++j) map.Mapa[i][j] = map.GetPoint(int32_t(i), int32_t(j)).X < 0 ? 1 : 0;
  }
  for (const Case& c : {Case{0.67, 10}, Case{0.732, 15}, Case{0.78, 22}}) {
    SCOPED_TRACE(c.tpr);
    ModelOptions o;
    o.tar = [&](int d, double r) { return d == 100 ? 1.0 : d == 200 ? c.tpr : AnalyticTAR(d, r); };
    const TestBeam b = MakeBeam(o);
    const TModelzareniX& m = b.model();
    ASSERT_EQ(m.TPR20_10_p(), c.tpr);
    ASSERT_EQ(m.Tab_dPR.size(), c.length);
    // The last samples lie length - 0.5 mm out along rays 15 degrees off the x axis: a point
    // farther than that from the step sees the open beam, a nearer one the step.
    const double reach = (double(c.length) - 0.5) * std::cos(std::numbers::pi / 12);
    const int h = 50;
    EXPECT_LT(Relative(m.VypocetPrimarnihoZareni(map, {-reach - 0.05, 0}, h), AnalyticTAR0(h)), 1e-12);
    EXPECT_LT(m.VypocetPrimarnihoZareni(map, {-reach + 0.05, 0}, h), AnalyticTAR0(h) * (1 - 1e-6));
  }
}

TEST(PhotonDosePointPrimary, CobaltAndPointsOutsideTheMapReadTheFluenceAtThePoint) {
  // The step map of the kernel test: a cell centre next to the step reads 1 without averaging.
  auto stepMap = [] {
    TFluencniMapa map = UniformMap(-50, 50, 50, -50, 1, 0);
    for (auto& row : map.Mapa) {
      for (size_t j = 0; j < row.size(); ++j) row[j] = j < 50 ? 1 : 0;
    }
    return map;
  };
  struct Case {
    const char* name;
    TZareni zareni;
    TFluencniMapa map;
    TPointR P;
    double fluence;
  };
  const Case cases[] = {
      {"Co-60 on a map without fluence", Co60, UniformMap(-50, 50, 50, -50, 2, 0), {0, 0}, 0.0025},
      {"Cs-137 on a map without fluence", Cs137, UniformMap(-50, 50, 50, -50, 2, 0), {10, 10}, 0.0025},
      {"Co-60 beside a step", Co60, stepMap(), {-0.5, 0}, 1.0},
      {"X beyond the map's right edge", X, UniformMap(-50, 50, 50, -50, 2, 0), {55, 0}, 0.0025},
      {"X below the map", X, UniformMap(-50, 50, 50, -50, 2, 0.6), {0, -70}, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o;
    o.zareni = c.zareni;
    const TestBeam b = MakeBeam(o);
    for (int h : {0, 50, 200}) EXPECT_LT(Relative(b.model().VypocetPrimarnihoZareni(c.map, c.P, h), AnalyticTAR0(h) * c.fluence), 1e-12);
  }
}

TEST(PhotonDosePointPrimary, SpectralCorrectionOfOpenWedgedAndPartlyWedgedBeams) {
  const TestBeam b = MakeBeam();
  TModelzareniX& m = b.model();
  AddConstantAttenuation(m);
  const TFluencniMapa map = UniformMap(-100, 100, 100, -100, 2, 1.0);
  const TPointR P{20, -35};
  const TKlFiltr full = Wedge(1), half = Wedge(0.5);
  {
    SCOPED_TRACE("at the depth of maximum no correction applies");
    for (const TKlFiltr* w : {static_cast<const TKlFiltr*>(nullptr), &full, &half}) {
      EXPECT_LT(Relative(m.PrRad(w, kHm, P, map), AnalyticTAR0(kHm)), 1e-12);
    }
  }
  const int h = 115;  // 100 mm below the maximum
  const double prim = AnalyticTAR0(h);
  EXPECT_LT(Relative(m.PrRad(nullptr, h, P, map), prim * std::exp(0.1)), 1e-12);
  EXPECT_LT(Relative(m.PrRad(&full, h, P, map), prim * std::exp(0.2)), 1e-12);
  EXPECT_LT(Relative(m.PrRad(&half, h, P, map), prim * (0.5 * std::exp(0.2) + 0.5 * std::exp(0.1))), 1e-12);
  // Above the maximum the correction lowers the dose.
  EXPECT_LT(Relative(m.PrRad(nullptr, 5, P, map), AnalyticTAR0(5) * std::exp(-0.01)), 1e-12);
}

TEST(PhotonDosePointPrimary, FailuresGiveTheFloor) {
  const TFluencniMapa map = UniformMap(-100, 100, 100, -100, 2, 1.0);
  const TestBeam b = MakeBeam();
  EXPECT_EQ(b.model().PrRad(nullptr, 551, {0, 0}, map), 1e-12);
  EXPECT_EQ(b.model().PrRad(nullptr, -1, {0, 0}, map), 1e-12);
  // Not a failure, but no fluence: the floor as well.
  EXPECT_EQ(b.model().PrRad(nullptr, 100, {0, 0}, UniformMap(-100, 100, 100, -100, 2, 0)), 1e-12);
  {
    SCOPED_TRACE("an X beam without kernel weights");
    ModelOptions o;
    o.derivedTables = false;
    EXPECT_EQ(MakeBeam(o).model().PrRad(nullptr, 100, {0, 0}, map), 1e-12);
  }
  {
    SCOPED_TRACE("a model without treatment unit");
    TModelzareniX orphan;
    orphan.TAR_0.assign(551, 1.0);
    orphan.Tab_dPR = {1.0};
    EXPECT_EQ(orphan.PrRad(nullptr, 100, {0, 0}, map), 1e-12);
    EXPECT_THROW(orphan.VypocetPrimarnihoZareni(map, {0, 0}, 100), EVemraError);
  }
}

// --- Scatter ---------------------------------------------------------------------------------

TEST(PhotonDosePointScatter, RaysStartAtHalfTheStepAndSampleRingMiddles) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const int h = 100;
  const std::vector<double>& T = m.Tab_dSAR[h];
  ASSERT_EQ(T.size(), 25u);
  ASSERT_GT(T[20], 0);
  TFluencniMapa map = UniformMap(-260, 260, 260, -260, 1, 0);
  const double r = 205;  // the middle of ring 20
  struct Case {
    int DTh;
    int rays;
  };
  for (const Case& c : {Case{10, 36}, Case{7, 51}, Case{360, 1}, Case{1, 360}}) {
    SCOPED_TRACE(testing::Message() << "step " << c.DTh);
    std::set<int> hits;
    for (int a = 0; a < 360; ++a) {
      // One cell of fluence 1 on the ring's middle in the direction a.
      const double rad = a * std::numbers::pi / 180;
      // Its nearest cell, halves to even as the map's own look-up rounds.
      const int32_t i = int32_t(std::nearbyint(r * std::sin(rad) + 260 - 0.5));
      const int32_t j = int32_t(std::nearbyint(r * std::cos(rad) + 260 - 0.5));
      map.Mapa[size_t(i)][size_t(j)] = 1;
      const double s = m.ScrRad(h, {0, 0}, 1, map, c.DTh);
      map.Mapa[size_t(i)][size_t(j)] = 0;
      if (s != 0) {
        hits.insert(a);
        EXPECT_LT(Relative(s, T[20] / c.rays), 1e-12) << "angle " << a;
      }
    }
    std::set<int> expected;
    for (int a = c.DTh / 2; a < 360; a += c.DTh) expected.insert(a);
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(int(expected.size()), c.rays);
  }
}

TEST(PhotonDosePointScatter, UniformMapSumsEveryRingUpToTheMapsEdge) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const int h = 100;
  const std::vector<double>& T = m.Tab_dSAR[h];
  // Every sample up to 255 mm lies in the map: each ray adds every ring of the table.
  double all = 0;
  for (double t : T) all += t;
  EXPECT_LT(Relative(m.ScrRad(h, {0, 0}, 1, UniformMap(-300, 300, 300, -300, 2, 1), 10), all), 1e-12);
  // The factor F shrinks the map's extent in the calculation plane: a map of +-150 mm read with
  // F = 0.5 covers +-300 mm there.
  EXPECT_LT(Relative(m.ScrRad(h, {0, 0}, 0.5, UniformMap(-150, 150, 150, -150, 1, 1), 10), all), 1e-12);
  // A map of +-22 mm ends the rays after the samples at 5 and 15 mm, except the rays at 35, 45
  // and 55 degrees of each quadrant, whose sample at 25 mm still lies in it (25 cos 35 < 22).
  const double small = T[0] + T[1] + T[2] * 12 / 36;
  EXPECT_LT(Relative(m.ScrRad(h, {0, 0}, 1, UniformMap(-22, 22, 22, -22, 1, 1), 10), small), 1e-12);
  // Fluence scales the scatter.
  EXPECT_LT(Relative(m.ScrRad(h, {0, 0}, 1, UniformMap(-22, 22, 22, -22, 1, 0.5), 10), small / 2), 1e-12);
  // At the surface the table holds no scatter, so the first ring ends every ray.
  EXPECT_EQ(m.ScrRad(0, {0, 0}, 1, UniformMap(-300, 300, 300, -300, 2, 1), 10), 0);
}

TEST(PhotonDosePointScatter, PointOutsideTheMapWalksInwardRingByRing) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const TFluencniMapa map = SquareFieldMap(100, 2);  // covers +-90 mm
  // The same field on a map reaching far enough for every ring of the points below.
  TFluencniMapa wide = UniformMap(-400, 400, 400, -400, 2, 0);
  for (size_t i = 0; i < wide.Mapa.size(); ++i) {
    for (size_t j = 0; j < wide.Mapa[i].size(); ++j) {
      const TPointR c = wide.GetPoint(int32_t(i), int32_t(j));
      if (std::abs(c.X) < 50 && std::abs(c.Y) < 50) wide.Mapa[i][j] = 1;
    }
  }
  for (TPointR P : {TPointR{123.3, 7.1}, TPointR{-101.2, -96.4}, TPointR{0.7, 207.9}}) {
    SCOPED_TRACE(testing::Message() << "(" << P.X << ", " << P.Y << ")");
    for (int h : {50, 200}) {
      const double s = m.ScrRad(h, P, 1, map, 10);
      EXPECT_GT(s, 0);
      EXPECT_LT(Relative(s, m.ScrRad(h, P, 1, wide, 10)), 1e-12);
    }
  }
  // A point farther from the map than the table's largest ring gets nothing.
  EXPECT_EQ(m.ScrRad(100, {400, 0}, 1, map, 10), 0);
}

TEST(PhotonDosePointScatter, BuildUpRegionInsideTheFieldTakesTheAxisScatter) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  ASSERT_EQ(m.Hbu_p(), 13);
  TFluencniMapa map = SquareFieldMap(100, 2);
  const TPointR P{41, 41};  // the centre of a cell near the field's corner
  auto setP = [&](double v) { map.Mapa[size_t(std::lround((P.Y + 90) / 2 - 0.5))][size_t(std::lround((P.X + 90) / 2 - 0.5))] = v; };
  const int h = 10;
  const double axis = m.ScrRad(h, {0, 0}, 1, map, 10);
  setP(0.6);
  EXPECT_EQ(m.ScrRad(h, P, 1, map, 10), axis);
  setP(1.2);
  EXPECT_LT(Relative(m.ScrRad(h, P, 1, map, 10), 1.2 * axis), 1e-12);
  setP(0.4);  // not inside the field: the point's own scatter, lower near the corner
  const double own = m.ScrRad(h, P, 1, map, 10);
  EXPECT_LT(own, 0.8 * axis);
  // Below the build-up depth every point has its own scatter.
  setP(0.6);
  EXPECT_LT(m.ScrRad(13, P, 1, map, 10), 0.8 * m.ScrRad(13, {0, 0}, 1, map, 10));
}

TEST(PhotonDosePointScatter, FailuresGiveMinusOne) {
  const TestBeam b = MakeBeam();
  const TModelzareniX& m = b.model();
  const TFluencniMapa map = SquareFieldMap(100, 2);
  struct Case {
    const char* name;
    int h;
    double F;
    int DTh;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{"depth below 0", -1, 1, 10}, Case{"depth beyond the table", 551, 1, 10},
                        Case{"no angular step", 100, 1, 0}, Case{"a step beyond a turn", 100, 1, 361},
                        Case{"a negative step", 100, 1, -10}, Case{"factor 0", 100, 0, 10},
                        Case{"a negative factor", 100, -1, 10}, Case{"factor NaN", 100, nan, 10}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.ScrRad(c.h, {0, 0}, c.F, map, c.DTh), -1);
  }
  ModelOptions o;
  o.derivedTables = false;
  EXPECT_EQ(MakeBeam(o).model().ScrRad(100, {0, 0}, 1, map, 10), -1);
}

// --- Beamlets --------------------------------------------------------------------------------

TEST(PhotonDosePointBeamlet, OwnBeamletOnceThenRingShares) {
  const TestBeam b = MakeBeam();
  TModelzareniX& m = b.model();
  AddConstantAttenuation(m);
  const int h = 5;  // above the maximum: the correction uses the distance from it, 10 mm
  const std::vector<double>& T = m.Tab_dSAR[h];
  const double FV = 2.5, Rb = 3;
  const TPointR Q{10, 20}, BS{4, 6};
  bool own = false;
  EXPECT_LT(Relative(m.DoseFromBeamlet({11, 22}, Q, h, BS, Rb, FV, own), FV * (std::exp(0.01) * m.TAR[h][0] + 0.09 * T[0])), 1e-12);
  EXPECT_TRUE(own);
  // With its primary given, the own beamlet adds only its share of ring 0.
  EXPECT_LT(Relative(m.DoseFromBeamlet({11, 22}, Q, h, BS, Rb, FV, own), FV * 0.09 * T[0]), 1e-12);
  // The rectangle's edge belongs to it.
  bool edge = false;
  m.DoseFromBeamlet({12, 23}, Q, h, BS, Rb, FV, edge);
  EXPECT_TRUE(edge);

  struct Case {
    double d;
    size_t ring;
  };
  for (const Case& c : {Case{35, 3}, Case{9.99, 0}, Case{10, 1}, Case{249.9, 24}}) {
    SCOPED_TRACE(testing::Message() << "distance " << c.d);
    bool other = false;
    const double v = m.DoseFromBeamlet({Q.X + c.d * 0.6, Q.Y - c.d * 0.8}, Q, h, BS, Rb, FV, other);
    EXPECT_LT(Relative(v, FV * 0.09 / double(2 * c.ring + 1) * T[c.ring]), 1e-9);
    EXPECT_EQ(other, c.d < 3);
  }
  bool far = false;
  EXPECT_EQ(m.DoseFromBeamlet({Q.X + 250, Q.Y}, Q, h, BS, Rb, FV, far), 0);
  EXPECT_EQ(m.DoseFromBeamlet({Q.X, Q.Y + 400}, Q, h, BS, Rb, FV, far), 0);
  // A negative weight gives nothing rather than a negative dose.
  EXPECT_EQ(m.DoseFromBeamlet({Q.X + 35, Q.Y}, Q, h, BS, Rb, -1, far), 0);
  // Depths the tables do not hold fail.
  EXPECT_EQ(m.DoseFromBeamlet({11, 22}, Q, 551, BS, Rb, FV, far), -1);
  EXPECT_EQ(m.DoseFromBeamlet({11, 22}, Q, -3, BS, Rb, FV, far), -1);
}
