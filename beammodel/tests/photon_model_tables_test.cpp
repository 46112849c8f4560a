// Tables and factors the photon model derives from its own data: effective attenuation and
// energy, primary-kernel weights, scatter-air ratios and the scatter ring table, and the factor
// look-ups.
// CTest label: photon-model
#include "beammodel/correction_tables.h"
#include "beammodel/photon_model.h"
#include "beammodel/tests/beammodel_test_streams.h"
#include "core/error_output.h"
#include "machines/leaf_positions.h"
#include "machines/mlc.h"
#include "machines/treatment_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using beammodel_test::LoadBytes;
using beammodel_test::PhotonStream;
using beammodel_test::TestStation;

class PhotonModelTables : public testing::Test {
 protected:
  TOzrJednotka unit;

  // A loaded model (stored correction table, so no table file is needed) linked to the unit.
  std::unique_ptr<TModelzareniX> Model(PhotonStream s, TZareni z = X) {
    auto m = LoadBytes<TModelzareniX>(s.bytes());
    unit.Zareni = z;
    unit.OKr = 1000;
    m->setOwner_p(&unit);
    return m;
  }
  // TAR 1.0 everywhere except at 200 mm, where it is tpr: TPR20/10 is then tpr exactly.
  static PhotonStream WithQuality(double tpr) {
    PhotonStream s;
    s.tar = [tpr](int i, int) { return i == 200 ? tpr : 1.0; };
    return s;
  }
};

TEST_F(PhotonModelTables, SetMiFromTheZeroFieldTar) {
  PhotonStream s;
  s.tar = [](int i, int j) { return (i == 100 ? 0.8 : i == 200 ? 0.5 : 1.0) * (1 + 0.02 * j); };
  error_output::Capture cap;
  auto x = Model(s);
  x->SetMi();
  EXPECT_DOUBLE_EQ(x->Mi_p(), std::log(1.6) / 100);
  // 10 mu = 0.047 lies between the water values at 2 and 3 MeV.
  EXPECT_NEAR(x->Estr_p(), 2.0 + (0.04942 - 10 * std::log(1.6) / 100) / (0.04942 - 0.03969), 1e-12);
  EXPECT_EQ(x->TabulkaProGETAR->Sgm, 0.0123);  // a current model keeps its stored table

  s.hm = 5;
  auto co = Model(s, Co60);
  co->SetMi();
  EXPECT_DOUBLE_EQ(co->Mi_p(), std::log(0.8) / (5 - 100));
  EXPECT_EQ(cap.count(), 0) << cap.all();
}

TEST_F(PhotonModelTables, SetMiWithoutATableAndWithoutTheFileWritesOneLine) {
  TestStation station;
  PhotonStream s;
  s.correctionTable = false;
  auto m = Model(s);
  error_output::Capture cap;
  m->SetMi();
  EXPECT_GT(m->Mi_p(), 0);
  EXPECT_FALSE(m->TabulkaProGETAR);
  ASSERT_EQ(cap.count(), 1);
  EXPECT_EQ(cap.line(0),
            "Class: TModelzareniX, function: NacteniTabulkyProGETAR; Error: File \"..\\Ozar\\MCK_Table.vmr\" does not exist.");
}

TEST_F(PhotonModelTables, PrimaryKernelWeightsByBeamQuality) {
  struct Case {
    double tpr;
    TZareni z;
    bool ok;
    size_t entries;
    double mu;
  };
  for (const Case& c : {Case{0.732, X, true, 15, 0.366}, Case{0.67, X_FFF, true, 10, 0.584}, Case{0.78, X, true, 22, 0.249},
                        Case{0.732, Co60, true, 0, 0}, Case{0.732, Cs137, true, 0, 0}, Case{0.95, X, false, 0, 0},
                        Case{0.88215, X, false, 0, 0}}) {  // a kernel of 564,000 entries
    SCOPED_TRACE(c.tpr);
    SCOPED_TRACE(int(c.z));
    PhotonStream s = WithQuality(c.tpr);
    s.dPR = {0.5};
    auto m = Model(s, c.z);
    EXPECT_EQ(m->VypocetTabulky_dPr(), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(m->Tab_dPR.size(), c.entries);
    double sum = 0;
    for (size_t i = 0; i < m->Tab_dPR.size(); ++i) {
      EXPECT_NEAR(m->Tab_dPR[i], std::exp(-c.mu * double(i)) * (1 - std::exp(-c.mu)), 1e-15);
      sum += m->Tab_dPR[i];
    }
    if (c.entries > 0) {
      EXPECT_GE(sum, 0.995);
    }
  }
}

TEST_F(PhotonModelTables, ScatterAirRatioIsTheTarAtTheRadiusLessTheZeroFieldTar) {
  auto m = Model(PhotonStream{});
  // TAR = exp(-0.005 h) (1 + 0.02 j): at 25 mm, index 2.5.
  EXPECT_NEAR(m->SAR(25, 40), std::exp(-0.2) * 0.05, 1e-15);
  EXPECT_EQ(m->SAR(0, 40), 0);
  EXPECT_THROW(m->SAR(10, 551), EVemraError);
  EXPECT_THROW(m->SAR(10, -1), EVemraError);
}

TEST_F(PhotonModelTables, ScatterRingTable) {
  PhotonStream s;
  // At 300 mm the TAR does not grow with the radius: those rings give nothing.
  s.tar = [](int i, int j) { return std::exp(-0.005 * i) * (i == 300 ? 1.0 : 1 + 0.02 * j); };
  s.opModF.clear();
  for (int k = 0; k < 100; ++k) s.opModF.push_back(1 + 0.001 * k);
  auto m = Model(s);
  m->VypocetTab_dSAR();
  ASSERT_EQ(m->Tab_dSAR.size(), 551u);
  ASSERT_EQ(m->Tab_dSAR[0].size(), 5u);
  // Ring j at depth i: the SAR step over the ring divided by the open-field factor at its mid
  // radius projected to the surface: round(1000 / (1000 + i) x (10 j + 5)).
  EXPECT_NEAR(m->Tab_dSAR[0][0], 0.02 / 1.005, 1e-15);
  EXPECT_NEAR(m->Tab_dSAR[100][4], std::exp(-0.5) * 0.02 / 1.041, 1e-15);  // 40.9 -> 41
  EXPECT_NEAR(m->Tab_dSAR[550][2], std::exp(-2.75) * 0.02 / 1.016, 1e-15);  // 16.1 -> 16
  EXPECT_EQ(m->Tab_dSAR[300][3], 0.0);
}

TEST_F(PhotonModelTables, ScatterRingTableStaysEmptyWithoutOwnerOrFactors) {
  auto orphan = LoadBytes<TModelzareniX>(PhotonStream{}.bytes());
  orphan->VypocetTab_dSAR();
  EXPECT_TRUE(orphan->Tab_dSAR.empty());
  PhotonStream s;
  s.opModF.clear();
  auto noFactors = Model(s);
  noFactors->VypocetTab_dSAR();
  EXPECT_TRUE(noFactors->Tab_dSAR.empty());
}

TEST_F(PhotonModelTables, FactorCurvesAndWedgeLookUps) {
  PhotonStream s;
  s.opModF = {1.0, 1.1, 1.2, 1.3};
  auto m = Model(s);
  m->OutputFac = {{50, 0.97}};
  EXPECT_EQ(m->GetOutpuFactor(10), 0.97);
  EXPECT_EQ(m->GetOutpuFactor(300), 0.97);
  // HSF (10, 0.95), (50, 1.0): extrapolated below the first pair.
  EXPECT_NEAR(m->GetHSc(0), 0.95 - 10 * 0.05 / 40, 1e-15);
  EXPECT_NEAR(m->GetWF("W60", 55), 0.31, 1e-15);
  EXPECT_THROW(m->GetWF("W45", 55), EVemraError);
  EXPECT_TRUE(m->KlKonf("W60"));
  EXPECT_FALSE(m->KlKonf("w60"));

  struct OflpCase {
    TPointR p;
    double expected;
  };
  for (const OflpCase& c : {OflpCase{{0.3, 0.4}, 1.0}, OflpCase{{1.5, 2.0}, 1.2}, OflpCase{{0, 1.6}, 1.2},
                            OflpCase{{1000, 0}, 1.3}, OflpCase{{-2.9, 0}, 1.3}}) {
    SCOPED_TRACE(c.p.X);
    EXPECT_EQ(m->GetOFLP(c.p), c.expected);
  }

  // By leaf set: the largest factor over the openings; ECtv is left at the last opening's.
  TMLC mlc;
  TMLeaf leaf(mlc);
  EXPECT_EQ(m->GetHSc(leaf), -1);
  leaf.Otvory.resize(2);
  leaf.Otvory[0].Ctv = 100;
  leaf.Otvory[1].Ctv = 50;
  EXPECT_EQ(m->GetHSc(leaf), m->GetHSc(100 / std::sqrt(std::numbers::pi)));
  EXPECT_GT(m->GetHSc(leaf), m->GetHSc(50 / std::sqrt(std::numbers::pi)));
  EXPECT_EQ(leaf.ECtv, 50);

  m->OutputFac.clear();
  m->HSF.clear();
  m->OpModF.clear();
  EXPECT_EQ(m->GetOutpuFactor(50), -1);
  EXPECT_EQ(m->GetHSc(50), -1);
  EXPECT_THROW(m->GetOFLP({0, 0}), EVemraError);
}

}  // namespace
